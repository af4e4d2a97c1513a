// Device main thread: captured frames from the board into the queue, and the transfer dispatcher.
#include "mainthread.h"

#include "audiothread.h"
#include "mainthreadstats.h"
#include "metadatagenerator.h"
#include "tavindevice.h"

#include "daximage.h"
#include "daxlog.h"
#include "daxlogstream.h"
#include "daxtimecodepacked.h"

#include <QtEndian>

namespace {

constexpr const char* kMainthreadCaptureSource = "mainthread_capture";
constexpr quint64 kAlignment = 4096;
// Frames transferred after each switch of the encoder that are still its warm-up.
constexpr int kEncoderWarmUp = 8;
// A ProRes frame starts with its size and its four-byte type: nothing shorter is a frame.
constexpr unsigned kProResHeaderBytes = 8;

bool isReady(int status)
{
    // A negative status counts as not ready, just like 0, so the frame is simply asked for again
    // later.
    return status > 0;
}

// Stands for "no picture". The ProRes transfer returns it with true when a frame has nothing to
// keep, and with false when the transfer went wrong.
DaxBuffer emptyBuffer()
{
    return DaxBuffer(0, kAlignment);
}

// Decides whether the timecode generator runs for this frame. While recording a frame without a
// picture, DaxIdTCG gives false but DaxIdLTC1 gives true; time of day runs even when nothing is
// recorded.
bool generatorRuns(const DaxId& source, bool record, bool hasPicture)
{
    switch (source.value()) {
    case DaxIdTCG:
        return record && hasPicture;
    case DaxIdTimeOfDay:
        return true;
    case DaxIdLTC1:
    case DaxIdRP188:
    case DaxIdRP188_LTC1:
    case DaxIdRP188_VITC1:
        return record;
    default:
        return false;
    }
}

} // namespace

bool MainThread::deviceHasFrameAvailable()
{
    // In playback this is false without a look at the tracks, although trackHasFrameReady() can
    // answer for playback as well.
    return currentSetup().isInCapture() && trackHasFrameReady();
}

bool MainThread::inputVideoIsValid() const
{
    // Being valid is not enough: an input that changes to another valid format after the set-up no
    // longer matches and is treated like a lost one.
    return _inputState.isValid() && _inputState == _setupInputState;
}

bool MainThread::isTsgMode() const
{
    return currentSetup().videoInputSource() == DaxId(DaxIdSignalGen1);
}

// Asks each track in turn without waiting and gives up at the first that is not ready. A null
// track is skipped in the timecode and ancillary tests. Nothing is taken from a track here, so the
// call can be repeated freely.
bool MainThread::trackHasFrameReady()
{
    TavinDevice* dev = openDevice();
    if (!dev)
        return false;
    const bool capture = currentSetup().isInCapture();
    // The picture waits for its sound.
    if (capture && _audioThread && _audioThread->framesInQueue() == 0)
        return false;
    if (dev->timecodeWritetrk && !isReady(dev->timecodeWritetrk->FrameReady(0)))
        return false;
    if (dev->timecodeReadtrk && !isReady(dev->timecodeReadtrk->FrameReady(0)))
        return false;
    if (capture && dev->ancExtractortrk && !isReady(dev->ancExtractortrk->FrameReady(0)))
        return false;
    // A ProRes route without an encoder (4K above 30p) only feeds the outputs: it has no frames to hand
    // over, unless they carry raw frames to the peer.
    if (capture && dev->dataMode == 1 && !dev->proresEncodertrk && !dev->useRawConvert)
        return false;
    // Without its input the frame goes on at the pace of the timecode, without a picture.
    if (capture && !inputVideoIsValid() && !isTsgMode())
        return true;

    switch (dev->dataMode) {
    case 1:
        // The encoder track can be null here only with raw conversion on, since the test further
        // up has returned for the other case. The raw frame is then picked up by
        // trackTransferBuffer().
        if (capture)
            return !dev->proresEncodertrk || isReady(dev->proresEncodertrk->FrameReady(0));
        return dev->proresDecodertrk && isReady(dev->proresDecodertrk->FrameReady(0));
    case 3:
        // A missing track counts as ready in capture, which fits transferUncompressedCapture()
        // returning true for it. In playback a missing track is never ready.
        if (capture)
            return !dev->vidCapturetrk[0] || isReady(dev->vidCapturetrk[0]->FrameReady(0));
        return dev->vidPlaytrk[0] && isReady(dev->vidPlaytrk[0]->FrameReady(0));
    default:
        daxLogOutput(
            DaxLogWarning, kMainthreadCaptureSource, __LINE__, "Unsupported data mode: %d\n", dev->dataMode);
        return false;
    }
}

// Builds one captured frame from picture, sound, timecode and ancillary data, then updates the
// per-frame state. Code 22 means no open board and 16 a failed transfer; both return with the
// frame untouched. An audio error returns with the picture already attached but before the state
// updates.
DaxError MainThread::deviceRead(DaxFrame& frame)
{
    TavinDevice* dev = openDevice();
    if (!dev)
        return DaxError(22);
    DaxError result(0);
    if (_stats)
        _stats->read();

    DaxBuffer buffer = emptyBuffer();
    if (!trackTransferBuffer(buffer, 0))
        return DaxError(16);

    const bool record = _transportState == DaxId(DaxIdRecord);
    // Kept as the result instead of returned at once, so that sound, timecode, metadata and the
    // state updates still go ahead for a recorded frame without a picture.
    if (record && !buffer.isValid())
        result = DaxError(11);

    // The input is tested again because trackHasFrameReady() lets a frame through without a
    // picture when the input is lost. Whatever the transfer then delivered is not attached.
    if (buffer.isValid() && (inputVideoIsValid() || isTsgMode())) {
        DaxImage image;
        image.setDesc(dev->state.captureImageDesc());
        image.planes().append(buffer);
        frame.vids().append(image);
    }

    if (_audioThread) {
        // Read into a frame of its own, from which only the audio is taken over, so the picture
        // attached above stays as it is.
        DaxFrame sound;
        const DaxError audio = _audioThread->readFrame(sound);
        if (audio.isError())
            return audio;
        frame.auds() = sound.auds();
    }

    const DaxTimecode timecode = readTimecode();
    if (timecode.isValid())
        frame.meta().insert(DaxId(DaxIdTimecode), QVariant::fromValue(timecode));

    // Must come before updateRawState(), which looks up the camera's recording flag in the frame's
    // metadata.
    if (_metadataGenerator)
        _metadataGenerator->ParseAncillaryPackets(dev, frame);

    updateTimeCodeGeneratorState(
        generatorRuns(currentSetup().timecodeInputSource(), record, !frame.vids().isEmpty()));
    updateSuperOutTransportState();
    updateEncoderState();
    updateRawState(frame.meta().valueFor(DaxId(DaxIdC500IsRecording)).toBool(), record);
    return result;
}

bool MainThread::trackTransferBuffer(DaxBuffer& buffer, int index)
{
    TavinDevice* dev = openDevice();
    if (!dev)
        return false;
    const bool capture = currentSetup().isInCapture();

    GRV4VideoTrack* raw = dev->cvtCapturetrk[0];
    if (capture && dev->useRawConvert && raw && raw->FrameReady() != 0) {
        // No host buffer is given: the picture does not pass through this process's buffer, and
        // only its board address and sequence time go on by signal. A failed transfer is announced
        // too, with three zeros.
        GRV4VideoTrackTransfer transfer(nullptr, dev->rawBufferSize);
        if (raw->Transfer(transfer) > 0)
            emit hardwareDataAvailable(
                quint32(transfer.sequenceTime), transfer.boardAddress, dev->rawBufferSize);
        else
            emit hardwareDataAvailable(0, 0, 0);
        // Without an encoder the raw frame is all there is. Returning true with an empty buffer
        // avoids the missing-track error that the ProRes transfer would report.
        if (!dev->proresEncodertrk)
            return true;
    }

    switch (dev->dataMode) {
    case 1:
        return capture ? transferProResCapture(buffer) : transferProResPlayback(buffer);
    case 3:
        return capture ? transferUncompressedCapture(buffer, index)
                       : transferUncompressedPlayback(buffer, index);
    default:
        daxLogOutput(
            DaxLogError, kMainthreadCaptureSource, __LINE__, "Unsupported data mode: %d\n", dev->dataMode);
        return false;
    }
}

bool MainThread::transferProResCapture(DaxBuffer& buffer)
{
    TavinDevice* dev = openDevice();
    if (!dev || !dev->proresEncodertrk) {
        daxLogOutput(DaxLogError, kMainthreadCaptureSource, __LINE__, "Missing ProRes capture track\n");
        return false;
    }
    unsigned maxSize = 0;
    if (!dev->proresEncoder || dev->proresEncoder->GetMaxFrameSize(maxSize) <= 0) {
        daxLogOutput(DaxLogError, kMainthreadCaptureSource, __LINE__, "Failed to get max size\n");
        return false;
    }
    // Leaves 30 percent of headroom: a maximum of 1000000 bytes gives a buffer of 1300000.
    // Multiplying first keeps the precision, and the product fits 32 bits for sizes up to
    // 33038209.
    const unsigned capacity = maxSize * 130u / 100u;
    unsigned nextSize = 0;
    unsigned nextBuffer = 0;
    if (dev->proresEncodertrk->GetNextDataSize(nextSize, nextBuffer) <= 0) {
        daxLogOutput(DaxLogError, kMainthreadCaptureSource, __LINE__, "Failed to get next data size\n");
        return false;
    }

    buffer = DaxBuffer(capacity, kAlignment);
    GRV4FrameTrackBuffer transfer(buffer.buffer(), unsigned(buffer.capacity()), 0);
    // Done even when the frame will be dropped, so that it is taken off the track. The status is
    // tested only after the recording and warm-up checks, so a failure during either of those is
    // not reported.
    const int status = dev->proresEncodertrk->Transfer(transfer);

    // The encoder follows the transport state only after this frame's transfer: the frame read as a stop
    // arrives was coded while recording, and would start the next take with a picture from before it.
    if (!dev->isEncoderEnabled() || _transportState != DaxId(DaxIdRecord)) {
        buffer = emptyBuffer();
        return true;
    }
    // Counts only frames that got past the recording test. Starting from 0, the first 8 are
    // dropped and the ninth, where the count becomes 9, is the first one kept.
    if (++_encoderFrameCount <= kEncoderWarmUp) {
        buffer = emptyBuffer();
        return true;
    }
    const auto address = quint64(reinterpret_cast<quintptr>(buffer.buffer()));
    if (status <= 0) {
        DaxLogStream(kMainthreadCaptureSource, __LINE__, DaxLogError, DaxLog::defaultLog())
            << QStringLiteral("%1: Transfer failed with %2. Buffer %3, Transfer Size %4, Buffer Size %5")
                   .arg(readTimecode().toString())
                   .arg(status)
                   .arg(address)
                   .arg(transfer.transferSize)
                   .arg(buffer.capacity());
        buffer = emptyBuffer();
        return false;
    }
    // The transfer itself succeeded, so this is a frame without a picture and not a failed read:
    // true is returned and deviceRead() carries on.
    if (transfer.transferSize == 0) {
        DaxLogStream(kMainthreadCaptureSource, __LINE__, DaxLogError, DaxLog::defaultLog())
            << QStringLiteral("%1: Encoder has no data. Buffer %2, Transfer Size %3, Buffer Size %4")
                   .arg(readTimecode().toString())
                   .arg(address)
                   .arg(transfer.transferSize)
                   .arg(buffer.capacity());
        buffer = emptyBuffer();
        return true;
    }
    // Tested before the buffer is read or its size is set, since a length beyond the capacity
    // cannot describe what the buffer holds.
    if (transfer.transferSize > buffer.capacity()) {
        daxLogOutput(DaxLogError, kMainthreadCaptureSource, __LINE__,
            "Transfer size (%u) is larger than buffer capacity (%u)\n", transfer.transferSize,
            unsigned(buffer.capacity()));
        buffer = emptyBuffer();
        return false;
    }
    // The size header is only read from a transfer long enough to hold it.
    if (transfer.transferSize < kProResHeaderBytes) {
        daxLogOutput(DaxLogError, kMainthreadCaptureSource, __LINE__,
            "Transfer size (%u) is too small for a frame\n", transfer.transferSize);
        buffer = emptyBuffer();
        return false;
    }
    // The size is stored with its highest byte first: 00 01 86 A0 means 100000, and the transfer
    // must then be exactly 100000 bytes long. A mismatch drops the frame.
    const quint32 frameSize = qFromBigEndian<quint32>(buffer.buffer());
    if (frameSize != transfer.transferSize) {
        daxLogOutput(DaxLogError, kMainthreadCaptureSource, __LINE__,
            "Transfered %u bytes, but frame says it is %u bytes\n", transfer.transferSize, frameSize);
        buffer = emptyBuffer();
        return false;
    }
    // Reached only after every length check; until here the buffer has its capacity but no size
    // set from the transfer.
    buffer.setSize(transfer.transferSize);
    return true;
}

bool MainThread::transferUncompressedCapture(DaxBuffer& buffer, int index)
{
    TavinDevice* dev = openDevice();
    // The index is checked before the array is accessed. An index outside 0 to 3 ends up like a
    // missing track: logged, with the buffer left as it came.
    GRV4VideoTrack* track = dev && index >= 0 && index < 4 ? dev->vidCapturetrk[index] : nullptr;
    if (!track) {
        daxLogOutput(DaxLogError, kMainthreadCaptureSource, __LINE__, "No video capture %d track\n", index);
        return true;
    }
    buffer = DaxBuffer(dev->frameBufferFrameSize, kAlignment);
    GRV4VideoTrackTransfer transfer(buffer.buffer(), unsigned(buffer.capacity()));
    const int status = track->Transfer(transfer);
    ++_encoderFrameCount;
    if (status > 0) {
        // Uncompressed frames have a fixed size, so the whole buffer counts as filled and there is
        // no header to compare with.
        buffer.setSize(buffer.capacity());
        return true;
    }
    daxLogOutput(DaxLogError, kMainthreadCaptureSource, __LINE__, "Transfer failed with %d\n", status);
    buffer = emptyBuffer();
    return false;
}

DaxTimecode MainThread::readTimecode()
{
    TavinDevice* dev = openDevice();
    if (!dev || !dev->timecodeReadtrk)
        return DaxTimecode();
    GRV4TimeCodeReadTrackData data;
    // An unreadable timecode comes back as a default value, the same as a missing track.
    // deviceRead() inserts only a valid one, so the frame then goes on without a timecode entry
    // from here.
    if (dev->timecodeReadtrk->Read(data) <= 0)
        return DaxTimecode();
    // The two packed words do not carry the frame rate, so it is taken from the format the board
    // is capturing.
    const int fps = dev->state.captureImageDesc().frameRate().timecodeRate();
    return DaxTimecode(DaxTimecodePacked(DaxTimecodePacked::Type2, data.timecode1, data.timecode2, fps));
}
