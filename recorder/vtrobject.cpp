// The transport's construction, mode machine, process passes, standby off, shutdown, stream
// completions and storage count.
#include "vtrobject.h"
#include "vtrobject_p.h"

#include "timecodetrigger.h"

#include "daxalarmcontroller.h"
#include "daxstream.h"
#include "daxstreamcache.h"
#include "daxvideodevice.h"

#include <QFile>
#include <QTimer>

#include <cerrno>

VtrObject::VtrObject(QObject* parent)
    : QObject(parent)
{
    _alarmctl = new DaxAlarmController(this);
    VTR_CONNECT(
        _alarmctl, SIGNAL(alarmTriggered(const DaxAlarm&)), this, SIGNAL(alarmTriggered(const DaxAlarm&)));

    _alarmCheckTimer = new QTimer(this);
    VTR_CONNECT(_alarmCheckTimer, SIGNAL(timeout()), this, SLOT(checkForAlarms()));
    _alarmCheckTimer->start(1000);

    _tcgValue = DaxTimecode(1, 0, 0, 0, 0, DaxTimecode::Valid);

    _timecodeTrigger = new TimecodeTrigger(this);
    // A change is reported at the sixth agreeing observation in a row: the first sets the
    // trigger's count to 0, the next five raise it to 5, and 5 is more than 4.
    _timecodeTrigger->setDelay(4);
    VTR_CONNECT(_timecodeTrigger, SIGNAL(timecodeHasStarted()), this, SLOT(timecodeTriggerHasStarted()));
    VTR_CONNECT(_timecodeTrigger, SIGNAL(timecodeHasStopped()), this, SLOT(timecodeTriggerHasStopped()));

    // While this timer runs, canProcess() holds playback back.
    _videoDeviceResetTimer = new QTimer(this);
    _videoDeviceResetTimer->setSingleShot(true);
    VTR_CONNECT(_videoDeviceResetTimer, SIGNAL(timeout()), this, SLOT(videoDeviceReset()));

    _state.setEncodeFormat(DaxIdProRes422);
    _state.setSyncSource(DaxIdCurrentInput);
    _state.setVideoInputSource(DaxIdSDI1);
    _state.setAudioInputSource(DaxIdInputVideo);

    _flushTimer = new QTimer(this);
    _timer = new QTimer(this);
    // Runs process() twice a second even when no interrupts or cache signals arrive. Held mode
    // changes and the shutdown timeout depend on this when the device is silent.
    _timer->start(500);

    _stm = new DaxStream(this);
    _cache = new DaxStreamCache(this);
    _cache->setCacheSize(25);
    _cache->setStream(_stm);

    _vdev = new DaxVideoDevice(this);
    videoDeviceOpen();

    VTR_CONNECT(_timer, SIGNAL(timeout()), this, SLOT(process()));
    VTR_CONNECT(
        _stm, SIGNAL(openIsDone(int, const DaxError&)), this, SLOT(streamOpenIsDone(int, const DaxError&)));
    VTR_CONNECT(_stm, SIGNAL(closeIsDone()), this, SLOT(streamCloseIsDone()));
    VTR_CONNECT(_cache, SIGNAL(ready()), this, SLOT(process()));
    VTR_CONNECT(_cache, SIGNAL(error(int, const DaxError&)), this, SLOT(cacheError(int, const DaxError&)));
    VTR_CONNECT(_vdev, SIGNAL(vbi(const DaxVbiInfo&)), this, SLOT(handleVBI(const DaxVbiInfo&)));
    VTR_CONNECT(
        _vdev, SIGNAL(setupIsDone(const DaxError&)), this, SLOT(videoDeviceSetupIsDone(const DaxError&)));
    VTR_CONNECT(_vdev, SIGNAL(playedKeyFrame(const DaxMetadataHash&)), this,
        SLOT(videoDevicePlayedKeyFrame(const DaxMetadataHash&)));
    VTR_CONNECT(_vdev, SIGNAL(frameDropped()), this, SLOT(videoDeviceFrameDropped()));
    VTR_CONNECT(_vdev, SIGNAL(readFromHardwareFailed(const DaxError&)), this,
        SLOT(videoDeviceReadFromHardwareFailed(const DaxError&)));
    VTR_CONNECT(_vdev, SIGNAL(writeToHardwareFailed(const DaxError&, const DaxFrame&)), this,
        SLOT(videoDeviceWriteToHardwareFailed(const DaxError&, const DaxFrame&)));
    VTR_CONNECT(_vdev, SIGNAL(hardwareStarted()), this, SLOT(videoDeviceHardwareStarted()));
    VTR_CONNECT(_vdev, SIGNAL(flushed(const DaxMetadataHash&)), this,
        SLOT(videoDeviceFlushed(const DaxMetadataHash&)));
    VTR_CONNECT(_vdev, SIGNAL(inputChanged(int, const DaxVideoState&)), this,
        SLOT(videoDeviceInputChanged(int, const DaxVideoState&)));
    // Only reference input 0 counts. Once it has been reported, the flag stays set whatever later
    // reports say.
    connect(_vdev, &DaxVideoDevice::refInputChanged, this,
        [this](int n, const DaxVideoRefState&) { _refReported = _refReported || n == 0; });
    // The input detector looks at the reference once the board is set up, and reports only changes.
    connect(_vdev, &DaxVideoDevice::setupIsDone, this, [this](const DaxError& err) {
        // A negative count means that counting has not begun. Later successful set-ups leave a
        // running count as it is.
        if (err.isOk() && _refChecksSinceSetup < 0)
            _refChecksSinceSetup = 0;
    });
    VTR_CONNECT(_vdev, SIGNAL(firmwareLoading(const QString&, bool)), this,
        SIGNAL(firmwareLoading(const QString&, bool)));
    VTR_CONNECT(_vdev, SIGNAL(raiseVFRAlarm(bool)), this, SIGNAL(raiseVFRAlarm(bool)));
    VTR_CONNECT(_vdev, SIGNAL(inputAncDataChanged(const DaxMetadataHash&)), this,
        SLOT(videoDeviceInputAncDataChanged(const DaxMetadataHash&)));
    VTR_CONNECT(
        _vdev, SIGNAL(alarmTriggered(const DaxAlarm&)), this, SIGNAL(alarmTriggered(const DaxAlarm&)));
    VTR_CONNECT(_flushTimer, SIGNAL(timeout()), this, SLOT(streamFlush()));
}

VtrObject::~VtrObject()
{
    if (!_state.mode().isInModeShutdown())
        VTR_LOG(DaxLogError, "shutdown() should have been called before destruction!\n");
    // The children go with the QObject base, in the order they were made; nothing they report on the
    // way out may reach this half-destroyed object.
    for (QObject* child : children())
        child->disconnect(this);
}

// The default set-up has to exist before standbyOff(), which runs a pass at once and can reach the
// device set-up within this call.
void VtrObject::start()
{
    VTR_LOG(DaxLogInfo, "VtrObject is starting...\n");
    _setup = createVideoDeviceDefaultSetupObject();
    standbyOff();
}

void VtrObject::shutdown()
{
    VTR_LOG(DaxLogInfo, "VtrObject shutdown requested...\n");
    // Only the first request starts the clock, so repeated calls do not extend the timeout. It
    // also runs while the shutdown is still held behind another mode change.
    if (!_shutdownClock.isValid())
        _shutdownClock.start();
    setNewMode(VtrMode::Shutdown);
    process();
}

bool VtrObject::allowModeChange(const VtrMode& mode) const
{
    if (!hasPendingModeChange())
        return true;
    VTR_LOG(DaxLogWarning, "Can't enter mode %s.  Pending mode change from %s to %s\n", mode.name(),
        _prevMode.name(), _state.mode().name());
    return false;
}

// Blocks every pass while the device or the stream still owes an answer. Nothing is lost by that,
// since the next timer tick, interrupt or cache signal tries again.
bool VtrObject::canProcess() const
{
    if (_vdev->isInSetup() || _vdev->isFlushing() || _stm->isOpening() || _stm->isClosing())
        return false;
    if (!_videoDeviceResetTimer->isActive())
        return true;
    // Playback waits for a scheduled reset; recording and standby off keep reading.
    return !_state.mode().isInModePlay();
}

// Only records the change; cleaning up the old mode and beginning the new one is left to
// process(). While a change is pending, a shutdown is held for later but any other mode is
// dropped, so callers ask allowModeChange() first and hold their request themselves.
void VtrObject::setNewMode(const VtrMode& mode)
{
    if (mode == _state.mode() || !mode.isValid())
        return;
    if (hasPendingModeChange()) {
        VTR_LOG(DaxLogWarning, "Mode change is pending\n");
        if (mode.isInModeShutdown())
            latchRequest(LatchedRequest::Shutdown);
        return;
    }
    _prevMode = _state.mode();
    _state.setMode(mode);
    _modeBegun = false;
    _modeCleanedUp = false;
    // Sent when the change begins, not when it is complete. The state already carries the new mode
    // by then.
    emit modeChanged(_prevMode, mode);
}

// There is one slot, so a newer request replaces an older one: a held record followed by a stop
// leaves only the stop.
void VtrObject::latchRequest(LatchedRequest request)
{
    // A shutdown is never given up for a stop, and nothing leaves a shutdown under way.
    if (_latchedRequest == LatchedRequest::Shutdown || _state.mode().isInModeShutdown())
        return;
    _latchedRequest = request;
    // Indexed by the enum's number, so the order has to follow LatchedRequest.
    static const char* const names[] = {"", "Standby off", "Record", "Shutdown"};
    VTR_LOG(DaxLogInfo, "%s held until the mode change to %s completes\n", names[int(request)],
        _state.mode().name());
}

void VtrObject::runLatchedRequest()
{
    // The slot is emptied before the call because the request may run a nested pass or be held
    // again. Clearing it afterwards would run it twice or wipe out the new entry.
    const LatchedRequest request = _latchedRequest;
    _latchedRequest = LatchedRequest::None;
    if (request == LatchedRequest::StandbyOff)
        standbyOff();
    else if (request == LatchedRequest::Record)
        record();
    else if (request == LatchedRequest::Shutdown)
        shutdown();
}

// Three cases: already in standby off or on the way there, nothing changes but a held record is
// dropped; another change pending, the stop is held; otherwise the change starts and a first pass
// runs at once.
void VtrObject::standbyOff()
{
    if (_state.mode().isInModeStandbyOff()) {
        // A stop while a stop is winding down takes back a record held for after it.
        if (_latchedRequest == LatchedRequest::Record) {
            VTR_LOG(DaxLogInfo, "Held record cancelled\n");
            _latchedRequest = LatchedRequest::None;
        }
        return;
    }
    if (!allowModeChange(VtrMode::StandbyOff)) {
        latchRequest(LatchedRequest::StandbyOff);
        return;
    }
    VTR_LOG(DaxLogInfo, "** STANDBY OFF\n");
    setNewMode(VtrMode::StandbyOff);
    process();
}

// Returns false only when a recording is not finished yet; handleModeSwitch() then asks again on
// the next pass.
bool VtrObject::cleanupMode(const VtrMode& mode)
{
    switch (mode.value()) {
    case VtrMode::Play:
        cleanupModePlay();
        return true;
    case VtrMode::Record:
        return cleanupModeRecord();
    case VtrMode::Shutdown:
        VTR_LOG(DaxLogError, "Something is wrong.  Shouldn't ever come out of shutdown mode\n");
        return true;
    default:
        return true;
    }
}

void VtrObject::beginMode(const VtrMode& mode)
{
    switch (mode.value()) {
    case VtrMode::StandbyOff:
        beginModeStandbyOff();
        break;
    case VtrMode::Play:
        beginModePlay();
        break;
    case VtrMode::Record:
        beginModeRecord();
        break;
    case VtrMode::Shutdown:
        beginModeShutdown();
        break;
    default:
        break;
    }
}

// Carries a change through over as many passes as it needs: clean up the old mode, wait, begin the
// new one, wait. The two flags remember the finished steps, so a repeated pass neither cleans up
// nor begins twice.
bool VtrObject::handleModeSwitch()
{
    if (!_modeCleanedUp) {
        // A recording whose cache could not be drained yet keeps the change pending.
        if (!cleanupMode(_prevMode))
            return false;
        _modeCleanedUp = true;
    }
    // Cleaning up may have started a flush or a close, and the new mode must not begin before that
    // is answered.
    if (!canProcess())
        return false;
    if (!_modeBegun) {
        beginMode(_state.mode());
        _modeBegun = true;
    }
    // Beginning a mode can start a device set-up or a stream operation. The change counts as
    // complete only when that is done too, at once or on a later pass.
    if (!canProcess())
        return false;
    VTR_LOG(DaxLogInfo, "Mode changed from %s to %s\n", _prevMode.name(), _state.mode().name());
    return true;
}

void VtrObject::process()
{
    // Comes before the canProcess() check, because a device or stream that never answers would
    // otherwise keep the timeout from being noticed.
    if (!_shutdownComplete && _shutdownClock.isValid() && _shutdownClock.elapsed() > _shutdownTimeoutMs) {
        VTR_LOG(DaxLogError, "Shutdown did not complete within %d ms.  STATE %s\n", _shutdownTimeoutMs,
            qPrintable(stateToString()));
        completeShutdown();
    }
    if (!canProcess())
        return;
    bool work = true;
    if (hasPendingModeChange()) {
        if (!handleModeSwitch())
            return;
        if (_latchedRequest != LatchedRequest::None) {
            runLatchedRequest();
            // The request has usually started a change of its own and run a pass for it. The
            // current mode's work is done here only if no change is left pending.
            work = !hasPendingModeChange();
        }
    }
    if (work && canProcess()) {
        switch (_state.mode().value()) {
        // Standby off shares the recording pass, so that frames keep being read from the input
        // while nothing is recorded.
        case VtrMode::StandbyOff:
        case VtrMode::Record:
            processModeRecord();
            break;
        case VtrMode::Play:
            processModePlay();
            break;
        case VtrMode::Shutdown:
            processModeShutdown();
            break;
        default:
            break;
        }
    }
    // Published before the signal goes out, so a nested pass started by a receiver does not
    // publish the same change again.
    const VtrState previous = _lastState;
    _lastState = _state;
    // Passes that returned early never get here. Their changes stay different from _lastState and
    // go out together with the next full pass.
    if (previous != _state)
        emit stateChanged(previous, _lastState);
}

// The interrupt's data and the timecode decision are stored before process(), so the pass works
// with this interrupt. Receivers of vbi come last and see the state after the pass.
void VtrObject::handleVBI(const DaxVbiInfo& info)
{
    _lastVBI = info;
    _timecodeTrigger->setTimecode(info.inputTimecode());
    followPlayOutput(info);
    process();
    emit vbi(info);
}

void VtrObject::beginModeStandbyOff()
{
    VTR_LOG(DaxLogInfo, "Begin Mode Standby Off\n");
    // The same set-up as for recording, matching process(), which handles both modes in one pass.
    setupVideoDeviceForRecord();
    setSpeed(0.0);
    _vdev->setProperty(DaxIdTransportState, QVariant(int(DaxIdStop)));
    jamTCG();
}

void VtrObject::beginModeShutdown()
{
    VTR_LOG(DaxLogInfo, "Shutting down VtrObject...\n");
    // Covers a shutdown mode entered without shutdown(), so that the timeout applies there as
    // well.
    if (!_shutdownClock.isValid())
        _shutdownClock.start();
    setupVideoDeviceForShutdown();
    _stm->close();
}

void VtrObject::processModeShutdown()
{
    // The set-up and the close were started together and may finish in either order, so both are
    // asked for. The flag prevents a second completion, as the timer goes on calling.
    if (!_vdev->isInSetup() && _stm->isClosed() && !_shutdownComplete)
        completeShutdown();
}

void VtrObject::completeShutdown()
{
    VTR_LOG(DaxLogInfo, "VtrObject shutdown complete...\n");
    // Set before the signal, so a pass started by a receiver does not complete the shutdown again.
    // Both the normal end and the timeout come through here.
    _shutdownComplete = true;
    emit shutdownIsComplete();
}

// Second half of starting a take: the first frame waits in _pendingFrame while the stream opens
// and is written to the cache here. On failure that frame is given up and the transport goes to
// standby off.
void VtrObject::streamOpenIsDone(int, const DaxError& err)
{
    if (err.isError()) {
        VTR_LOG(DaxLogError, "STREAM: Open Error %d\n", err.value());
        // Worked out now, because _pendingWrite is cleared further down, before the error is
        // reported.
        const bool starting = _pendingWrite && _state.mode().isInModeRecord();
        // A name taken since it was chosen (a file or link made meanwhile): the take goes on under the
        // next free name.
        if (starting && err.value() == EEXIST && ++_takenNames <= kMaxTakenNames) {
            VTR_LOG(DaxLogWarning, "STREAM: The clip's name was taken, recording under the next free name\n");
            // On success the pending frame and the count of taken names are kept for the next
            // answer, and streamIsOpen is not sent for the refused name. If no new open could be
            // started, the failure is handled as usual.
            if (streamOpenForWrite(_pendingFrame))
                return;
        }
        _takenNames = 0;
        _pendingWrite = false;
        _pendingFrame = DaxFrame();
        // A taken name is the clip alarm's (MainObject); any other refusal says why.
        if (starting && err.value() != EEXIST)
            stopRecordOnStreamError("open", err);
        standbyOff();
    } else {
        _takenNames = 0;
        if (_stm->isWritable() && _pendingWrite) {
            presetFollowsWrittenFrame(_pendingFrame, true);
            _cache->write(_pendingFrame);
            _pendingWrite = false;
            _pendingFrame = DaxFrame();
            // The flag makes recordingPicturesStarted go out only once, even if a later open
            // passes here while it is still set.
            if (_state.mode().isInModeRecord() && !_recordingPictures) {
                _recordingPictures = true;
                emit recordingPicturesStarted();
            }
        }
        if (_state.mode().isInModePlay()) {
            // Resumes only when the opened stream is the one played last; for another stream the
            // old position would be meaningless.
            if (_stm->hasDesc(_lastPlaybackDesc)) {
                VTR_LOG(DaxLogInfo, "Starting at prior playback position of %d\n", _lastPlaybackPosition);
                _cache->seek(_lastPlaybackPosition);
            }
        } else if (_state.mode().isInModeRecord()) {
            // Streams are flushed every second only while recording; streamCloseIsDone() stops the
            // timer.
            _flushTimer->start(1000);
        }
        VTR_LOG(DaxLogInfo, "STREAM: Open is Done\n");
    }
    emit streamIsOpen(err, _stm->info());
}

void VtrObject::streamCloseIsDone()
{
    _flushTimer->stop();
    VTR_LOG(DaxLogInfo, "STREAM: Close is Done\n");
    emit streamIsClosed();
    // Only closes made through closeStreamAndRelease() give storage back. A plain close, such as
    // the one in beginModeShutdown(), leaves the count alone.
    if (_pendingStorageReleases > 0) {
        --_pendingStorageReleases;
        setStorageInUse(false);
    }
}

// Counts the users of the storage and signals on reaching 0 or 1. Going 0, 1, 2, 1, 0 sends true,
// nothing, true, false, so receivers have to accept a repeated true.
void VtrObject::setStorageInUse(bool inUse)
{
    const int n = _storageInUseCount + (inUse ? 1 : -1);
    if (n == 0)
        emit storageInUse(false);
    else if (n == 1)
        emit storageInUse(true);
    _storageInUseCount = n;
}

void VtrObject::closeStreamAndRelease()
{
    // Raised before close(), so the release is already noted should the answer arrive during the
    // call.
    ++_pendingStorageReleases;
    _stm->close();
}

void VtrObject::emitAlarm(int line, const DaxId& id, DaxAlarm::AlarmLevel level, const QString& msg)
{
    emit alarmTriggered(DaxAlarm(id, level, msg, QStringLiteral("vtrobject"), line));
}
