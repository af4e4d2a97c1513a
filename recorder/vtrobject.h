// The recorder's transport: a state machine over VtrMode that drives the board through the video
// device and the drive through one stream and its cache, in passes run by the board's interrupts.
#pragma once

#include "singleframe.h"
#include "vtrmode.h"
#include "vtrstate.h"

#include "daxalarm.h"
#include "daxerror.h"
#include "daxframe.h"
#include "daxid.h"
#include "daximagedesc.h"
#include "daximagelut.h"
#include "daxmetadata.h"
#include "daxstreaminfo.h"
#include "daxtimecode.h"
#include "daxtimestamp.h"
#include "daxvbiinfo.h"
#include "daxvideodevicesetup.h"
#include "daxvideostate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariant>

class DaxAlarmController;
class DaxStream;
class DaxStreamCache;
class DaxVideoDevice;
class QFile;
class QTimer;
class TimecodeTrigger;

class VtrObject : public QObject
{
    Q_OBJECT

public:
    explicit VtrObject(QObject* parent = nullptr);
    ~VtrObject() override;

    // Once, after the initial settings: the default set-up, then standby off.
    void start();
    void shutdown();
    bool isShutdownComplete() const { return _shutdownComplete; }

    VtrState state() const { return _state; }
    DaxVideoState inputState() const { return _inputState; }
    DaxVbiInfo lastVBI() const { return _lastVBI; }

    // In Record, once the take's first picture has gone to the record stream: what is recorded from then
    // on is in the movie. False in every other mode.
    bool isRecordingPictures() const { return _recordingPictures && _state.mode().isInModeRecord(); }
    // In Play, whether the last interrupt was read with a played picture on the outputs: until the
    // playback set-up's first picture is out the board's generator keeps its earlier value (the input's).
    bool isPlayingOut() const { return _playingOut && _state.mode().isInModePlay(); }

    // True while the cleanup of the old mode or the begin of the new one has not run yet.
    bool hasPendingModeChange() const { return !(_modeCleanedUp && _modeBegun); }
    bool allowModeChange(const VtrMode& mode) const;
    // The device and the stream are idle, and playback does not wait for a scheduled reset.
    bool canProcess() const;

    DaxId recordInhibitedReason() const;
    bool inputVideoIsValid() const;

    int currentTimecodeFrameRate() const;
    DaxTimecode currentTimeOfDayTimecode() const;
    DaxTimecode currentInputTimecode() const;
    // The timecode input source the device is set up with (TCG, RP188, LTC1 or TimeOfDay).
    DaxId tcgSource() const { return _tcgSource; }
    DaxMetadataHash currentFrameMetadata() const;
    int currentFrameNumber() const;
    // A frame of the open stream nearest to frame (console and panel numbers arrive unchecked); within
    // 0..kMaxFrameNumber while no stream is open. Later sums of frame numbers then stay within int.
    int frameInStream(qint64 frame) const;
    static constexpr qint64 kMaxFrameNumber = 0x3fffffff;

    DaxVideoDeviceSetup createVideoDeviceDefaultSetupObject() const;
    DaxVideoDeviceSetup createVideoDeviceRecordSetupObject() const;
    DaxVideoDeviceSetup createVideoDevicePlaybackSetupObject(const DaxFrame& frame) const;

    QString stateToString() const;

    // A shutdown that the device or stream never lets finish completes anyway after this long.
    void setShutdownTimeout(int ms) { _shutdownTimeoutMs = ms; }
    int shutdownTimeout() const { return _shutdownTimeoutMs; }

signals:
    void vbi(const DaxVbiInfo& ts);
    void modeChanged(const VtrMode& oldMode, const VtrMode& newMode);
    void stateChanged(const VtrState& oldState, const VtrState& newState);
    void inputFormatChanged(int inputNumber, const DaxVideoState& state);
    void streamIsOpen(const DaxError& err, const DaxStreamInfo& info);
    void streamIsClosed();
    // The reference-argument signals are answered synchronously by a receiver on this thread.
    void requestPlaybackStreamDesc(QVariant& desc, int& fnum);
    void requestRecordStreamDesc(QVariant& desc);
    void storageInUse(bool isInUse);
    void firmwareLoading(const QString& id, bool done);
    void shutdownIsComplete();
    void timecodeInputValidChanged(bool valid);
    // The first picture of a take has gone to the record stream (isRecordingPictures became true).
    void recordingPicturesStarted();
    void frameDropped();
    void raiseVFRAlarm(bool alarmActive);
    void requestRecordInhibit(DaxId& inhibitReason) const;
    void recordFailedToStart(DaxId& reason);
    void alarmTriggered(const DaxAlarm& alarm);
    void videoDeviceSetupChanged(const DaxVideoDeviceSetup& setup);

public slots:
    void enableStreamBenchmark();
    void setReelName(const QString& reelName);
    void setCurrentClipName(const QString& value);
    void setAudioChans(int val);
    void setEncodeFormat(const DaxId& id);
    void setVideoInputSource(const DaxId& val);
    void setAudioInputSource(const DaxId& val);
    void setAudioInputLevel(const DaxId& val);
    void setSyncSource(const DaxId& val);
    void setVideoSignalGenFormat(const DaxImageDesc& desc);
    void setVideoSignalGenMode(const DaxId& val);
    void setAudioSignalGenMode(const DaxId& val);
    void setCameraInput(const DaxId& val);
    void setVideoInConvert(const DaxId& val);
    void setVideoOutConvert(const DaxId& val);
    void setForcePSFOutput(bool val);
    void setForcePSFEncode(bool val);
    void setVideoOutputType(const DaxId& val);
    void setVideoOutputRoute(const DaxId& val);
    void setSuperOut(const DaxId& val);
    void setRecordInterval(int val);
    void setRecordIntervalTime(int val);
    void setIntervalRecordEnable(bool val);
    void setVFREnable(bool val);
    void setTimecodeValue(const DaxTimecode& tc);
    void setTimecodeDropFrame(bool val);
    void setTCGSource(const DaxId& val);
    void setStopOnFrameDrop(bool val);
    void setStopOnLossOfVideo(bool val);
    void setRecordOnRunningTimecode(bool val);
    void setVideoOutputSDILevelA(bool val);
    void setVideoInputIgnoreANC(bool val);
    void setHdmiOutputMode(const DaxId& val);
    void logStats();
    void setLooping(bool val);
    void play(double speed = 1.0);
    void still();
    void rewind();
    void fastfwd();
    void cue(int frameNumber);
    void cueToTimecode(const DaxTimecode& tc);
    void step(int ct);
    void standbyOff();
    void record();
    void setLuts(const DaxImageLut& inputLut, const DaxImageLut& outputLut);
    bool reopenRecordStream();
    bool reopenPlaybackStream();
    void debugFrameMetadata(const DaxMetadata& meta);

private slots:
    void handleVBI(const DaxVbiInfo& ts);
    void process();
    void streamOpenIsDone(int, const DaxError& err);
    void streamCloseIsDone();
    void streamFlush();
    void cacheError(int pos, const DaxError& err);
    void videoDeviceSetupIsDone(const DaxError& err);
    void videoDevicePlayedKeyFrame(const DaxMetadataHash& meta);
    void videoDeviceFrameDropped();
    void videoDeviceReadFromHardwareFailed(const DaxError& err);
    void videoDeviceWriteToHardwareFailed(const DaxError& err, const DaxFrame& frame);
    void videoDeviceHardwareStarted();
    void videoDeviceFlushed(const DaxMetadataHash& meta);
    void videoDeviceInputChanged(int inputNumber, const DaxVideoState& state);
    void videoDeviceInputAncDataChanged(const DaxMetadataHash& data);
    void videoDeviceReset();
    void timecodeTriggerHasStarted();
    void timecodeTriggerHasStopped();
    void streamBenchmark(int id, const DaxTimeStamp& ts);
    void checkForAlarms();
    void logDebugStats();

private:
    // A stop, record or shutdown asked for while a mode change is pending, carried out when it completes.
    enum class LatchedRequest { None, StandbyOff, Record, Shutdown };

    // Mode machine (vtrobject.cpp).
    void setNewMode(const VtrMode& mode);
    bool handleModeSwitch();
    bool cleanupMode(const VtrMode& mode);
    void beginMode(const VtrMode& mode);
    void latchRequest(LatchedRequest request);
    void runLatchedRequest();
    void beginModeStandbyOff();
    void beginModeShutdown();
    void processModeShutdown();
    void completeShutdown();
    void setStorageInUse(bool inUse);
    void closeStreamAndRelease();
    void emitAlarm(int line, const DaxId& id, DaxAlarm::AlarmLevel level, const QString& msg);

    // Record road and timecode generator (vtrobject_record.cpp).
    void beginModeRecord();
    void processModeRecord();
    bool cleanupModeRecord();
    bool validateFrameForRecord(const DaxFrame& frame) const;
    bool checkForCameraTrigger(const DaxFrame& frame);
    bool streamOpenForWrite(const DaxFrame& frame);
    // What a refused open or write of the record stream stops the take with (Record Inhibited's reason):
    // what the medium checks report; else a frame or format the stream refused (EINVAL) is the input's,
    // and any other error the medium's.
    DaxId recordStreamFailureReason(const DaxError& err) const;
    // The take stops (or does not start) on a refused open or write: logged and alarmed with its cause.
    void stopRecordOnStreamError(const char* what, const DaxError& err);
    bool streamCacheHasSpace() const;
    void presetFollowsWrittenFrame(const DaxFrame& frame, bool firstOfMovie);
    void jamTCG();

    // Playback (vtrobject_play.cpp).
    void setSpeed(double speed);
    void followPlayOutput(const DaxVbiInfo& info);
    void beginModePlay();
    void processModePlay();
    void cleanupModePlay();
    void setPlayFrameTimecode(DaxFrame& frame);
    bool streamOpenForRead();
    void videoDeviceFlush();

    // Device configuration (vtrobject_setup.cpp).
    void scheduleVideoDeviceReset(int ms, bool force);
    void setupVideoDeviceForRecord();
    void setupVideoDeviceForPlayback();
    void setupVideoDeviceForShutdown();
    bool setupVideoDevice(const DaxVideoDeviceSetup& setup);
    void updateLossOfVideoFrame();
    void videoDeviceOpen();
    void videoDeviceClose();
    template <typename T>
    bool storeSetting(const T& value, T (VtrState::*getter)() const, void (VtrState::*setter)(const T&));

    // Events and statistics (vtrobject_events.cpp).
    void updateVTSGPseudoInput(bool on);
    void checkRefInputAlarm();

    VtrMode _prevMode;
    VtrState _state;
    VtrState _lastState;
    QTimer* _timer = nullptr;
    QTimer* _flushTimer = nullptr;
    QTimer* _videoDeviceResetTimer = nullptr;
    QTimer* _alarmCheckTimer = nullptr;
    DaxVideoDevice* _vdev = nullptr;
    DaxStreamCache* _cache = nullptr;
    DaxStream* _stm = nullptr;
    TimecodeTrigger* _timecodeTrigger = nullptr;
    DaxAlarmController* _alarmctl = nullptr;
    DaxTimecode _tcgValue;
    DaxId _tcgSource;
    DaxVideoState _inputState;
    DaxVideoState _reportedInputState;
    DaxVideoDeviceSetup _setup;
    DaxVideoDeviceSetup _playbackSetup;
    SingleFrame _lossOfVideo;
    QFile* _benchFile = nullptr;
    float _intervalCount = 0.0f;
    float _intervalFrames = 0.0f;
    bool _shutdownComplete = false;
    bool _refReported = false; // the device has reported its reference at least once
    int _refChecksSinceSetup = -1; // reference checks since the board's first set-up (-1: none done yet)
    bool _pendingWrite = false;
    // Names the record stream's open found taken, for the take being started, and how many are tried.
    int _takenNames = 0;
    static constexpr int kMaxTakenNames = 8;
    int _lastPlaybackPosition = 0;
    int _stepOffset = 0;
    int _pendingCue = -1;
    DaxFrame _pendingFrame;
    QVariant _lastPlaybackDesc;
    QString _reelName;
    DaxVbiInfo _lastVBI;
    // When a played picture was first seen out in this Play (interrupts read before then do not count).
    DaxTimeStamp _playOutSeenAt;
    bool _playOutSeen = false;
    bool _playingOut = false;
    bool _recordOnRunningTimecode = false;
    bool _modeCleanedUp = true;
    bool _modeBegun = true;
    bool _forceSetup = false;
    DaxMetadata _debugMetadata;
    int _storageInUseCount = 0;
    int _pendingStorageReleases = 0;

    LatchedRequest _latchedRequest = LatchedRequest::None;
    bool _recordingPictures = false;
    // The clip name last handed to the device; set again only when it changes.
    QString _deviceClipName;
    bool _deviceClipNameSet = false;
    // Set when the default set-up was handed over after a failed one, so a second failure stops.
    bool _setupFallback = false;
    QElapsedTimer _shutdownClock;
    int _shutdownTimeoutMs = 10000;
};
