// The engine a video device plug-in implements; the front end holds one and relays its signals.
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

#include <QObject>
#include <QString>
#include <QVariant>

class DaxVideoDeviceEngine : public QObject
{
    Q_OBJECT

public:
    explicit DaxVideoDeviceEngine(QObject* parent = nullptr);
    ~DaxVideoDeviceEngine() override;

    virtual int framesWritable() const;
    virtual int framesReadable() const;
    virtual int framesDropped() const;
    virtual DaxMetadataHash currentFrameMetadata() const;
    // Returns at once; on success setupIsDone follows exactly once.
    virtual DaxError setup(const DaxVideoDeviceSetup& setup);
    virtual DaxError readFrame(DaxFrame& frame);
    virtual DaxError writeFrame(const DaxFrame& frame);
    // Returns at once; on success flushed follows exactly once.
    virtual DaxError flush();
    // Ids 19 CurrentClipName, 22 TransportState, 23 CurrentReelName, 24 JamTCG; 95 when not handled.
    virtual DaxError setProperty(const DaxId& id, const QVariant& value);
    virtual DaxError getProperty(const DaxId& id, QVariant& value) const;
    virtual QString stateAsString() const;

signals:
    void vbi(const DaxVbiInfo& ts);
    void playedKeyFrame(const DaxMetadataHash& keyFrameMetadata);
    void setupIsDone(const DaxError& error);
    void readFromHardwareFailed(const DaxError& error);
    void writeToHardwareFailed(const DaxError& error, const DaxFrame& frame);
    void flushed(const DaxMetadataHash& metadata);
    void hardwareStarted();
    void frameDropped();
    void inputChanged(int inputNumber, const DaxVideoState& state);
    void refInputChanged(int inputNumber, const DaxVideoRefState& state);
    void firmwareLoading(const QString& id, bool done);
    void raiseVFRAlarm(bool alarmActive);
    void inputAncDataChanged(const DaxMetadataHash& data);
    void alarmTriggered(const DaxAlarm& alarm);
};
