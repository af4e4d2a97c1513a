// The recorder's handle on the video hardware: opens a device engine by name, passes set-ups, frames,
// flushes and properties on, relays the engine's signals and answers what is pending when it closes.
#pragma once

#include "daxalarm.h"
#include "daxerror.h"
#include "daxframe.h"
#include "daxid.h"
#include "daxmetadata.h"
#include "daxvbiinfo.h"
#include "daxvideodevicesetup.h"
#include "daxvideorefstate.h"
#include "daxvideostate.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class DaxVideoDeviceEngine;

class DaxVideoDevice : public QObject
{
    Q_OBJECT

public:
    explicit DaxVideoDevice(QObject* parent = nullptr);
    ~DaxVideoDevice() override;

    // Closes first; false (nothing logged) when no factory accepts the name.
    bool open(const QString& name);
    // Deletes the engine, then answers a pending flush (empty metadata) and a pending set-up (16).
    void close();
    bool isOpen() const;
    bool isFlushing() const;
    bool isInSetup() const;

    // The last set-up handed to the engine, also when the engine refused it.
    DaxVideoDeviceSetup currentSetup() const;
    // The last state reported for reference input n; a default state for unknown inputs.
    DaxVideoRefState refInputState(int n) const;

    // 0 while closed and while a set-up or a flush is pending.
    int framesWritable() const;
    int framesReadable() const;
    int framesDropped() const;
    DaxMetadataHash currentFrameMetadata() const;
    QString stateAsString() const;
    // 22 while closed, else the engine's result.
    DaxError setProperty(const DaxId& id, const QVariant& value);
    DaxError getProperty(const DaxId& id, QVariant& value) const;

public slots:
    // 16 while a flush is pending, 1 while closed, else the engine's result.
    DaxError flush();
    // 16 while a set-up is pending, 1 while closed, else the engine's result.
    DaxError setup(const DaxVideoDeviceSetup& setup);
    // The engine's result, 1 while closed.
    DaxError writeFrame(const DaxFrame& frame);
    DaxError readFrame(DaxFrame& frame);

signals:
    void vbi(const DaxVbiInfo& ts);
    void frameDropped();
    void playedKeyFrame(const DaxMetadataHash& frameMetadata);
    void setupIsDone(const DaxError& error);
    void writeToHardwareFailed(const DaxError& error, const DaxFrame& frame);
    void readFromHardwareFailed(const DaxError& error);
    void flushed(const DaxMetadataHash& metadata);
    void hardwareStarted();
    void inputChanged(int inputNumber, const DaxVideoState& state);
    void refInputChanged(int inputNumber, const DaxVideoRefState& state);
    void firmwareLoading(const QString& id, bool done);
    void raiseVFRAlarm(bool alarmActive);
    void inputAncDataChanged(const DaxMetadataHash& metadata);
    void alarmTriggered(const DaxAlarm& alarm);

private slots:
    void _deviceFlushed(const DaxMetadataHash& metadata);
    void _deviceSetup(const DaxError& error);
    void _deviceStarted();
    void _deviceInputChanged(int num, const DaxVideoState& state);
    void _deviceRefInputChanged(int num, const DaxVideoRefState& state);

private:
    DaxVideoDeviceSetup _currentSetup;
    DaxVideoDeviceEngine* _engine = nullptr;
    bool _flushing = false;
    bool _inSetup = false;
    QList<DaxVideoRefState> _refInputStates;
    // Counts engines, so that signals a closed engine queued are told from the open one's.
    quint64 _generation = 0;
};
