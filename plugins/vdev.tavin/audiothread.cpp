/*
 * Moves sound between frames and the board's audio tracks through one internal buffer that holds
 * 16-channel S32LE samples. Capture fills the buffer from the track and repacks it into the format
 * of the current setup; playback repacks a frame's first audio block into it, or generates silence
 * or a tone, and then transfers it to the track. _sampleCount says how much of the buffer is
 * filled and links these steps, so each read or write resets it first. Playback also carries a
 * running drift between samples supplied and samples the track asked for, and corrects it before
 * the transfer.
 */
#include "audiothread.h"

#include "tavindevice.h"

#include "audiorepack.h"
#include "dax.h"
#include "daxlog.h"
#include "daxlogstream.h"
#include "grv4sequencer.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kChannels = tavinaudio::kHardwareChannels;
constexpr int kFrameBytes = tavinaudio::kHardwareFrameBytes;
// In samples per channel. The comparison is strict: a drift of 50 either way is tolerated, 51 is
// corrected.
constexpr int kDriftLimit = 50;

// Silence of an audio block in its own format: zero, or the mid value of offset-binary formats.
void fillSilence(DaxAudio& audio)
{
    DaxBuffer& buffer = audio.buffer();
    auto* bytes = static_cast<unsigned char*>(buffer.buffer());
    if (!bytes)
        return;
    const quint64 size = audio.requiredBufferBytes();
    // Zero is already silence for signed samples, so only the offset-binary formats need the
    // second pass below.
    std::memset(bytes, 0, size);
    const tavinaudio::PcmFormatInfo info = tavinaudio::pcmFormatInfo(audio.desc().dataType().value());
    // A sample size of 0 has to leave here, as the loop below would never advance.
    if (!info.isUnsigned || info.bytes == 0)
        return;
    // Only the most significant byte is set. For U24LE that is bytes 2, 5, 8 and so on, for U24BE
    // bytes 0, 3, 6; either way a sample reads 0x800000.
    const int topByte = info.bigEndian ? 0 : info.bytes - 1;
    for (quint64 at = quint64(topByte); at < size; at += quint64(info.bytes))
        bytes[at] = 0x80;
}

} // namespace

// One full period in 48 steps, which is 1 kHz at 48000 samples per second. The peak is 2^30, half
// of full scale, reached at TONE(12).
const qint32 AudioThread::tone_1KHz[tone_1KHz_size] = {
#define TONE(i) qint32(1073741824.0f * sinf(2.0f * 3.14159265358979f * float(i) / 48.0f))
    TONE(0),
    TONE(1),
    TONE(2),
    TONE(3),
    TONE(4),
    TONE(5),
    TONE(6),
    TONE(7),
    TONE(8),
    TONE(9),
    TONE(10),
    TONE(11),
    TONE(12),
    TONE(13),
    TONE(14),
    TONE(15),
    TONE(16),
    TONE(17),
    TONE(18),
    TONE(19),
    TONE(20),
    TONE(21),
    TONE(22),
    TONE(23),
    TONE(24),
    TONE(25),
    TONE(26),
    TONE(27),
    TONE(28),
    TONE(29),
    TONE(30),
    TONE(31),
    TONE(32),
    TONE(33),
    TONE(34),
    TONE(35),
    TONE(36),
    TONE(37),
    TONE(38),
    TONE(39),
    TONE(40),
    TONE(41),
    TONE(42),
    TONE(43),
    TONE(44),
    TONE(45),
    TONE(46),
    TONE(47),
#undef TONE
};

AudioThread::AudioThread(TavinDevice* device)
    : _device(device)
    , _buffer(kBufferBytes, 4096)
{
    // An invalid buffer is only logged here; deviceRead and deviceWrite test for it again and
    // return Invalid.
    if (_buffer.isValid())
        _buffer.setSize(_buffer.capacity());
    else
        daxLogOutput(DaxLogError, "audiothread", __LINE__, "Internal audio buffer is not valid!\n");
    openRawFile();
}

AudioThread::~AudioThread() = default;

// Optional dump of the audio, switched on by an environment variable. In mode 0 the data is
// written as it arrived, before conversion: board samples on capture, the frame's block on
// playback. Other modes write the converted result.
void AudioThread::openRawFile()
{
    const QString prefix = qEnvironmentVariable("DAX_TAVIN_AUDIO_RAW_FILE");
    bool ok = false;
    const int mode = qEnvironmentVariable("DAX_TAVIN_AUDIO_RAW_FILE_MODE").toInt(&ok, 10);
    // An unset or non-numeric mode counts as 0.
    _rawFileMode = ok ? mode : 0;
    if (prefix.isEmpty())
        return;
    QString name = prefix;
    // Takes the first free name from prefix.0.raw to prefix.999.raw. If they all exist, name stays
    // the bare prefix, and opening it truncates a file already there.
    for (int n = 0; n < 1000; ++n) {
        const QString candidate = QStringLiteral("%1.%2.raw").arg(prefix).arg(n);
        if (!QFile::exists(candidate)) {
            name = candidate;
            break;
        }
    }
    _rawFile.setFileName(name);
    // After a failure the file is not writable, which is what the read and write paths test, so
    // audio goes on without the dump.
    if (!_rawFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        DaxLogStream("audiothread", __LINE__, DaxLogError, DaxLog::defaultLog())
            << QStringLiteral("Failed to open raw file '%1'").arg(name);
        return;
    }
    DaxLogStream("audiothread", __LINE__, DaxLogWarning, DaxLog::defaultLog())
        << QStringLiteral("Opened raw file: %1, Mode %2").arg(name).arg(_rawFileMode);
}

void AudioThread::deviceStartup()
{
    daxLogOutput(DaxLogInfo, "audiothread", __LINE__, "Audio Thread Started\n");
    Dax::setCurrentThreadName(QStringLiteral("AudioThread"));
    Dax::setCurrentThreadPriority(true, -1);
}

void AudioThread::deviceCleanup()
{
    if (_rawFile.isOpen())
        _rawFile.close();
    daxLogOutput(DaxLogInfo, "audiothread", __LINE__, "Audio Thread Ended\n");
}

bool AudioThread::deviceCanAcceptFrame()
{
    // A missing track counts as not ready.
    return _device->audPlaytrk && _device->audPlaytrk->FrameReady(0) >= 1;
}

bool AudioThread::deviceHasFrameAvailable()
{
    return _device->audCapturetrk && _device->audCapturetrk->FrameReady(0) >= 1;
}

DaxError AudioThread::deviceRead(DaxFrame& frame)
{
    GRV4AudioTrack* track = _device->audCapturetrk;
    if (!track) {
        daxLogOutput(DaxLogError, "audiothread", __LINE__, "Missing audio capture track\n");
        return DaxError(DaxError::Invalid);
    }
    if (!track->IsEnabled()) {
        daxLogOutput(DaxLogError, "audiothread", __LINE__, "audio capture track disabled\n");
        return DaxError(DaxError::Invalid);
    }
    if (!_buffer.isValid())
        return DaxError(DaxError::Invalid);

    // Cleared before the transfer, so a failed read does not leave the previous count behind.
    _sampleCount = 0;
    GRV4AudioTrackTransfer transfer(_buffer.buffer(), kBufferBytes, kBufferBytes);
    const int status = track->Transfer(transfer);
    if (status < 1) {
        DaxLogStream("audiothread", __LINE__, DaxLogError, DaxLog::defaultLog())
            << QStringLiteral("Failed to transfer from device.  Error %1").arg(status);
        return DaxError(DaxError::Invalid);
    }
    // Bounds the reported size by the buffer, because the count derived from it decides how far
    // the repack and the raw dump read.
    const unsigned moved = std::min<unsigned>(transfer.bytesTransferred, kBufferBytes);
    // Rounds down to whole 64-byte frames: 6400 and 6410 bytes both give 100 samples.
    _sampleCount = int(moved / kFrameBytes);

    if (_device->useRawConvert && _device->cvtCapturetrk[0])
        emit AudioDataReadyForDMA(quint32(transfer.sequenceTime), transfer.segment1Address,
            transfer.segment1Size, transfer.segment2Address, transfer.segment2Size);

    // If its buffer could not be allocated, the appended block is an invalid one and the read
    // still returns Ok; the dump below therefore tests isValid first.
    frame.auds().append(repackFromInternalBuffer());

    if (_rawFile.isWritable()) {
        if (_rawFileMode == 0) {
            _rawFile.write(static_cast<const char*>(_buffer.buffer()), moved);
        } else {
            const DaxAudio& first = frame.auds().first();
            if (first.isValid())
                _rawFile.write(
                    static_cast<const char*>(first.buffer().buffer()), qint64(first.buffer().size()));
        }
    }
    return DaxError(DaxError::Ok);
}

DaxAudio AudioThread::repackFromInternalBuffer() const
{
    const DaxAudioDesc desc = currentSetup().audioDesc();
    DaxAudio audio;
    audio.setDesc(desc);
    // initBuffer takes no arguments, so the format and the sample count have to be set before it.
    audio.setSamples(_sampleCount);
    if (!audio.initBuffer()) {
        DaxLogStream("audiothread", __LINE__, DaxLogError, DaxLog::defaultLog())
            << QStringLiteral("Failed to created buffer for %1, %2 samples")
                   .arg(desc.toString())
                   .arg(_sampleCount);
        return DaxAudio();
    }
    // In silence mode the captured samples are ignored, but the block keeps their length.
    if (currentSetup().audioSignalGenMode() == DaxId(DaxIdSilence)) {
        fillSilence(audio);
        return audio;
    }
    // The source side is the board's layout, so this succeeds for 1 to 16 channels of an integer
    // format. For 2 channels of S16LE, each 64-byte frame becomes 4 bytes.
    if (!audioRepack(kChannels, desc.chans(), tavinaudio::kHardwareFormat, desc.dataType().value(),
            _buffer.buffer(), audio.buffer().buffer(), _sampleCount)) {
        // Silence of the right length keeps picture and sound in step.
        DaxLogStream("audiothread", __LINE__, DaxLogError, DaxLog::defaultLog())
            << QStringLiteral("Convert %1 samples to %2 failed").arg(_sampleCount).arg(desc.toString());
        fillSilence(audio);
    }
    return audio;
}

DaxError AudioThread::deviceWrite(const DaxFrame& frame)
{
    GRV4AudioTrack* track = _device->audPlaytrk;
    if (!track || !_buffer.isValid())
        return DaxError(DaxError::Invalid);

    // A frame without audio gives an invalid block, which repackToInternalBuffer rejects, so it
    // ends up as silence.
    const DaxAudio block = frame.auds().isEmpty() ? DaxAudio() : frame.auds().first();
    _sampleCount = 0;
    int needed = 0;
    // If the track cannot tell its need, it counts as 0, and the whole length of a converted block
    // then goes into the drift.
    if (track->GetFrameSampleCount(needed) < 1)
        needed = 0;
    needed = std::clamp(needed, 0, kMaxSamples);

    bool mute = frame.meta().valueFor(DaxId(DaxIdMuteAudio)).toBool();
    const bool tone = frame.meta().valueFor(DaxId(DaxIdToneAudio)).toBool();
    // Mute wins over tone, and the block is converted only when neither is set. A failed
    // conversion leaves _sampleCount at 0, so the silence generated below starts at the beginning
    // of the buffer.
    if (!mute && !tone && !repackToInternalBuffer(block))
        mute = true;
    if (mute)
        generate(needed, GenerateSilence);
    else if (tone)
        generate(needed, GenerateTone);

    // If the track needs 1600 samples and blocks bring 1602, the drift grows by 2 a frame and
    // passes the limit at 52, on the 26th frame. Generated silence and tone match the need and add
    // nothing.
    _sampleDrift += _sampleCount - needed;
    correctDrift(frame.meta().valueFor(DaxId(DaxIdEndOfStream)).toBool());

    // Reached when there was nothing to play or the correction dropped it all; no empty transfer
    // is started.
    if (_sampleCount == 0)
        return DaxError(DaxError::Ok);
    const unsigned bytes = unsigned(_sampleCount) * kFrameBytes;
    if (_rawFile.isWritable()) {
        if (_rawFileMode == 0) {
            if (block.isValid())
                _rawFile.write(
                    static_cast<const char*>(block.buffer().buffer()), qint64(block.buffer().size()));
        } else {
            _rawFile.write(static_cast<const char*>(_buffer.buffer()), bytes);
        }
    }
    GRV4AudioTrackTransfer transfer(_buffer.buffer(), bytes, bytes);
    const int status = track->Transfer(transfer);
    if (status >= 1)
        return DaxError(DaxError::Ok);
    daxLogOutput(
        DaxLogError, "audiothread", __LINE__, "Error %d: Failed to transfer %u audio bytes\n", status, bytes);
    return DaxError(DaxError::Invalid);
}

void AudioThread::correctDrift(bool endOfStream)
{
    // Small drifts are left alone so that blocks of varying length can even out; at the end of the
    // stream any remainder is settled.
    if (!((_sampleDrift != 0 && endOfStream) || _sampleDrift > kDriftLimit || _sampleDrift < -kDriftLimit))
        return;
    if (_sampleDrift > 0) {
        int dropped = 0;
        // Drops at most what is in the buffer. With 30 samples and a drift of 70, all 30 go and 40
        // stay for a later frame.
        if (_sampleCount < _sampleDrift) {
            dropped = _sampleCount;
            _sampleDrift -= _sampleCount;
            _sampleCount = 0;
        } else {
            dropped = _sampleDrift;
            // Samples are dropped from the end of the buffer just by shortening the count: 1602
            // with a drift of 52 leaves 1550.
            _sampleCount -= _sampleDrift;
            _sampleDrift = 0;
        }
        daxLogOutput(DaxLogWarning, "audiothread", __LINE__,
            "Corrected Audio: Dropped %d samples for %d in buffer\n", dropped, _sampleCount);
    } else {
        // Silence is appended after the block. generate may add less than asked when the buffer is
        // nearly full, so only the amount really added is taken off the drift.
        const int added = generate(-_sampleDrift, GenerateSilence);
        _sampleDrift += added;
        daxLogOutput(DaxLogWarning, "audiothread", __LINE__,
            "Corrected Audio: Added %d samples of silence for %d in buffer\n", added, _sampleCount);
    }
}

bool AudioThread::repackToInternalBuffer(const DaxAudio& audio)
{
    if (!audio.isValid())
        return false;
    // audioRepack is not told the size of the target, so the length has to be checked before it
    // writes into _buffer.
    if (audio.samples() > kMaxSamples) {
        daxLogOutput(DaxLogError, "audiothread", __LINE__,
            "Audio buffer has more samples (%d) than supported (%d)\n", audio.samples(), kMaxSamples);
        return false;
    }
    const DaxAudioDesc desc = audio.desc();
    // The source size is tested first for the same reason: the converter gets only a pointer and a
    // sample count.
    if (audio.buffer().size() < audio.requiredBufferBytes()
        || !audioRepack(desc.chans(), kChannels, desc.dataType().value(), tavinaudio::kHardwareFormat,
            audio.buffer().buffer(), _buffer.buffer(), audio.samples())) {
        DaxLogStream("audiothread", __LINE__, DaxLogError, DaxLog::defaultLog())
            << QStringLiteral("Convert %1 samples of %2 failed").arg(audio.samples()).arg(desc.toString());
        return false;
    }
    // Set only after success, as deviceWrite relies on a count of 0 after a failure.
    _sampleCount = audio.samples();
    return true;
}

int AudioThread::generate(int count, GenerateType type)
{
    // A request larger than the whole buffer is refused outright, while one that merely exceeds
    // the remaining room is cut: with room for 10, asking for 40 adds 10.
    if (count > kMaxSamples) {
        daxLogOutput(DaxLogError, "audiothread", __LINE__,
            "Can't generated %d samples of silence, buffer is only %d samples deep\n", count, kMaxSamples);
        return 0;
    }
    count = std::max(0, std::min(count, kMaxSamples - _sampleCount));
    // Writes behind the samples already there, so silence can follow a converted block.
    signed char* at = static_cast<signed char*>(_buffer.buffer()) + _sampleCount * kFrameBytes;
    if (type == GenerateTone)
        genTone(at, count);
    else
        genSilence(at, count);
    _sampleCount += count;
    return count;
}

void AudioThread::genSilence(signed char* dst, int count)
{
    std::memset(dst, 0, size_t(count) * kFrameBytes);
}

// _tonePhase is kept between calls, so the sine continues without a jump from one frame to the
// next.
void AudioThread::genTone(signed char* dst, int count)
{
    for (int i = 0; i < count; ++i) {
        const qint32 value = tone_1KHz[_tonePhase];
        // The same value goes to all 16 channels, stored little-endian whatever the processor, as
        // the board's layout requires.
        for (int c = 0; c < kChannels; ++c)
            qToLittleEndian(value, dst + (i * kChannels + c) * 4);
        _tonePhase = (_tonePhase + 1) % tone_1KHz_size;
    }
}

// Only reports the flush, with empty metadata; the sample drift and tone phase carry over.
void AudioThread::deviceFlush()
{
    emit flushed(DaxMetadataHash());
}

void AudioThread::deviceHousekeeping() { }
