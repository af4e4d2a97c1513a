// Opening a movie for playback and reading its frames.
#include "codecmap.h"
#include "engine.h"
#include "engine_p.h"

#include "daxtimecode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace stm_movie {

namespace {

constexpr char kReadLogSource[] = "engine_read";

// The frame digit of a 24-frame timecode as a frame digit of a 30-frame timecode.
constexpr unsigned char s720VFRToTimecodeLookup[30] = {
    0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 0, 0, 0, 0, 0, 0};

// The stored frame that serves output frame n.
int storedFrame(int n, int cadence)
{
    // Cadence 1 shows each stored frame twice. Cadence 2 makes five output frames from two stored
    // ones, the first shown twice and the second three times: outputs 5 and 6 use stored frame 2,
    // outputs 7, 8 and 9 use frame 3.
    switch (cadence) {
    case 1:
        return n / 2;
    case 2:
        return 2 * (n / 5) + (n % 5 < 2 ? 0 : 1);
    default:
        return n;
    }
}

// Whether the frames' sample counts alternate (1601 and 1602 at 29.97): a movie's sound then ends where the
// cadence of its recording ends, which may be one sample frame before the reader's cadence.
bool hasSampleCadence(const DaxAudioDesc& desc)
{
    const DaxRational sr = desc.sampleRate();
    const DaxVideoRate fr = desc.frameRate();
    // Samples per frame are num / den, and a remainder means that the counts must vary. 48000 Hz
    // at 30000/1001 gives 48048000 / 30000 = 1601.6, so they do; at 25 frames per second it is
    // exactly 1920.
    const qint64 num = qint64(sr.numerator()) * fr.denominator();
    const qint64 den = qint64(sr.denominator()) * fr.numerator();
    return den != 0 && num % den != 0;
}

// The timecode label count of frame n from the start's, within the day (a clip may run past midnight).
int timecodeLabel(int start, int n, int rate, bool dropFrame)
{
    // Drop-frame counting skips 2 labels a minute at rate 30 and 4 at rate 60, except in each
    // tenth minute, so ten minutes lose 9 times that number. A day has 144 such stretches: (18000
    // - 18) * 144 = 2589408 labels at rate 30.
    const int drop = dropFrame && (rate == 30 || rate == 60) ? rate / 15 : 0;
    const qint64 day = drop ? (qint64(rate) * 600 - 9 * drop) * 144 : qint64(rate) * 86400;
    // Added in 64 bits before wrapping: at rate 30 drop-frame, start 2589400 and frame 10 give
    // label 2.
    return int((qint64(start) + n) % day);
}

} // namespace

// The steps build on each other: the 720-line conversion changes the rate and frame count, the
// picture description takes them over, and the sound blocks and the timecode are then derived from
// that description's rate.
DaxError Engine::openForRead(const QString& path, DaxStreamInfo& info)
{
    if (!_streaming.OpenForReading(path.toStdString())) {
        logLine(kReadLogSource, __LINE__, DaxLogError)
            << QStringLiteral("Failed to open %1 for read").arg(path);
        return DaxError::Invalid;
    }
    _videoTracks = _streaming.GetNumberOfVideoTracks();
    _audioTracks = _streaming.GetNumberOfAudioTracks();
    _timecodeTracks = _streaming.GetNumberOfTimecodeTracks();
    // A movie without sound is accepted, one without pictures is not.
    if (_videoTracks == 0) {
        logLine(kReadLogSource, __LINE__, DaxLogError)
            << QStringLiteral("%1: File contains no video tracks").arg(path);
        return DaxError::Invalid;
    }
    // Must come before any per-track work, because _audio and the arrays in readAudio have just
    // kMaxAudioTracks slots.
    if (_audioTracks > kMaxAudioTracks) {
        logLine(kReadLogSource, __LINE__, DaxLogError)
            << QStringLiteral("%1: %2 audio tracks, at most %3 are supported")
                   .arg(path)
                   .arg(_audioTracks)
                   .arg(kMaxAudioTracks);
        return DaxError::Invalid;
    }

    _streaming.GetConfiguration(_videoConfig);
    _readCadence = 0;
    int baseTimecodeRate = 0;
    // Standard 720-line rates up to 30 play at 50, 59.94 or 60 frames per second.
    const double rate = _videoConfig.frameRate;
    // Counted in 64 bits: a 720-line movie plays up to two and a half frames for each stored one.
    qint64 frames = _videoConfig.frameCount;
    // Only heights of exactly 720 at a standard rate are converted; rates above 30 fall through
    // all the branches and keep cadence 0, where output and stored frames are the same.
    if (_videoConfig.height == 720 && DaxVideoRate::findStdRate(rate) != DaxVideoRate::None) {
        if (rate <= 24.0) {
            _videoConfig.timeScale = 60000;
            _videoConfig.frameDuration = rate == 24.0 ? 1000 : 1001;
            // Multiplying before dividing keeps the odd case right: 5 stored frames give 12
            // outputs, and the last of these, number 11, maps to stored frame 4.
            frames = frames * 5 / 2;
            _readCadence = 2;
            baseTimecodeRate = 24;
        } else if (rate == 25.0) {
            _videoConfig.timeScale = 50000;
            _videoConfig.frameDuration = 1000;
            frames *= 2;
            _readCadence = 1;
            baseTimecodeRate = 25;
        } else if (rate <= 30.0) {
            _videoConfig.timeScale = 60000;
            _videoConfig.frameDuration = rate == 30.0 ? 1000 : 1001;
            frames *= 2;
            _readCadence = 1;
            baseTimecodeRate = 30;
        }
    }
    // The stream length is an int and read() takes an int frame number, so a larger count could
    // not be addressed.
    if (frames > INT_MAX) {
        logLine(kReadLogSource, __LINE__, DaxLogError)
            << QStringLiteral("%1: %2 frames, more than a stream can play").arg(path).arg(frames);
        return DaxError::Invalid;
    }
    // From here on frameCount counts output frames, which is what read() checks its frame number
    // against; storedFrame leads back to the frames in the movie.
    _videoConfig.frameCount = unsigned(frames);

    _imageDesc.setSize(_videoConfig.width, _videoConfig.height);
    _imageDesc.setAspectRatio(_videoConfig.width, _videoConfig.height);
    _imageDesc.setFrameRate(int(_videoConfig.timeScale), int(_videoConfig.frameDuration));
    if (_videoConfig.fieldDominance == 0) {
        _imageDesc.setScanMode(DaxImageDesc::Progressive);
        _imageDesc.setFieldDominance(DaxImageDesc::NoDominance);
    } else {
        // Truncated, so 23.976 becomes 23 and is matched along with 24. Two-field pictures at
        // these rates are described as segmented progressive, at others as interlaced.
        const int whole = int(_imageDesc.frameRate().toDouble());
        _imageDesc.setScanMode(
            whole == 23 || whole == 24 ? DaxImageDesc::ProgressiveSegmented : DaxImageDesc::Interlaced);
        _imageDesc.setFieldDominance(
            _videoConfig.fieldDominance == 2 ? DaxImageDesc::FieldOrder2 : DaxImageDesc::FieldOrder1);
    }
    // A codec missing from the table gives the invalid id here and does not make the open fail.
    _imageDesc.setDataType(fourccToId(_videoConfig.codecType));
    info.vids() += _imageDesc;
    info.setOffset(0);
    info.setLength(int(_videoConfig.frameCount));

    if (_audioTracks != 0) {
        _streaming.GetConfiguration(_audioConfig);
        int type = fourccToId(_audioConfig.sampleType).value();
        // The sample code alone may name the big-endian form: twos maps to S16BE, and with the
        // little-endian flag set it becomes S16LE. An id that has no entry as a big-endian twin
        // keeps its type and is logged.
        if (_audioConfig.littleEndian != 0) {
            if (const int twin = littleEndianTwin(type))
                type = twin;
            else
                logLine(kReadLogSource, __LINE__, DaxLogWarning)
                    << QStringLiteral("Unhandled %1").arg(DaxId(type).name());
        }
        _audioDesc.setDataType(DaxId(type));
        // Takes the converted rate, so that sound is cut into blocks for output frames, not stored
        // ones.
        _audioDesc.setFrameRate(_imageDesc.frameRate());
        _audioDesc.setSampleRate(DaxRational(_audioConfig.sampleRate, 1));
        // Two tracks of two channels make a four-channel stream; readAudio interleaves the tracks
        // into it.
        _audioDesc.setChans(_audioTracks * _audioConfig.channelsPerTrack);
        // A remaining disagreement about byte order is only reported; the type chosen above stays
        // in use.
        if (_audioDesc.isLittleEndian() != (_audioConfig.littleEndian != 0)) {
            daxLogOutput(DaxLogWarning, kReadLogSource, __LINE__,
                "FourCC %s implies %s endian, but config reports %s endian\n",
                qPrintable(fourccToString(_audioConfig.sampleType)),
                _audioDesc.isLittleEndian() ? "Little" : "Big", _audioConfig.littleEndian ? "Little" : "Big");
        }

        // A frame's block must fit the track buffers: at most ceil(rate / fps) sample frames.
        const DaxVideoRate fps = _imageDesc.frameRate();
        if (fps.numerator() > 0 && fps.denominator() > 0) {
            // For 48000 Hz at 60000/1001 this is 800.8, rounded up to 801, far below the limit.
            // Very low frame rates are what exceed it: at 48000 Hz a block passes 24000 samples
            // below 2 frames per second.
            const double longest
                = std::ceil(double(_audioConfig.sampleRate) * fps.denominator() / fps.numerator());
            if (longest > kTrackBufferSamples) {
                logLine(kReadLogSource, __LINE__, DaxLogError)
                    << QStringLiteral("%1: sound blocks of up to %2 samples exceed the track buffer of %3")
                           .arg(path)
                           .arg(qint64(longest))
                           .arg(kTrackBufferSamples);
                return DaxError::Invalid;
            }
        }

        // Needs _audioDesc complete, since each track buffer copies its format from there.
        const DaxError prepared = initTrackBuffers(_audioConfig.channelsPerTrack, kReadLogSource);
        if (prepared != DaxError::Ok)
            return prepared;
        info.auds() += _audioDesc;
        daxLogOutput(DaxLogInfo, kReadLogSource, __LINE__,
            "%s: Tracks %d, Chans/Trk %d, Bytes per Sample %d\n", path.toLocal8Bit().constData(),
            _audioTracks, int(_audioConfig.channelsPerTrack), _audioConfig.bytesPerSample);
    }

    unsigned start = 0;
    // A movie without a starting timecode still opens. The rate of 0 tells read() to attach no
    // timecode to its frames.
    if (!_streaming.GetStartingTimecode(start)) {
        _startFrame = 0;
        _dropFrame = false;
        _startTimecodeSet = false;
        _timecodeRate = 0;
        return DaxError::Ok;
    }
    _timecodeRate = _imageDesc.frameRate().timecodeRate();
    // Still 0 when no conversion took place; taking over the movie's own rate makes the comparison
    // below keep the start count unchanged.
    if (baseTimecodeRate == 0)
        baseTimecodeRate = _timecodeRate;
    _dropFrame = _videoConfig.dropFrame != 0;
    _startTimecodeSet = false;
    if (baseTimecodeRate == _timecodeRate) {
        _startFrame = int(start);
    } else {
        // A converted 720-line movie: the same time of day at 50 or 60 frames per second, each stored
        // frame counting as a pair.
        DaxTimecode tc(int(start), baseTimecodeRate, _dropFrame && baseTimecodeRate == 30);
        // Only the frame digit needs converting, as hours, minutes and seconds are the same at
        // either rate.
        int digit = tc.frame();
        // Digit 12 of 24 becomes 15 of 30 and, doubled below, 30 of 60: half a second each time.
        // Without the lookup, doubling would give 24. The bound of 23 keeps the index within the
        // filled part of the table.
        if (_videoConfig.timecodeRate == 24 && digit <= 23 && _videoConfig.height == 720)
            digit = s720VFRToTimecodeLookup[digit];
        DaxTimecode converted(tc.hour(), tc.min(), tc.sec(), 2 * digit, _timecodeRate,
            tc.isDropFrame() ? DaxTimecode::DropFrame : 0);
        // Turned back into a count, now at the output rate, because timecodeLabel adds output
        // frame numbers to it.
        _startFrame = converted.toFrameNumber();
    }
    logLine(kReadLogSource, __LINE__, DaxLogInfo)
        << QStringLiteral("%1: Starting Timecode %2/%3 %4 %5")
               .arg(path)
               .arg(DaxTimecode(_startFrame, _timecodeRate, _dropFrame).toString())
               .arg(_timecodeRate)
               .arg(_dropFrame ? "DF" : "NDF")
               .arg(_startFrame);
    return DaxError::Ok;
}

DaxError Engine::read(int n, DaxFrame& frame)
{
    // The mode is set only after a successful open, so this also turns away reads on a stream
    // whose open failed.
    if (_mode != Read)
        return DaxError::Invalid;
    // The sign is tested first, since the cast would turn a negative number into a large unsigned
    // one.
    if (n < 0 || unsigned(n) >= _videoConfig.frameCount)
        return DaxError::Invalid;

    // Sound and timecode go by the output number n; only the picture goes through storedFrame. A
    // picture that fails below leaves the sound already added to the frame.
    DaxError result = readAudio(n, frame);
    if (result.isError())
        return result;

    if (_timecodeRate != 0) {
        frame.meta().insert(DaxId(DaxIdTimecode),
            QVariant::fromValue(DaxTimecode(timecodeLabel(_startFrame, n, _timecodeRate, _dropFrame),
                _timecodeRate, _dropFrame)));
    }

    const int stored = storedFrame(n, _readCadence);
    const unsigned size = _streaming.GetVideoFrameSize(0, unsigned(stored));
    if (size == 0) {
        daxLogOutput(DaxLogError, kReadLogSource, __LINE__, "Frame %d returned empty size\n", stored);
        return DaxError::Invalid;
    }
    // Checked before the allocation, so that a size taken from the movie cannot demand an
    // arbitrarily large buffer.
    if (size > kMaxVideoFrameBytes) {
        daxLogOutput(DaxLogError, kReadLogSource, __LINE__, "Frame %d returned a size of %u bytes, refused\n",
            stored, size);
        return DaxError::Invalid;
    }

    // Room beyond the picture itself, at an alignment of 4096. ReadVideoFrame is told the full
    // capacity and reports through data where the picture lies.
    DaxBuffer buffer(quint64(size) + 8192, 4096);
    if (!buffer.isValid()) {
        daxLogOutput(
            DaxLogError, kReadLogSource, __LINE__, "Frame %d: no buffer for %u bytes\n", stored, size);
        return DaxError::Invalid;
    }
    unsigned char* data = nullptr;
    const unsigned got = _streaming.ReadVideoFrame(
        0, unsigned(stored), static_cast<unsigned char*>(buffer.buffer()), unsigned(buffer.capacity()), data);
    if (data)
        buffer.setBuffer(data);
    // No bytes is an error, whereas a count that merely differs from the announced size is logged
    // and the picture is passed on with the count really read.
    if (got == 0) {
        daxLogOutput(DaxLogError, kReadLogSource, __LINE__, "Frame %d returned zero size frame\n", stored);
        return DaxError::Invalid;
    }
    if (got != size)
        daxLogOutput(DaxLogWarning, kReadLogSource, __LINE__,
            "GetVideoFrameSize(%u) doesn't match ReadVideoFrame(%u)\n", size, got);
    buffer.setSize(got);

    // Repeated outputs read the stored picture again into a buffer of their own; nothing is kept
    // from one call to the next.
    DaxImage image(0);
    image.setDesc(_imageDesc);
    image.planes().append(buffer);
    frame.vids().append(image);
    return DaxError::Ok;
}

DaxError Engine::readAudio(int n, DaxFrame& frame)
{
    if (_audioTracks == 0)
        return DaxError::Ok;

    // The block comes from the frame number alone, so frames can be read in any order and the
    // sound position does not depend on earlier calls.
    const DaxAudioDesc::SampleBlock block = _audioDesc.frameSampleBlock(n);
    unsigned count = block.count;
    const unsigned start = unsigned(block.firstSample);
    // Opening refused movies whose blocks exceed the track buffers; the bound stays as a guard.
    count = std::min(count, unsigned(kTrackBufferSamples));

    const unsigned char* source[kMaxAudioTracks];
    int trackBytes[kMaxAudioTracks];
    for (int i = 0; i < _audioTracks; ++i) {
        unsigned char* address = static_cast<unsigned char*>(_audio[i].buffer().buffer());
        source[i] = address;
        trackBytes[i] = _audio[i].desc().bytesPerSample();
        // Later tracks ask for the count as already shortened by earlier ones, so it can only go
        // down within this loop.
        const unsigned got = _streaming.ReadAudioSamples(unsigned(i), start, count, address);
        if (got == count)
            continue;
        // A track that yields nothing is filled with zero bytes and leaves the count alone, so the
        // other tracks still deliver their full sound.
        if (got == 0) {
            std::memset(address, 0, std::size_t(count) * trackBytes[i]);
        } else {
            // One sample short is expected where the counts alternate, so it is not logged: 1601
            // received for 1602 passes silently at 29.97.
            if (got + 1 != count || !hasSampleCadence(_audioDesc))
                daxLogOutput(DaxLogWarning, kReadLogSource, __LINE__,
                    "Frame %d, Chan %d.  ReadAudioSample returned %u, expected %u\n", n, i, got, count);
            // The whole block is cut to the shortest track that yielded anything, so every track
            // contributes the same number of samples and none is copied from beyond what was read.
            count = got;
        }
    }

    DaxAudio audio(0);
    audio.setDesc(_audioDesc);
    audio.setSamples(int(count));
    if (!audio.initBuffer()) {
        logLine(kReadLogSource, __LINE__, DaxLogError)
            << QStringLiteral("Frame %1: Failed to initialize buffer '%2'").arg(n).arg(_audioDesc.toString());
        return DaxError::Invalid;
    }
    unsigned char* out = static_cast<unsigned char*>(audio.buffer().buffer());
    // Interleaves by track: each round takes one sample of trackBytes bytes from every track in
    // turn, which for a track of several channels holds them all, already side by side.
    for (unsigned s = 0; s < count; ++s) {
        for (int i = 0; i < _audioTracks; ++i) {
            std::memcpy(out, source[i], std::size_t(trackBytes[i]));
            out += trackBytes[i];
            source[i] += trackBytes[i];
        }
    }
    frame.auds().append(audio);
    return DaxError::Ok;
}

} // namespace stm_movie
