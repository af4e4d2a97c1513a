// The device main thread: one life of the board per set-up.
// Stand-in until the real thread is in the tree: it answers the set-up with
// 95 (nothing to drive yet) and keeps the values the engine hands it.
#pragma once

#include "daxalarm.h"
#include "daxid.h"
#include "daxmetadata.h"
#include "daxtimecode.h"
#include "daxvbiinfo.h"
#include "daxvideostate.h"
#include "framethread.h"

#include <QString>

class MainThread : public FrameThread
{
    Q_OBJECT

public:
    MainThread();
    ~MainThread() override;

    int framesDropped() const { return _lastDropped; }
    DaxMetadataHash currentFrameMetadata() const { return DaxMetadataHash(); }

signals:
    void playedKeyFrame(const DaxMetadataHash& meta);
    void setupIsDone(const DaxError& err);
    void hardwareStarted();
    void frameDropped();
    void firmwareLoading(const QString& id, bool done);
    void raiseVFRAlarm(bool alarmActive);
    void inputAncDataChanged(const DaxMetadataHash& data);
    void vfrRateChanged(int vfrfps);
    void alarmTriggered(const DaxAlarm& alarm);
    void stateChanged(const QString& val);

public slots:
    void inputChanged(int inputNumber, DaxVideoState state);
    // The setters post the value to the thread.
    void setTransportState(DaxId state);
    void setCurrentClipName(QString val);
    void setCurrentReelName(QString val);
    void setInitialInputState(DaxVideoState val);
    void jamTCG(DaxTimecode val);

protected:
    void deviceStartup() override;

    DaxId transportState() const { return _transportState; }
    QString currentClipName() const { return _clipName; }
    QString currentReelName() const { return _reelName; }
    DaxVideoState inputState() const { return _inputState; }

private slots:
    void _setCurrentClipName(QString val);
    void _setCurrentReelName(QString val);
    void _setTransportState(DaxId val);
    void _jamTCG(DaxTimecode val);

private:
    int _lastDropped = 0;
    DaxId _transportState;
    QString _clipName;
    QString _reelName;
    DaxVideoState _inputState;
};
