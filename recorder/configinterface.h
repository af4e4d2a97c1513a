// The recorder's link to the configuration service: synchronous reads and writes, change events as
// the signal paramChanged, and replays of current values.
#pragma once

#include "daxtimestamp.h"

#include "paramstore/configeventlistener.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

class Config;

class ConfigInterface : public QObject, public ConfigEventListener
{
    Q_OBJECT

public:
    explicit ConfigInterface(QObject* parent = nullptr);
    ~ConfigInterface() override;

    // Empty, 0 or an empty array without a connection or when the read fails.
    QString getString(quint32 id);
    quint32 getUInt32(quint32 id);
    QByteArray getData(quint32 id);

    // "[<hex id>] <name> = <value text>" for the log; empty for an unknown id.
    static QString paramToString(quint32 id, const QVariant& value);

    // The client for objects that call the configuration library directly; null without a connection.
    Config* configObject() const { return _config; }

    // Library thread: each change becomes one paramChanged.
    using ConfigEventListener::ParamChanged;
    void ParamChanged(eParam_t id, unsigned int value, timeval when) override;
    void ParamChanged(eParam_t id, std::string value, timeval when) override;
    bool DataChanged(eParam_t id, std::string& bytes, timeval when) override;

signals:
    // Integers as unsigned int, texts as QString, data parameters as QByteArray.
    void paramChanged(quint32 id, const QVariant& value, const DaxTimeStamp& ts);

public slots:
    // Emits the current value on the calling thread, as if the service had just announced it.
    void loadParam(quint32 id);
    void loadParams(const quint32* idlist, int listSize);
    // QString to setString, QByteArray to setData, anything else to setUInt32(toUInt()).
    bool set(quint32 paramID, const QVariant& value);
    bool setString(quint32 paramID, const QString& value);
    bool setUInt32(quint32 paramID, quint32 value);
    bool setData(quint32 paramID, const QByteArray& value);

private:
    Config* _config = nullptr;
    Config* _events = nullptr;
};
