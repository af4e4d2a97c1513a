// The engine's end of one device main thread: the thread's signals arrive here on the engine's thread and
// go on to the engine. Deleting the link drops what the old thread still had queued and releases a thread
// blocked in a firmware notice.
#pragma once

#include "daxalarm.h"
#include "daxerror.h"
#include "daxframe.h"
#include "daxmetadata.h"

#include <QObject>
#include <QString>

class DeviceThreadLink : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void setupIsDone(const DaxError& err);
    void flushed(const DaxMetadataHash& meta);
    void stateChanged(const QString& val);
    void playedKeyFrame(const DaxMetadataHash& meta);
    void hardwareStarted();
    void frameDropped();
    void firmwareLoading(const QString& id, bool done);
    void readFromHardwareFailed(const DaxError& err);
    void writeToHardwareFailed(const DaxError& err, const DaxFrame& frame);
    void raiseVFRAlarm(bool alarmActive);
    void inputAncDataChanged(const DaxMetadataHash& data);
    void alarmTriggered(const DaxAlarm& alarm);
};
