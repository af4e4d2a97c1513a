// Publishes the recorder's clip, playlist position and storage state as configuration parameters and
// its timecodes as two shared-memory strings, writing only what changed.
#pragma once

#include "daxtimecode.h"
#include "daxtimestamp.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class ConfigInterface;
class ShmString;

class ConfigUpdater : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* currentTimecodeName = "/mox_currentTimecode";
    static constexpr const char* inputTimecodeName = "/mox_inputTimecode";
    static constexpr int timecodeCapacity = 64;

    // The string names are parameters so that tests can run side by side.
    ConfigUpdater(ConfigInterface* config, QObject* parent = nullptr,
        const char* currentName = currentTimecodeName, const char* inputName = inputTimecodeName);
    ~ConfigUpdater() override;

public slots:
    void setStorageInUse(bool val);
    void setCurrentClip(const QString& val);
    void setCurrentPlayListIndex(int val);
    void setCurrentTimecode(const DaxTimecode& tc);
    void setInputTimecode(const DaxTimecode& tc);

private slots:
    void configParamChanged(quint32 id, const QVariant& value, const DaxTimeStamp& ts);

private:
    void publish(ShmString* string, DaxTimecode& last, const DaxTimecode& tc);

    ConfigInterface* _config;
    std::unique_ptr<ShmString> _shmStringCurrentTimecode;
    std::unique_ptr<ShmString> _shmStringInputTimecode;
    QString _currentClip;
    bool _storageInUse = false;
    int _playlistIndex = -1;
    DaxTimecode _currentTimecode;
    DaxTimecode _inputTimecode;
};
