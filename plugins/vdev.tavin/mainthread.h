// The device main thread: one life of the board per set-up. It swaps the FPGA design when needed, opens
// the board, moves captured and played frames, and keeps house between them.
#pragma once

#include "framethread.h"

#include "daxalarm.h"
#include "daxbuffer.h"
#include "daxid.h"
#include "daxlockedvalue.h"
#include "daxmetadata.h"
#include "daxtimecode.h"
#include "daxvbiinfo.h"
#include "daxvideostate.h"

#include <QList>
#include <QString>

#include <atomic>

class AudioThread;
class MainThreadStats;
class MetadataGenerator;
class QMutex;
class RawCapture;
class TavinDevice;

class MainThread : public FrameThread
{
    Q_OBJECT

public:
    static constexpr int kMetadataSlots = 50;

    MainThread();
    ~MainThread() override;

    int framesDropped() const { return _lastDropped; }
    DaxMetadataHash currentFrameMetadata() const;
    // More than 4 frames handed to the board.
    bool isHardwareStarted() const { return _frameCount > 4; }

    // Held by one device main thread from its start-up to its clean-up.
    static QMutex& deviceMutex();

signals:
    void playedKeyFrame(const DaxMetadataHash& meta);
    void setupIsDone(const DaxError& err);
    void hardwareStarted();
    void frameDropped();
    void firmwareLoading(const QString& id, bool done);
    void hardwareDataAvailable(quint32 seqTime, quint32 hwAddress, quint32 bytes);
    void startClip();
    void nameClip(const QString& clipName, const QString& reelNo);
    void endClip();
    void raiseVFRAlarm(bool alarmActive);
    void inputAncDataChanged(const DaxMetadataHash& data);
    void vfrRateChanged(int vfrfps);
    void alarmTriggered(const DaxAlarm& alarm);
    void stateChanged(const QString& val);

public slots:
    void vbi(DaxVbiInfo ts);
    void inputChanged(int inputNumber, DaxVideoState state);
    // The setters post the value to the thread (they run at once before it starts).
    void setTransportState(DaxId state);
    void setCurrentClipName(QString val);
    void setCurrentReelName(QString val);
    void setInitialInputState(DaxVideoState val);
    void jamTCG(DaxTimecode val);

protected:
    void deviceStartup() override;
    void deviceCleanup() override;
    bool deviceCanAcceptFrame() override;
    bool deviceHasFrameAvailable() override;
    DaxError deviceWrite(const DaxFrame& frame) override;
    DaxError deviceRead(DaxFrame& frame) override;
    void deviceFlush() override;
    void deviceHousekeeping() override;

    bool init();
    bool loadFirmware();

    // Capture (mainthread_capture.cpp).
    bool trackHasFrameReady();
    bool inputVideoIsValid() const;
    bool isTsgMode() const;
    bool trackTransferBuffer(DaxBuffer& buffer, int index);
    bool transferProResCapture(DaxBuffer& buffer);
    bool transferUncompressedCapture(DaxBuffer& buffer, int index);
    DaxTimecode readTimecode();

    // Playback and flush (mainthread_playback.cpp).
    bool transferProResPlayback(DaxBuffer& buffer);
    bool transferUncompressedPlayback(DaxBuffer& buffer, int index);
    void finishFlush();

    // Per-frame state (mainthread_housekeeping.cpp).
    void updateTimeCodeGeneratorState(bool run);
    void updateSuperOutTransportState();
    void updateEncoderState();
    void updateRawState(bool camera, bool unit);

    // For tests: the board object and helpers of this set-up, and how long start-up waits for the device
    // mutex (10000 ms).
    TavinDevice* device() const { return _dev; }
    AudioThread* audioThread() const { return _audioThread; }
    MetadataGenerator* metadataGenerator() const { return _metadataGenerator; }
    RawCapture* rawCapture() const { return _rawCapture; }
    void setDeviceMutexWait(int ms) { _deviceMutexWaitMs = ms; }
    DaxId transportState() const { return _transportState; }
    QString currentClipName() const { return _clipName; }
    QString currentReelName() const { return _reelName; }
    DaxVideoState inputState() const { return _inputState; }
    QList<int> inFlight() const { return _inFlight; }

private slots:
    void childThreadFlushed(DaxMetadataHash meta);
    void _setCurrentClipName(QString val);
    void _setCurrentReelName(QString val);
    void _setTransportState(DaxId val);
    void _jamTCG(DaxTimecode val);

private:
    // The board object, once it opened and until clean-up closes it; null otherwise. Safe from any thread.
    TavinDevice* openDevice() const { return _boardOpen ? _dev : nullptr; }
    void createHelpers();
    DaxMetadataHash slotMetadata(int bufferNumber) const;

    std::atomic<int> _lastDropped {0};
    int _frameCount = 0;
    int _pendingFlushes = 0;
    DaxLockedValue<DaxMetadataHash> _frameMetadata[kMetadataSlots];
    QList<int> _inFlight;
    int _lastBufferNumber = 0;
    DaxId _transportState;
    TavinDevice* _dev = nullptr;
    AudioThread* _audioThread = nullptr;
    MainThreadStats* _stats = nullptr;
    MetadataGenerator* _metadataGenerator = nullptr;
    RawCapture* _rawCapture = nullptr;
    QThread* _rawThread = nullptr;
    DaxVideoState _setupInputState;
    DaxVideoState _inputState;
    bool _hardwareStarted = false;
    QString _clipName;
    QString _reelName;
    bool _clipNameSet = false;
    bool _reelNameSet = false;
    DaxId _lastTransportState;
    bool _cameraClipOpen = false;
    bool _unitClipOpen = false;
    bool _cameraRecording = false;
    bool _unitRecording = false;
    int _cameraRecordCount = 0;
    int _encoderFrameCount = 0;

    bool _holdsDeviceMutex = false;
    std::atomic<bool> _boardOpen {false};
    int _deviceMutexWaitMs = 10000;
};
