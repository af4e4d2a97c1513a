// The record road: record requests, the per-pass reader of StandbyOff and Record, the record stream
// and the timecode generator.
#include "vtrobject.h"
#include "vtrobject_p.h"

#include "daxstream.h"
#include "daxstreamcache.h"
#include "daxvideodevice.h"

#include <QTimer>

// Three checks run in order: already in Record, a mode change still pending, then an inhibit
// reason. Only when all three let the request through is the mode set, and process() is then
// called at once to act on it.
void VtrObject::record()
{
    if (_state.mode().isInModeRecord()) {
        // A record while the record before it is still starting takes back a stop held for after it.
        if (_latchedRequest == LatchedRequest::StandbyOff) {
            VTR_LOG(DaxLogInfo, "Held standby off cancelled\n");
            _latchedRequest = LatchedRequest::None;
        }
        return;
    }
    // A record pressed while the last stop is still closing its movie (the stop is already published)
    // is carried out when the stop completes, not lost.
    if (hasPendingModeChange()) {
        latchRequest(LatchedRequest::Record);
        return;
    }
    // A latched request has left before this point, so no inhibit reason is sought and no
    // recordFailedToStart is emitted for it here.
    DaxId reason = recordInhibitedReason();
    if (reason.isValid()) {
        VTR_LOG(DaxLogWarning, "Record Inhibited: %s\n", qPrintable(reason.name()));
        emit recordFailedToStart(reason);
        return;
    }
    setNewMode(VtrMode::Record);
    process();
}

// An invalid id means that nothing stands against recording. The reasons are ranked: first the one
// given by the slots of requestRecordInhibit, then a missing input, then the input's own inhibit.
DaxId VtrObject::recordInhibitedReason() const
{
    DaxId reason;
    // The slots write their answer into reason during the emit, so they have to run synchronously;
    // a queued slot would answer too late for the test below.
    emit requestRecordInhibit(reason);
    if (reason.isValid())
        return reason;
    // The signal generator supplies the picture itself, so the state of the input no longer
    // matters. A reason from the slots has already been returned above and still blocks.
    if (_state.videoSignalGenMode().isValid())
        return DaxId();
    if (!_inputState.isValid())
        return DaxIdRecordInhibitNoInput;
    return _inputState.recInhibit();
}

bool VtrObject::inputVideoIsValid() const
{
    return _state.videoSignalGenMode().isValid() || _inputState.isValid();
}

// Readies the interval, the timecode and the board for a take. The stream is not opened here: the
// first usable frame read by processModeRecord does that, because the stream info is taken from
// the frame.
void VtrObject::beginModeRecord()
{
    setStorageInUse(true);
    VTR_LOG(DaxLogInfo, "Begin Mode Record\n");
    // What the board captured before the request is not part of the take: right after a stop these are
    // pictures of the time the last movie was closing, and the take would start with them.
    int stale = 0;
    // Draining ends when the device has no more frames or at the first failed read. Each turn
    // starts with a fresh frame, so nothing of the one before is carried over.
    for (DaxFrame frame; _vdev->framesReadable() != 0 && _vdev->readFrame(frame).isOk(); frame = DaxFrame())
        ++stale;
    if (stale > 0)
        VTR_LOG(DaxLogInfo, "%d frames captured before the record request dropped\n", stale);
    // Counting from zero means a whole interval passes before the first frame is taken: with
    // _intervalFrames at 24, frames 1 to 23 are skipped and frame 24 is the first one written.
    _intervalCount = 0.0f;
    if (_state.intervalRecordEnable()) {
        const float rate = float(_setup.imageDesc().frameRate().timecodeRate());
        // _intervalFrames first becomes the number of frames in the chosen unit: 0 is a second, 1
        // a minute and 2 an hour.
        switch (_state.recordIntervalTime()) {
        case 0:
            _intervalFrames = rate;
            break;
        case 1:
            _intervalFrames = rate * 60.0f;
            break;
        case 2:
            _intervalFrames = float(double(rate) * 60.0 * 60.0);
            break;
        default:
            break;
        }
        // The interval is a number of pictures per unit, not a pause between them. At 24 frames a
        // second, 10 per minute gives 1440 / 10 = 144, so one frame in 144 is kept.
        if (_state.recordInterval() != 0)
            _intervalFrames = _intervalFrames / float(_state.recordInterval());
        else
            VTR_LOG(DaxLogWarning, "Record interval total is zero!\n");
        // More pictures than the unit has frames can't be had: 48 per second at 24 frames gives
        // 0.5. Left at that, _intervalCount would gain 1 and lose only 0.5 on each frame and grow
        // without end.
        if (_intervalFrames < 1.0f) {
            VTR_LOG(DaxLogWarning, "Interval total is less than 1\n");
            _intervalFrames = 1.0f;
        }
        VTR_LOG(DaxLogInfo, "Interval Record.  Interval %d, Time %d, Every %.3f\n", _state.recordInterval(),
            _state.recordIntervalTime(), double(_intervalFrames));
    } else {
        // setIntervalRecordEnable can turn the interval on in the middle of a take without this
        // method running again; a value of 1 then lets every frame through.
        _intervalFrames = 1.0f;
    }
    setSpeed(1.0);
    _vdev->setProperty(DaxIdTransportState, QVariant(int(DaxIdRecord)));
    // The rate used here is still that of the previous _setup. If the set-up below changes the
    // board, videoDeviceSetupIsDone jams again with the new rate; if the set-up is already
    // current, this jam is the one that counts.
    jamTCG();
    setupVideoDeviceForRecord();
}

// In StandbyOff the frames are read only to look for the camera trigger and are then dropped. In
// Record they go on through validation and the interval to the cache. After a step that may change
// the mode the method returns instead of reading on.
void VtrObject::processModeRecord()
{
    // With a full cache the frames are left on the device instead of being read with nowhere to
    // go.
    while (_vdev->framesReadable() != 0 && streamCacheHasSpace()) {
        DaxFrame frame;
        const DaxError err = _vdev->readFrame(frame);
        if (err.isError()) {
            VTR_LOG(DaxLogError, "VIDEO DEVICE: Read Error %d\n", err.value());
            standbyOff();
            return;
        }
        if (_debugMetadata.isValid())
            frame.meta().insert(_debugMetadata);

        // The trigger fires only when the camera's flag and the mode disagree, so the mode alone
        // tells whether this is a start or a stop.
        if (checkForCameraTrigger(frame)) {
            if (_state.mode().isInModeStandbyOff()) {
                // record() makes the same check, but would log a warning and emit
                // recordFailedToStart for every frame as long as the camera keeps running.
                if (!recordInhibitedReason().isValid()) {
                    VTR_LOG(DaxLogInfo, "Camera has started record.\n");
                    record();
                }
            } else {
                VTR_LOG(DaxLogInfo, "Camera has stopped record.\n");
                standbyOff();
            }
            return;
        }
        if (!_state.mode().isInModeRecord())
            continue;

        if (!validateFrameForRecord(frame)) {
            // Before the stream is opened a bad frame is just skipped, so a movie begins with a
            // usable picture. Once it is open or opening, the same frame counts as loss of video.
            if (!_stm->isOpen() && !_stm->isOpening())
                continue;
            if (_state.stopOnLossOfVideo()) {
                VTR_LOG(DaxLogWarning, "Empty frame, stop on LoV is set.  Stopping record\n");
                emitAlarm(__LINE__, DaxIdAlarmInputFormatChanged, DaxAlarm::Error,
                    QStringLiteral("Recording stopped due to loss of video"));
                standbyOff();
                return;
            }
            emitAlarm(__LINE__, DaxIdAlarmInputFormatChanged, DaxAlarm::Warning,
                QStringLiteral("Loss of video during record, recording continued"));
            const DaxFrame picture = _lossOfVideo.frame();
            if (!picture.hasValidVideo()) {
                VTR_LOG(DaxLogWarning, "Loss of Video image buffer is not valid.\n");
                emitAlarm(__LINE__, DaxIdAlarmInputError, DaxAlarm::Error,
                    QStringLiteral("Invalid Loss Of Video image buffer"));
                standbyOff();
                return;
            }
            // Only the pictures are replaced; the frame keeps its own sound and metadata,
            // including its timecode.
            frame.vids() = picture.vids();
        }

        if (_state.intervalRecordEnable()) {
            _intervalCount += 1.0f;
            if (_intervalCount < _intervalFrames)
                continue;
            // Subtracting the interval instead of clearing the count keeps the fraction. With 2.5,
            // frame 3 is written and leaves 0.5, frame 5 then reaches 2.5 and leaves 0, so frames
            // 3, 5, 8 and 10 are taken.
            _intervalCount -= _intervalFrames;
        }

        if (_stm->isOpen()) {
            // An invalid timecode is only logged; the frame is still written.
            if (!frame.meta().valueFor(DaxIdTimecode).value<DaxTimecode>().isValid())
                VTR_LOG(DaxLogError, "Frame has invalid timecode\n");
            presetFollowsWrittenFrame(frame, false);
            _cache->write(frame);
            continue;
        }

        // The first frame of a recording opens the stream and waits for the open to complete.
        if (_pendingWrite)
            VTR_LOG(DaxLogError, "Pending write when trying to open.  WTF?\n");
        if (streamOpenForWrite(frame)) {
            // The open has only been started, so the frame that caused it is held in
            // _pendingFrame; it has not been given to the cache.
            _pendingWrite = true;
            _pendingFrame = frame;
        } else {
            VTR_LOG(DaxLogError, "Open Stream Failed\n");
            // Whoever waits for streamIsOpen gets an error instead of no answer.
            emit streamIsOpen(DaxError(DaxError::Invalid), DaxStreamInfo());
            standbyOff();
        }
        // Another turn of the loop would find the stream not yet open and call streamOpenForWrite
        // a second time.
        return;
    }
}

// On the Internal source the generator's preset follows the recording: it is the label after the last
// frame written, where the next take begins (the generator runs only while recording). A movie labels its
// frames one a frame from its first frame's timecode, so the labels are counted from there: the frames'
// own timecodes may repeat at the head of a take, captured before the generator started to run.
void VtrObject::presetFollowsWrittenFrame(const DaxFrame& frame, bool firstOfMovie)
{
    if (_tcgSource != DaxIdTCG)
        return;
    const DaxTimecode label
        = firstOfMovie ? frame.meta().valueFor(DaxIdTimecode).value<DaxTimecode>() : _tcgValue;
    if (!label.isValid() || label.fps() <= 0)
        return;
    // Going through the frame number carries the roll-over: at 24 frames a second 00:00:00:23 is
    // number 23, and 24 becomes 00:00:01:00.
    _tcgValue = DaxTimecode(label.toFrameNumber() + 1, label.fps(), label.flag(DaxTimecode::DropFrame));
}

bool VtrObject::streamCacheHasSpace() const
{
    // Frames reach the cache only while the stream is open, so before that its fill level must not
    // hold up reading.
    return !_stm->isOpen() || !_cache->cacheIsFull();
}

// The image count is compared with _setup, and of each image only the first plane is checked.
bool VtrObject::validateFrameForRecord(const DaxFrame& frame) const
{
    const int n = _setup.imageCount();
    if (frame.vids().size() != n) {
        VTR_LOG(
            DaxLogWarning, "Image count (%d) doesn't match the setup (%d)\n", int(frame.vids().size()), n);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        const DaxImage& image = frame.vids().at(i);
        if (!image.isValid()) {
            VTR_LOG(DaxLogWarning, "Image %d is invalid\n", i);
            return false;
        }
        if (image.planes().isEmpty() || !image.planes().first().isValid()) {
            VTR_LOG(DaxLogWarning, "Image %d buffer is invalid\n", i);
            return false;
        }
    }
    return true;
}

// A frame without the camera's flag is no trigger either way, so a gap in the metadata doesn't
// stop a running take.
bool VtrObject::checkForCameraTrigger(const DaxFrame& frame)
{
    if (!_state.cameraInput().isValid())
        return false;
    const QVariant value = frame.meta().valueFor(DaxIdCameraIsRecording);
    if (!value.isValid())
        return false;
    const bool rec = value.toBool();
    return (rec && _state.mode().isInModeStandbyOff()) || (!rec && _state.mode().isInModeRecord());
}

bool VtrObject::streamOpenForWrite(const DaxFrame& frame)
{
    QVariant desc;
    // The camera's clip name goes into the request as a proposal, which the slots may keep or
    // replace. Without it they have to supply a descriptor themselves, or the open fails.
    if (frame.meta().contains(DaxIdCameraClipName))
        desc = QVariant(frame.meta().valueFor(DaxIdCameraClipName).toString());
    emit requestRecordStreamDesc(desc);
    if (!desc.isValid()) {
        VTR_LOG(DaxLogError, "STREAM: Failed to get a record stream descriptor\n");
        return false;
    }
    _stm->close();
    DaxStreamInfo info;
    if (frame.meta().contains(DaxIdVFRFrameRate))
        info.setEffectiveFrameRate(
            DaxVideoRate(DaxVideoRate::StdRate(frame.meta().valueFor(DaxIdVFRFrameRate).toInt())));
    info.setReelName(_reelName);
    // The movie's formats come from the frame itself, not from _setup, and only from its first
    // image and first audio entry.
    if (!frame.vids().isEmpty())
        info.vids().append(frame.vids().first().desc());
    if (!frame.auds().isEmpty())
        info.auds().append(frame.auds().first().desc());
    info.setOffset(0);
    _stm->setInfo(info);
    _stm->setType(DaxIdZelQT);
    _stm->setDesc(desc);
    if (!_stm->open(2)) {
        VTR_LOG(DaxLogError, "STREAM: Open for write failed\n");
        return false;
    }
    VTR_LOG(DaxLogInfo, "STREAM: Open for Write Started\n");
    return true;
}

// False means that frames are still waiting for the disk and the cleanup has to be run again; true
// means that the stream has been dealt with.
bool VtrObject::cleanupModeRecord()
{
    _recordingPictures = false;
    if (_stm->isOpening()) {
        VTR_LOG(DaxLogError, "Stream is still opening.  This shouldn't happen!\n");
        closeStreamAndRelease();
        return true;
    }
    if (!_stm->isOpen()) {
        setStorageInUse(false);
        return true;
    }
    if (_cache->position() == 0)
        VTR_LOG(DaxLogError, "Cache didn't get any frames!\n");
    int n = _cache->framesInCache();
    if (n > 0) {
        VTR_LOG(DaxLogInfo, "%d frames still in cache, scheduling them for write\n", n);
        _cache->pushCachedToPending(0);
        // Counted again after the push. Frames left over keep the stream open only while it is
        // writable; otherwise waiting would never empty the cache.
        n = _cache->framesInCache();
        // Closing now would lose the tail of the recording: wait for the cache to take them.
        if (n > 0 && _stm->isWritable()) {
            VTR_LOG(DaxLogError, "There is still %d frames in the cache\n", n);
            return false;
        }
    }
    closeStreamAndRelease();
    return true;
}

// Only closes the stream. While the mode stays Record, the next frame to get through
// processModeRecord finds it closed and opens a new movie with a newly requested descriptor.
bool VtrObject::reopenRecordStream()
{
    if (!_stm->isOpen()) {
        VTR_LOG(DaxLogError, "STREAM: Can't reopen record stream: Stream is not open\n");
        return false;
    }
    if (!_stm->isWritable()) {
        VTR_LOG(DaxLogError, "STREAM: Can't reopen record stream: Stream isn't writable\n");
        return false;
    }
    VTR_LOG(DaxLogInfo, "STREAM: Reopen Record Stream\n");
    _stm->close();
    return true;
}

void VtrObject::streamFlush()
{
    if (_stm && _stm->isWritable())
        _stm->flush();
}

void VtrObject::setRecordOnRunningTimecode(bool val)
{
    if (val == _recordOnRunningTimecode)
        return;
    VTR_LOG(DaxLogInfo, "Record on Running Timecode: %s\n", val ? "Enabled" : "Disabled");
    _recordOnRunningTimecode = val;
}

// The trigger takes the same way as a pressed record, so the inhibit check and the latch apply to
// it too.
void VtrObject::timecodeTriggerHasStarted()
{
    if (_recordOnRunningTimecode)
        record();
}

void VtrObject::timecodeTriggerHasStopped()
{
    if (_recordOnRunningTimecode)
        standbyOff();
}

// Follows the last set-up started, not the format now at the input.
int VtrObject::currentTimecodeFrameRate() const
{
    return _setup.imageDesc().frameRate().timecodeRate();
}

DaxTimecode VtrObject::currentTimeOfDayTimecode() const
{
    return DaxTimecode::fromTimeOfDay(currentTimecodeFrameRate(), _tcgValue.flag(DaxTimecode::DropFrame));
}

DaxTimecode VtrObject::currentInputTimecode() const
{
    if (_tcgSource == DaxIdTCG)
        return _tcgValue;
    if (_tcgSource == DaxIdTimeOfDay)
        return currentTimeOfDayTimecode();
    return _lastVBI.inputTimecode();
}

// With any source other than the generator or the time of day tc stays invalid, and nothing is
// sent to the board.
void VtrObject::jamTCG()
{
    if (!_vdev)
        return;
    _tcgValue.setFPS(currentTimecodeFrameRate());
    DaxTimecode tc;
    if (_tcgSource == DaxIdTCG)
        tc = _tcgValue;
    else if (_tcgSource == DaxIdTimeOfDay)
        tc = currentTimeOfDayTimecode();
    if (tc.isValid())
        _vdev->setProperty(DaxIdJamTCG, QVariant::fromValue(tc));
}

// Copies the four fields one by one instead of assigning tc, so the frame rate and the drop-frame
// flag of _tcgValue stay as they were.
void VtrObject::setTimecodeValue(const DaxTimecode& tc)
{
    _tcgValue.setHour(tc.hour());
    _tcgValue.setMin(tc.min());
    _tcgValue.setSec(tc.sec());
    _tcgValue.setFrame(tc.frame());
    _tcgValue.setValid(true);
    VTR_LOG(DaxLogInfo, "Set TC value: %s\n", qPrintable(_tcgValue.toString()));
    jamTCG();
}

void VtrObject::setTimecodeDropFrame(bool val)
{
    _tcgValue.setDropFrame(val);
    VTR_LOG(DaxLogInfo, "Set TC Drop Frame: %s\n", val ? "Enabled" : "Disabled");
    jamTCG();
}

void VtrObject::setTCGSource(const DaxId& val)
{
    if (val == _tcgSource)
        return;
    VTR_LOG(DaxLogInfo, "Set TCG Source: %s\n", qPrintable(val.name()));
    _tcgSource = val;
    scheduleVideoDeviceReset(500, false);
}
