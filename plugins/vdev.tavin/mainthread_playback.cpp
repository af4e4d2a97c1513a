// Device main thread: frames from the queue to the board's play tracks, the flush and the metadata of the
// frame on the outputs.
#include "mainthread.h"

#include "audiothread.h"
#include "mainthreadstats.h"
#include "metadatagenerator.h"
#include "tavindevice.h"

#include "daximage.h"
#include "daxlog.h"

namespace {

constexpr const char* kMainthreadPlaybackSource = "mainthread_playback";
constexpr int kFlushSettleMs = 100;
constexpr unsigned kSequencerRunning = 8;

// Buffer numbers wrap onto a fixed ring of metadata slots. The number must not be negative, since
// % would then give a negative index; both callers test for that.
int slotOf(int bufferNumber)
{
    return bufferNumber % MainThread::kMetadataSlots;
}

} // namespace

bool MainThread::deviceCanAcceptFrame()
{
    return currentSetup().isInPlayback() && trackHasFrameReady();
}

// Order matters: the frame is checked first, then timecode and burn-in mode are set, then picture,
// sound and bookkeeping follow. A failed check or transfer returns before the bookkeeping, so that
// frame gets no metadata slot and leaves _frameCount alone.
DaxError MainThread::deviceWrite(const DaxFrame& frame)
{
    TavinDevice* dev = openDevice();
    if (!dev)
        return DaxError(22);
    // Counted before the checks, so refused frames raise the write rate too.
    if (_stats)
        _stats->write();

    if (frame.vids().isEmpty()) {
        daxLogOutput(DaxLogWarning, kMainthreadPlaybackSource, __LINE__, "Frame %d: No video\n", _frameCount);
        return DaxError(22);
    }
    const DaxImage& image = frame.vids().first();
    if (image.planes().isEmpty()) {
        daxLogOutput(
            DaxLogWarning, kMainthreadPlaybackSource, __LINE__, "Frame %d: No image planes\n", _frameCount);
        return DaxError(22);
    }
    if (!image.planes().first().isValid() || image.planes().first().size() == 0) {
        daxLogOutput(DaxLogWarning, kMainthreadPlaybackSource, __LINE__, "Frame %d: Image plane 0 empty\n",
            _frameCount);
        return DaxError(22);
    }
    // A frame with nowhere to go is refused before anything of it reaches the board.
    if (dev->dataMode == 1 && !dev->proresDecodertrk) {
        daxLogOutput(DaxLogError, kMainthreadPlaybackSource, __LINE__, "No ProRes decoder track\n");
        return DaxError(22);
    }
    if (dev->dataMode == 3 && !dev->vidPlaytrk[0]) {
        daxLogOutput(DaxLogError, kMainthreadPlaybackSource, __LINE__, "No video playback %d track\n", 0);
        return DaxError(22);
    }

    if (_metadataGenerator)
        _metadataGenerator->WriteLTC(dev, frame);
    updateSuperOutTransportState();

    DaxBuffer picture = image.planes().first();
    if (!trackTransferBuffer(picture, 0))
        return DaxError(16);

    // The sound follows only a picture that reached the board, so the two stay in step.
    if (_audioThread) {
        const DaxError audio = _audioThread->writeFrame(frame);
        if (audio.isError())
            return audio;
    }

    // The transfer functions store the board's number for the picture just sent. A key frame's
    // number waits in _inFlight for deviceHousekeeping(), while each numbered frame, key or not,
    // puts its metadata in the ring over whatever held that slot before.
    if (_lastBufferNumber >= 0) {
        if (frame.isKeyFrame())
            _inFlight.append(_lastBufferNumber);
        _frameMetadata[slotOf(_lastBufferNumber)].set(frame.meta());
    }
    ++_frameCount;
    return DaxError(0);
}

bool MainThread::transferProResPlayback(DaxBuffer& buffer)
{
    TavinDevice* dev = openDevice();
    if (!dev || !dev->proresDecodertrk) {
        daxLogOutput(DaxLogError, kMainthreadPlaybackSource, __LINE__, "No ProRes decoder track\n");
        return false;
    }
    const auto size = unsigned(buffer.size());
    GRV4FrameTrackBuffer transfer(buffer.buffer(), size, size);
    // On failure _lastBufferNumber keeps the previous frame's number, so callers must not use it
    // after a false return.
    if (dev->proresDecodertrk->Transfer(transfer) <= 0)
        return false;
    _lastBufferNumber = int(transfer.bufferNumber);
    return true;
}

bool MainThread::transferUncompressedPlayback(DaxBuffer& buffer, int index)
{
    TavinDevice* dev = openDevice();
    GRV4VideoTrack* track = dev && index >= 0 && index < 4 ? dev->vidPlaytrk[index] : nullptr;
    if (!track) {
        daxLogOutput(DaxLogError, kMainthreadPlaybackSource, __LINE__, "No video playback %d track\n", index);
        return false;
    }
    GRV4VideoTrackTransfer transfer(buffer.buffer(), unsigned(buffer.size()));
    if (track->Transfer(transfer) <= 0)
        return false;
    _lastBufferNumber = int(transfer.bufferNumber);
    return true;
}

// Gives the right frame only while its slot has not been reused: once a newer number lands on the
// same slot, the newer metadata is returned. A negative number gives an empty hash.
DaxMetadataHash MainThread::slotMetadata(int bufferNumber) const
{
    return bufferNumber >= 0 ? _frameMetadata[slotOf(bufferNumber)].get() : DaxMetadataHash();
}

DaxMetadataHash MainThread::currentFrameMetadata() const
{
    TavinDevice* dev = openDevice();
    if (!dev)
        return DaxMetadataHash();
    return slotMetadata(dev->currentTrackBufferNumber(false));
}

// With an audio thread the flush is completed later by childThreadFlushed(); without one it
// completes here in the same call. A second request during the wait is ignored, since the one
// under way still ends with flushed().
void MainThread::deviceFlush()
{
    if (_pendingFlushes != 0) {
        daxLogOutput(DaxLogWarning, kMainthreadPlaybackSource, __LINE__, "Still flushing %d threads\n",
            _pendingFlushes);
        return;
    }
    daxLogOutput(DaxLogInfo, kMainthreadPlaybackSource, __LINE__, "Flush Started\n");
    _pendingFlushes = 0;
    if (_audioThread) {
        daxLogOutput(DaxLogInfo, kMainthreadPlaybackSource, __LINE__, "Flush sent to audio thread\n");
        _audioThread->flush();
        ++_pendingFlushes;
    }
    if (_pendingFlushes == 0)
        finishFlush();
}

// A reply that was not waited for is logged but still runs finishFlush(), as the count is 0, and
// so emits flushed().
void MainThread::childThreadFlushed(DaxMetadataHash)
{
    if (_pendingFlushes == 0)
        daxLogOutput(
            DaxLogError, kMainthreadPlaybackSource, __LINE__, "Caught child flushed w/ no flush wait\n");
    else
        --_pendingFlushes;
    if (_pendingFlushes == 0)
        finishFlush();
}

void MainThread::finishFlush()
{
    TavinDevice* dev = openDevice();
    DaxMetadataHash metadata;
    if (dev) {
        GRV4SequencerStatus status;
        // Only a running sequencer is flushed. In the moving states it is stopped first, and
        // clearing _hardwareStarted lets deviceHousekeeping() start it once more than 4 frames
        // wait again; in other states, such as Still, it is flushed without being stopped.
        if (dev->seq && dev->seq->GetStatus(status) > 0 && status.state == kSequencerRunning) {
            const int state = _transportState.value();
            if (state == DaxIdPlay || state == DaxIdFastFwd || state == DaxIdRewind) {
                dev->seq->Stop();
                dev->seq->Flush();
                _hardwareStarted = false;
                QThread::msleep(kFlushSettleMs);
            } else {
                dev->seq->Flush();
            }
        }
        const int bufferNumber = dev->currentTrackBufferNumber(true);
        metadata = slotMetadata(bufferNumber);
        daxLogOutput(DaxLogInfo, kMainthreadPlaybackSource, __LINE__, "Flush bnum/fnum %d/%d\n", bufferNumber,
            metadata.valueFor(DaxId(DaxIdFrameNumber)).toInt());
        // Key frames still listed are forgotten without playedKeyFrame(). The drop count is then
        // read afresh as the new baseline: if it is 7 after the flush, a housekeeping pass that
        // still reads 7 reports nothing.
        _inFlight.clear();
        if (dev->seq && dev->seq->GetStatus(status) > 0)
            _lastDropped = int(status.dropped);
    }
    // Always answered: the frame thread and the engine wait for it before anything moves again.
    emit flushed(metadata);
}
