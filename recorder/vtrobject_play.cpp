// Mode Play: speed requests, cue and step, the playback stream and the per-pass writer.
#include "vtrobject.h"
#include "vtrobject_p.h"

#include "daxstream.h"
#include "daxstreamcache.h"
#include "daxvideodevice.h"

#include <algorithm>

// Runs playback in two halves: requests set the mode, speed and position, and processModePlay()
// moves frames from the cache to the board in each pass. Still, rewind and fast forward are play()
// at speeds 0, -20 and 20. The cache reads ahead of the picture on the outputs, so cue and step
// seek the cache and flush the board. When the flush ends, videoDeviceFlushed() seeks again from
// the frame the board reports, with _pendingCue and _stepOffset applied.
void VtrObject::play(double speed)
{
    if (!allowModeChange(VtrMode::Play))
        return;
    const bool wasPlaying = _state.mode().isInModePlay();
    // Repeating the current speed must not flush the board. From another mode an equal speed still
    // needs the mode change.
    if (wasPlaying && _state.speed() == speed)
        return;
    VTR_LOG(DaxLogInfo, "** PLAY %.3lf\n", speed);
    // Cleared on entry alone, so a speed change within Play does not make isPlayingOut() false.
    if (!wasPlaying)
        _playOutSeen = _playingOut = false;
    _vdev->setProperty(DaxIdTransportState, QVariant(int(DaxIdPlay)));
    setNewMode(VtrMode::Play);
    setSpeed(speed);
    // Drop what the board has queued so that the new speed shows at once.
    if (wasPlaying)
        videoDeviceFlush();
    process();
}

void VtrObject::still()
{
    play(0.0);
}

void VtrObject::rewind()
{
    play(-20.0);
}

void VtrObject::fastfwd()
{
    play(20.0);
}

void VtrObject::setSpeed(double speed)
{
    if (speed == _state.speed())
        return;
    _state.setSpeed(speed);
    // In still the cache keeps reading forward.
    _cache->setSpeed(speed == 0.0 ? 1.0 : speed);
}

void VtrObject::followPlayOutput(const DaxVbiInfo& info)
{
    if (!_state.mode().isInModePlay()) {
        _playOutSeen = _playingOut = false;
        return;
    }
    // Once true, it holds until Play is left or entered afresh.
    if (_playingOut)
        return;
    if (!_playOutSeen) {
        // Only a picture of the playback set-up in force: in capture or during a set-up the device's
        // current metadata can be an earlier playback's.
        if (_vdev->isInSetup() || _vdev->currentSetup().isInCapture()
            || !_vdev->currentFrameMetadata().valueFor(DaxIdTimecode).value<DaxTimecode>().isValid())
            return;
        _playOutSeen = true;
        _playOutSeenAt = DaxTimeStamp::getCurrent();
        return; // this interrupt was read before
    }
    // Interrupts read before the picture was seen may still be queued; a clock set back is not waited out.
    const DaxTimeStamp at = info.timeStamp();
    // With the picture seen at 100.0 s, an interrupt stamped 100.02 counts and one stamped 99.98
    // does not. One stamped 98.5 is more than a second early, which is taken as a clock set back,
    // and counts.
    _playingOut = !(_playOutSeenAt >= at) || !(at + DaxTimeStamp(1, 0) >= _playOutSeenAt);
}

void VtrObject::setLooping(bool val)
{
    if (val != _state.isLooping())
        _state.setLooping(val);
}

void VtrObject::cue(int frameNumber)
{
    if (!allowModeChange(VtrMode::Play))
        return;
    still();
    // Kept beyond the seek below, because the flush reports the frame the board was at and
    // videoDeviceFlushed() must prefer the cue to it.
    _pendingCue = frameInStream(frameNumber);
    _cache->seek(_pendingCue);
    videoDeviceFlush();
}

void VtrObject::cueToTimecode(const DaxTimecode& tc)
{
    if (!tc.isValid()) {
        VTR_LOG(DaxLogWarning, "Can't cue to %s.  Value is invalid\n", qPrintable(tc.toString()));
        return;
    }
    // Both timecodes get the same rate and drop-frame flag; otherwise their frame numbers could
    // not be subtracted.
    const int rate = currentTimecodeFrameRate();
    const bool drop = _tcgValue.flag(DaxTimecode::DropFrame);
    DaxTimecode target = tc;
    target.setFPS(rate);
    target.setDropFrame(drop);
    const int pos = _cache->position();
    DaxTimecode cur = _cache->peek().meta().valueFor(DaxIdTimecode).value<DaxTimecode>();
    cur.setFPS(rate);
    cur.setDropFrame(drop);
    // The stream position whose timecode is the target, assuming continuous timecode.
    const int dest = target.toFrameNumber() - (cur.toFrameNumber() - pos);
    // At 25 fps, with 01:00:04:00 (90100) at position 100, a target of 01:00:10:00 (90250) gives
    // 250, while 00:59:59:24 gives -1 and is refused. A target past the end is limited by cue().
    if (dest < 0) {
        VTR_LOG(DaxLogWarning, "Can't cue to %s.  Value is out of range\n", qPrintable(tc.toString()));
        return;
    }
    VTR_LOG(DaxLogInfo, "Cue to %s (%d)\n", qPrintable(target.toString()), dest);
    cue(dest);
}

void VtrObject::step(int ct)
{
    if (!allowModeChange(VtrMode::Play))
        return;
    // From another mode the first step just enters Play in still; its count is not applied.
    if (!_state.mode().isInModePlay()) {
        still();
        return;
    }
    // Set on the state directly, as setSpeed() would also make the cache read forward; its
    // direction follows the sign of ct below.
    _state.setSpeed(0.0);
    // Steps add up until a flush completes: two single steps during one flush move two frames. The
    // sum is made in 64 bits so that it cannot overflow.
    _stepOffset = int(std::clamp<qint64>(qint64(_stepOffset) + ct, -kMaxFrameNumber, kMaxFrameNumber));
    const int cur = currentFrameNumber();
    VTR_LOG(DaxLogInfo, "Step %d from %d\n", ct, cur);
    _cache->setSpeed(ct < 0 ? -1.0 : 1.0);
    _cache->seek(frameInStream(qint64(cur) + ct));
    videoDeviceFlush();
}

int VtrObject::frameInStream(qint64 frame) const
{
    qint64 first = 0, last = kMaxFrameNumber;
    if (_stm && _stm->isReadable()) {
        const DaxStreamInfo info = _stm->info();
        first = info.offset();
        // Offset 10 and length 50 give 10 to 59. A length of 0 counts as 1, which keeps last from
        // falling below first, as std::clamp requires.
        last = first + qMax(info.length(), 1) - 1;
    }
    return int(std::clamp(frame, first, last));
}

void VtrObject::videoDeviceFlush()
{
    // A request during a running flush needs no second one: its cue or step is picked up when that
    // flush completes.
    if (!_vdev->isOpen() || _vdev->isFlushing() || _vdev->isInSetup())
        return;
    _vdev->flush();
}

void VtrObject::videoDeviceFlushed(const DaxMetadataHash& meta)
{
    // Without a readable stream nothing is used up, so a pending cue or step waits for a later
    // flush.
    if (_stm->isReadable()) {
        qint64 pos = meta.valueFor(DaxIdFrameNumber).toInt();
        // The cue replaces the flushed position and steps are added to it: flushed at 120 with a
        // cue to 300 and two steps forward, the cache goes to 302.
        if (_pendingCue != -1) {
            VTR_LOG(DaxLogWarning, "Flushed at %lld, but pending cue at %d\n", pos, _pendingCue);
            pos = _pendingCue;
            _pendingCue = -1;
        }
        if (_stepOffset != 0) {
            pos += _stepOffset;
            _stepOffset = 0;
        }
        _cache->seek(frameInStream(pos));
    }
    VTR_LOG(DaxLogInfo, "VIDEO DEVICE: Flush Complete\n");
}

void VtrObject::beginModePlay()
{
    // Balanced in cleanupModePlay(), on both of its paths.
    setStorageInUse(true);
}

void VtrObject::processModePlay()
{
    // In capture the loop below does not wait for writable frames, so the first cached frame can
    // ask for the playback set-up.
    const bool capture = _vdev->currentSetup().isInCapture();
    // Opening just starts here; a later pass carries on once the stream is readable.
    if (!_stm->isOpen() || !_stm->isReadable()) {
        if (!streamOpenForRead()) {
            VTR_LOG(DaxLogError, "Failed to open stream for read\n");
            standbyOff();
        }
        return;
    }

    const VtrSpeedFlags flags = _state.speedFlags();
    int transport = DaxIdPlay;
    if (flags.isStill())
        transport = DaxIdStill;
    else if (flags.isFastForward())
        transport = DaxIdFastFwd;
    else if (flags.isFastReverse())
        transport = DaxIdRewind;
    _vdev->setProperty(DaxIdTransportState, QVariant(transport));

    if (_cache->atStartOfStream())
        _cache->seekToFirstFrame();
    if (_cache->atEndOfStream())
        _cache->seekToLastFrame();

    // A pass stops where the cache has read past either end (fast shuttle): those frames are not
    // the clip's, and the next pass goes back to the end frame.
    while ((capture || _vdev->framesWritable() != 0) && _cache->framesInCache() != 0
        && !_cache->atEndOfStream() && !_cache->atStartOfStream()) {
        // peek() leaves the frame in the cache, so still writes the same one repeatedly; the other
        // speeds move on below.
        DaxFrame frame = _cache->peek();
        const DaxVideoDeviceSetup setup = createVideoDevicePlaybackSetupObject(frame);
        if (setup != _vdev->currentSetup()) {
            // The frame stays queued and comes again once the board runs its format.
            VTR_LOG(DaxLogInfo, "Cache Level %d, Frame %d (%s) Requires Video Reset\n",
                _cache->framesInCache(), _cache->position(),
                qPrintable(frame.vids().isEmpty() ? QString() : frame.vids().first().desc().toString()));
            _playbackSetup = setup;
            // Due at once when leaving capture, after 500 ms between two playback formats.
            scheduleVideoDeviceReset(capture ? 0 : 500, true);
            return;
        }
        const bool eos = frame.meta().valueFor(DaxIdEndOfStream).toBool();
        const bool sos = frame.meta().valueFor(DaxIdStartOfStream).toBool();
        bool mute = !flags.isNormalForward();
        if (!flags.isStill()) {
            // The frame in hand is still written below; moving the cache picks its successor, so
            // the end frame goes out before the loop wraps.
            if (_state.isLooping()) {
                if (flags.isForward() && eos)
                    _cache->seekToFirstFrame();
                else if (flags.isReverse() && sos)
                    _cache->seekToLastFrame();
                else
                    _cache->read();
            } else if ((flags.isForward() && !eos) || (flags.isReverse() && !sos)) {
                _cache->read();
            } else {
                mute = true; // the end frame stays and repeats
            }
        }
        // The stop at a clip's end is left to videoDevicePlayedKeyFrame(), which acts when the end
        // frame has been played, not when it is queued here.
        frame.setKeyFrameFlag(sos || eos);
        frame.meta().insert(DaxIdMuteAudio, mute);
        setPlayFrameTimecode(frame);
        _vdev->writeFrame(frame);
    }
}

void VtrObject::setPlayFrameTimecode(DaxFrame& frame)
{
    if (frame.meta().valueFor(DaxIdTimecode).value<DaxTimecode>().isValid())
        return;
    // Counted from zero: frame 100 at 25 fps becomes 00:00:04:00. followPlayOutput() needs a valid
    // timecode to recognise a played picture.
    const DaxTimecode tc(frame.meta().valueFor(DaxIdFrameNumber).toInt(), currentTimecodeFrameRate(),
        _tcgValue.flag(DaxTimecode::DropFrame));
    frame.meta().insert(DaxIdTimecode, QVariant::fromValue(tc));
}

bool VtrObject::streamOpenForRead()
{
    QVariant desc;
    int fnum = 0;
    emit requestPlaybackStreamDesc(desc, fnum);
    // Checked before the close, so a refused request leaves the stream untouched.
    if (!desc.isValid()) {
        VTR_LOG(DaxLogError, "STREAM: Failed to get a playback stream descriptor\n");
        return false;
    }
    _stm->close();
    _stm->setAutoType();
    _stm->setDesc(desc);
    if (!_stm->open(1)) {
        VTR_LOG(DaxLogError, "STREAM: Open for read failed\n");
        return false;
    }
    // The stream is not readable yet, so the start frame is held as a pending cue.
    if (fnum > 0) {
        _pendingCue = fnum;
        videoDeviceFlush();
    }
    VTR_LOG(DaxLogInfo, "STREAM: Open for Read Started\n");
    return true;
}

void VtrObject::cleanupModePlay()
{
    _lastPlaybackDesc = _stm->desc();
    // The frame on the outputs, not the cache's position, which runs ahead of it.
    _lastPlaybackPosition = _vdev->currentFrameMetadata().valueFor(DaxIdFrameNumber).toInt();
    if (_stm->isOpen())
        closeStreamAndRelease();
    else
        setStorageInUse(false);
}

bool VtrObject::reopenPlaybackStream()
{
    if (!_stm->isOpen()) {
        VTR_LOG(DaxLogError, "STREAM: Can't reopen playback stream: Stream is not open\n");
        return false;
    }
    if (!_stm->isReadable()) {
        VTR_LOG(DaxLogError, "STREAM: Can't reopen playback stream: Stream is not readable\n");
        return false;
    }
    VTR_LOG(DaxLogInfo, "STREAM: Reopen Playback Stream\n");
    _lastPlaybackDesc = _stm->desc();
    _lastPlaybackPosition = _cache->position();
    // Closing is enough: the next pass finds the stream closed, requests a descriptor and opens it
    // again.
    _stm->close();
    videoDeviceFlush();
    return true;
}

void VtrObject::videoDevicePlayedKeyFrame(const DaxMetadataHash& meta)
{
    // A looping clip has no end to stop at; processModePlay() wraps it.
    if (!_state.mode().isInModePlay() || _state.isLooping())
        return;
    const VtrSpeedFlags flags = _state.speedFlags();
    // The end must match the direction, or playing forward from the first frame would stop at
    // once.
    if (flags.isForward() && meta.valueFor(DaxIdEndOfStream).toBool()) {
        VTR_LOG(DaxLogInfo, "End of stream reached\n");
        still();
    } else if (flags.isReverse() && meta.valueFor(DaxIdStartOfStream).toBool()) {
        VTR_LOG(DaxLogInfo, "Start of stream reached\n");
        still();
    }
}

void VtrObject::videoDeviceInputAncDataChanged(const DaxMetadataHash& data)
{
    // Playback gives way when the camera reports that it is recording, provided the current set-up
    // has a camera input.
    if (_state.mode().isInModePlay() && _setup.cameraInput().isValid()
        && data.valueFor(DaxIdCameraIsRecording).toBool())
        standbyOff();
}

DaxMetadataHash VtrObject::currentFrameMetadata() const
{
    if (!_state.mode().isInModePlay())
        return DaxMetadataHash();
    return _vdev->currentFrameMetadata();
}

// Gives 0 outside Play or without a frame number, the same as for frame 0.
int VtrObject::currentFrameNumber() const
{
    return currentFrameMetadata().valueFor(DaxIdFrameNumber).toInt();
}
