// Device main thread: housekeeping, the state the recorder sets and what follows from it frame by frame.
#include "mainthread.h"

#include "mainthreadstats.h"
#include "metadatagenerator.h"
#include "tavindevice.h"

#include "daxlog.h"
#include "daxlogstream.h"

namespace {

constexpr const char* kMainthreadHousekeepingSource = "mainthread_housekeeping";
// The sequencer starts in playback once more than this many frames wait on the board.
constexpr unsigned kStartLevel = 4;

GRV4TCBurnTransportMode burnModeFor(const DaxId& state)
{
    switch (state.value()) {
    case DaxIdPlay:
        return GRV4_TCBurnTransportMode_Play;
    case DaxIdFastFwd:
        return GRV4_TCBurnTransportMode_FF;
    case DaxIdRewind:
        return GRV4_TCBurnTransportMode_Rew;
    case DaxIdRecord:
        return GRV4_TCBurnTransportMode_Record;
    case DaxIdStill:
        return GRV4_TCBurnTransportMode_Still;
    default:
        return GRV4_TCBurnTransportMode_Stop;
    }
}

} // namespace

// A missing device ends the pass early, while a missing or unreadable sequencer skips only the
// steps that need its status.
void MainThread::deviceHousekeeping()
{
    TavinDevice* dev = openDevice();
    GRV4SequencerStatus status;
    // Only a status that was read says how many frames wait.
    if (!_hardwareStarted && dev && dev->seq && dev->seq->GetStatus(status) >= 1
        && status.level > kStartLevel) {
        // The threshold is exclusive: with 4 frames waiting nothing starts, with 5 it does.
        // _hardwareStarted then blocks another start until finishFlush() stops the sequencer and
        // clears the flag.
        dev->seq->Start();
        emit hardwareStarted();
        _hardwareStarted = true;
    }
    if (!dev)
        return;

    if (dev->seq && dev->seq->GetStatus(status) >= 1) {
        // The board's counter is compared with the last one seen, so starting from 0, readings of
        // 2, 2 and 3 emit frameDropped() at the first and the last. A return to 0 is stored
        // without a signal.
        const int dropped = int(status.dropped);
        if (dropped != 0 && dropped != _lastDropped)
            emit frameDropped();
        _lastDropped = dropped;

        if (_inFlight.size() > kMetadataSlots - 1)
            daxLogOutput(DaxLogWarning, kMainthreadHousekeepingSource, __LINE__,
                "In flight list too large (%d)\n", int(_inFlight.size()));
        // Key frames leave oldest first once the board's current buffer number has reached theirs:
        // with 5 and 9 listed and 7 current, 5 is reported and 9 stays. A list of kMetadataSlots
        // or more gives up its oldest entry even if unplayed, which keeps it bounded.
        while (!_inFlight.isEmpty()) {
            const int current = dev->currentTrackBufferNumber(false);
            if (_inFlight.size() < kMetadataSlots && _inFlight.first() > current)
                break;
            emit playedKeyFrame(slotMetadata(_inFlight.takeFirst()));
        }

        emit stateChanged(QStringLiteral("L%1 D%2 S%3")
                              .arg(status.level)
                              .arg(status.dropped)
                              .arg(_hardwareStarted ? 1 : 0));
    }

    if (dev->seqInput) {
        DaxFrame frame;
        if (_metadataGenerator)
            _metadataGenerator->ParseAncillaryPackets(dev, frame);
        if (!frame.meta().isEmpty())
            emit inputAncDataChanged(frame.meta());
    }

    dev->updateHDMIConfig();
}

void MainThread::vbi(DaxVbiInfo)
{
    if (_stats)
        _stats->vbi();
}

void MainThread::inputChanged(int inputNumber, DaxVideoState state)
{
    TavinDevice* dev = openDevice();
    if (!dev)
        return;
    // Only input 0 updates the stored state, but a change on any input goes on to the routing
    // below.
    if (inputNumber == 0)
        _inputState = state;

    if (currentSetup().isInCapture()) {
        if (isTsgMode())
            return;
        if (inputVideoIsValid()) {
            daxLogOutput(DaxLogInfo, kMainthreadHousekeepingSource, __LINE__, "Input video is valid\n");
            dev->routeRestore();
        } else {
            daxLogOutput(DaxLogInfo, kMainthreadHousekeepingSource, __LINE__, "Input video is invalid\n");
            dev->routeCaptureTsg();
        }
    } else {
        dev->configAncExtractor();
    }
}

// The slot is called by name: at once when the caller is already in this object's thread,
// otherwise through its event loop, so _transportState is written in this thread. The name string
// and argument type must match the slot, as a mismatch shows up only at run time.
void MainThread::setTransportState(DaxId state)
{
    QMetaObject::invokeMethod(this, "_setTransportState", Qt::AutoConnection, Q_ARG(DaxId, state));
}

void MainThread::setCurrentClipName(QString val)
{
    QMetaObject::invokeMethod(this, "_setCurrentClipName", Qt::AutoConnection, Q_ARG(QString, val));
}

void MainThread::setCurrentReelName(QString val)
{
    QMetaObject::invokeMethod(this, "_setCurrentReelName", Qt::AutoConnection, Q_ARG(QString, val));
}

void MainThread::setInitialInputState(DaxVideoState val)
{
    _inputState = val;
    _setupInputState = val;
}

void MainThread::jamTCG(DaxTimecode val)
{
    QMetaObject::invokeMethod(this, "_jamTCG", Qt::AutoConnection, Q_ARG(DaxTimecode, val));
}

// Only stores the state; updateEncoderState(), updateSuperOutTransportState() and finishFlush()
// act on it when they next run.
void MainThread::_setTransportState(DaxId val)
{
    if (val != _transportState)
        _transportState = val;
}

// nameClip() goes out only while a unit clip is open and both names have been set, so with a clip
// open the later of the two first names triggers it. An unchanged name is ignored.
void MainThread::_setCurrentClipName(QString val)
{
    if (val == _clipName)
        return;
    _clipName = val;
    _clipNameSet = true;
    if (_reelNameSet && _unitClipOpen)
        emit nameClip(_clipName, _reelName);
}

void MainThread::_setCurrentReelName(QString val)
{
    if (val == _reelName)
        return;
    _reelName = val;
    _reelNameSet = true;
    if (_clipNameSet && _unitClipOpen)
        emit nameClip(_clipName, _reelName);
}

void MainThread::_jamTCG(DaxTimecode val)
{
    if (!_dev)
        return;
    _dev->tcgJam(val);
    DaxLogStream(kMainthreadHousekeepingSource, __LINE__, DaxLogInfo, DaxLog::defaultLog())
        << QStringLiteral("Jam TCG: %1").arg(val.toString());
}

void MainThread::updateTimeCodeGeneratorState(bool run)
{
    TavinDevice* dev = openDevice();
    if (!dev)
        return;
    if (run)
        dev->tcgStart();
    else
        dev->tcgStop();
}

void MainThread::updateSuperOutTransportState()
{
    TavinDevice* dev = openDevice();
    if (dev && dev->tcb)
        dev->tcb->SetTransportMode(burnModeFor(_transportState));
}

// Acts only on the edges of record: Play to Record enables the encoder, Record to Stop disables
// it, and Play to Still does nothing. The frame count restarts at both edges.
void MainThread::updateEncoderState()
{
    TavinDevice* dev = openDevice();
    if (!dev)
        return;
    const bool record = _transportState == DaxId(DaxIdRecord);
    const bool wasRecord = _lastTransportState == DaxId(DaxIdRecord);
    if (record != wasRecord) {
        dev->enableEncoder(record);
        _encoderFrameCount = 0;
    }
    _lastTransportState = _transportState;
}

void MainThread::updateRawState(bool camera, bool unit)
{
    bool cameraChanged = false;
    if (camera != _cameraRecording) {
        // A camera change has to be seen repeatedly before it counts: from a count of 0, three
        // differing calls only raise it and the fourth flips _cameraRecording. The unit's flag
        // further down is taken at once.
        if (_cameraRecordCount > 2) {
            _cameraRecording = camera;
            cameraChanged = true;
            _cameraRecordCount = 0;
        } else {
            ++_cameraRecordCount;
        }
    }
    const bool unitChanged = unit != _unitRecording;
    _unitRecording = unit;

    // At most one clip is open, and only the source that opened it closes it. If camera and unit
    // start in the same call, the camera wins. _unitRecording is already updated here, so a unit
    // start during a camera clip opens nothing later without a new off-on change.
    if (_cameraClipOpen) {
        if (!camera && cameraChanged) {
            emit endClip();
            _cameraClipOpen = false;
            daxLogOutput(DaxLogInfo, kMainthreadHousekeepingSource, __LINE__, "Raw camera record stop\n");
        }
    } else if (_unitClipOpen) {
        if (!unit && unitChanged) {
            emit endClip();
            _unitClipOpen = false;
            daxLogOutput(DaxLogInfo, kMainthreadHousekeepingSource, __LINE__, "Raw tavin record stop\n");
        }
    } else if (camera && cameraChanged) {
        _cameraClipOpen = true;
        emit startClip();
        emit nameClip(QString(), QString());
        daxLogOutput(DaxLogInfo, kMainthreadHousekeepingSource, __LINE__, "Raw camera record start\n");
    } else if (unit && unitChanged) {
        _unitClipOpen = true;
        emit startClip();
        daxLogOutput(DaxLogInfo, kMainthreadHousekeepingSource, __LINE__, "Raw tavin record start\n");
    }
}
