// Creating a movie for recording and writing its pictures and starting timecode.
#include "codecmap.h"
#include "engine.h"
#include "engine_p.h"

#include "daxtimecode.h"

#include "movfile/qtfourcc.h"

#include <fcntl.h>

#include <cstdlib>
#include <memory>

namespace stm_movie {

namespace {

// Passed as the source name with each log call here, so that log output from writing can be told
// from that of other parts of the engine.
constexpr char kWriteLogSource[] = "engine_write";

// WriteAtoms' front reserve for the movie header and its audio burst count (see CQTStreaming).
constexpr unsigned kPreallocate = 480;
constexpr unsigned kAudioBurst = 2;

// Tests the ProRes ids as one range, so it holds only while they stay consecutive from
// DaxIdProRes422 to DaxIdProRes4444. The answer decides no more than whether openForWrite logs an
// unknown codec: the vendor is "appl" either way.
bool isAppleCoding(int id)
{
    return (id >= DaxIdProRes422 && id <= DaxIdProRes4444) || id == DaxIdYCbCr8 || id == DaxIdYCbCr10;
}

} // namespace

// Translates the stream description into the library's video and audio configurations, then
// creates the tracks and the file. Descriptions that can't be stored are refused before
// WriteAtoms, with DaxError::Invalid. The starting timecode isn't known yet: write() supplies it
// from the first usable frame.
DaxError Engine::openForWrite(const QString& path, const DaxStreamInfo& info)
{
    // value(0) gives a default description when the list is empty. A stream without sound
    // therefore arrives as an invalid _audioDesc, and the audio block below is skipped.
    _imageDesc = info.vids().value(0);
    _audioDesc = info.auds().value(0);
    logLine(kWriteLogSource, __LINE__, DaxLogInfo)
        << QStringLiteral("%1: Reel %2").arg(path, info.reelName());
    logLine(kWriteLogSource, __LINE__, DaxLogInfo)
        << QStringLiteral("%1: %2").arg(path, _imageDesc.toString());
    logLine(kWriteLogSource, __LINE__, DaxLogInfo)
        << QStringLiteral("%1: %2").arg(path, _audioDesc.toString());

    const int coding = _imageDesc.dataType().value();
    // Depth follows the coding alone: ProRes 4444 gets 32, 8-bit YCbCr gets 8, and the rest,
    // 10-bit YCbCr included, get 24.
    const unsigned depth = coding == DaxIdProRes4444 ? 32 : coding == DaxIdYCbCr8 ? 8 : 24;

    // Clears what an earlier movie on this engine may have left. With _startTimecodeSet false and
    // a timecode track present, write() looks for a new starting timecode.
    _videoTracks = 1;
    _timecodeTracks = 1;
    _startTimecodeSet = false;
    _timecodeRate = 0;
    _dropFrame = false;
    _startFrame = 0;

    _videoConfig.depth = std::uint16_t(depth);
    // Provisional time base from the picture rate, for example 24000/1001. The effective rate
    // below replaces it for the four standard rates; otherwise it stays.
    _videoConfig.timeScale = unsigned(_imageDesc.frameRate().numerator());
    _videoConfig.frameDuration = unsigned(_imageDesc.frameRate().denominator());
    _videoConfig.height = _videoConfig.height2 = _imageDesc.height();
    _videoConfig.width = _videoConfig.width2 = _imageDesc.width();
    _videoConfig.frameCount = 0;
    _videoConfig.codecType = idToFourCC(_imageDesc.dataType());
    _videoConfig.codecName = idToFourCCDescription(_imageDesc.dataType());
    _videoConfig.reelName = info.reelName().toStdString();
    // No frame digit is -1, so the half-step in takeStartingTimecode's 720-line rule applies only
    // after write() has held back an invalid frame.
    _waitTimecodeFrame = -1;

    const DaxVideoRate effective = info.effectiveFrameRate();
    const int tcRate = effective.timecodeRate();
    if (tcRate != 0) {
        _videoConfig.timecodeRate = unsigned(tcRate);
        // The time base follows the effective rate, which can differ from the picture rate.
        // takeStartingTimecode depends on both: it compares this quotient with
        // _imageDesc.frameRate().
        switch (effective.standard()) {
        case DaxVideoRate::Rate23_98:
            _videoConfig.timeScale = 24000;
            _videoConfig.frameDuration = 1001;
            break;
        case DaxVideoRate::Rate24:
            _videoConfig.timeScale = 24000;
            _videoConfig.frameDuration = 1000;
            break;
        case DaxVideoRate::Rate25:
            _videoConfig.timeScale = 25000;
            _videoConfig.frameDuration = 1000;
            break;
        case DaxVideoRate::Rate29_97:
            _videoConfig.timeScale = 30000;
            _videoConfig.frameDuration = 1001;
            break;
        default:
            daxLogOutput(DaxLogError, kWriteLogSource, __LINE__,
                "Unable to set the timescale for frame rate %d\n", tcRate);
            break;
        }
    } else if (_videoConfig.timeScale == 0 || _videoConfig.frameDuration == 0) {
        daxLogOutput(DaxLogError, kWriteLogSource, __LINE__,
            "Time parameters not specified: time scale %u, frame duration %u\n", _videoConfig.timeScale,
            _videoConfig.frameDuration);
        _videoConfig.timecodeRate = 0;
    } else {
        // Rounds to the nearest whole rate: 30000/1001 is 29.97, plus 0.5 is 30.47, which
        // truncates to 30.
        _videoConfig.timecodeRate
            = unsigned(double(_videoConfig.timeScale) / _videoConfig.frameDuration + 0.5);
    }

    if (coding == DaxIdDNXHD) {
        _videoConfig.vendor = movfile::fourcc("AVID");
    } else {
        _videoConfig.vendor = movfile::fourcc("appl");
        if (!isAppleCoding(coding))
            daxLogOutput(
                DaxLogError, kWriteLogSource, __LINE__, "Unknown codec type 0x%X\n", unsigned(coding));
    }

    // idToFourCC gives 0 for an id without a row in the codec map. Checked before WriteAtoms, so
    // an unsupported format leaves no movie behind.
    if (_videoConfig.codecType == 0) {
        logLine(kWriteLogSource, __LINE__, DaxLogError)
            << QStringLiteral("%1: unsupported data format: %2").arg(path).arg(coding);
        return DaxError::Invalid;
    }

    switch (_imageDesc.scanMode()) {
    case DaxImageDesc::Progressive:
        _videoConfig.fieldDominance = 0;
        break;
    // Both modes carry two fields per picture, so the field order must be known. Its enum value
    // goes into the configuration unchanged, while progressive pictures use 0.
    case DaxImageDesc::Interlaced:
    case DaxImageDesc::ProgressiveSegmented:
        if (_imageDesc.fieldDominance() != DaxImageDesc::FieldOrder1
            && _imageDesc.fieldDominance() != DaxImageDesc::FieldOrder2) {
            logLine(kWriteLogSource, __LINE__, DaxLogError)
                << QStringLiteral("%1: unsupported interlace dominance: %2")
                       .arg(path)
                       .arg(int(_imageDesc.fieldDominance()));
            return DaxError::Invalid;
        }
        _videoConfig.fieldDominance = int(_imageDesc.fieldDominance());
        break;
    default:
        logLine(kWriteLogSource, __LINE__, DaxLogError)
            << QStringLiteral("%1: unsupported scan mode: %2").arg(path).arg(int(_imageDesc.scanMode()));
        break;
    }

    if (_audioDesc.isValid()) {
        // Each channel becomes a track of its own, so the channel count is held to the track
        // limit.
        if (_audioDesc.chans() > kMaxAudioTracks) {
            logLine(kWriteLogSource, __LINE__, DaxLogError)
                << QStringLiteral("%1: %2 audio channels, at most %3 are supported")
                       .arg(path)
                       .arg(_audioDesc.chans())
                       .arg(kMaxAudioTracks);
            return DaxError::Invalid;
        }
        int sampleId = _audioDesc.dataType().value();
        // The sample code is looked up under the big-endian id, and the real byte order travels
        // separately in littleEndian. An id without a twin keeps its own code and is only logged.
        if (_audioDesc.isLittleEndian()) {
            if (const int twin = bigEndianTwin(sampleId))
                sampleId = twin;
            else
                logLine(kWriteLogSource, __LINE__, DaxLogWarning)
                    << QStringLiteral("Unhandled %1").arg(DaxId(sampleId).name());
        }
        _audioTracks = _audioDesc.chans();
        _audioConfig.bytesPerSample = _audioDesc.bytesPerChannel();
        _audioConfig.sampleType = idToFourCC(DaxId(sampleId));
        _audioConfig.sampleRate = int(_audioDesc.sampleRate().toDouble());
        _audioConfig.channelsPerTrack = 1;
        _audioConfig.word24 = 0;
        _audioConfig.vendor = movfile::fourcc("appl");
        _audioConfig.littleEndian = _audioDesc.isLittleEndian() ? 1 : 0;

        const DaxError prepared = initTrackBuffers(1, kWriteLogSource);
        if (prepared != DaxError::Ok)
            return prepared;

        // Optional dump of the raw audio, named by the environment. An existing file is truncated,
        // and a failed open only warns, so the movie is still written.
        const QByteArray rawFile = qgetenv("DAX_QUICKTIME_RAW_AUDIO_FILE");
        if (!rawFile.isEmpty()) {
            _rawAudioFd = ::open(rawFile.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (_rawAudioFd == -1) {
                daxLogOutput(DaxLogWarning, kWriteLogSource, __LINE__, "Raw audio file '%s' failed to open\n",
                    rawFile.constData());
            }
        }
    }

    // Order matters from here: track counts, then CreateTracks, then the configurations and the
    // I/O mode, and last WriteAtoms, which uses them all.
    _streaming.SetNumberOfVideoTracks(std::uint16_t(_videoTracks));
    _streaming.SetNumberOfAudioTracks(std::uint16_t(_audioTracks));
    _streaming.SetNumberOfTimecodeTracks(std::uint16_t(_timecodeTracks));
    if (!_streaming.CreateTracks()) {
        logLine(kWriteLogSource, __LINE__, DaxLogError)
            << QStringLiteral("%1: CreateTracks failed").arg(path);
        return DaxError::Invalid;
    }
    _streaming.SetConfiguration(_videoConfig);
    _streaming.SetConfiguration(_audioConfig);
    if (noDirectIO) {
        logLine(kWriteLogSource, __LINE__, DaxLogWarning)
            << QStringLiteral("%1: Direct I/O disabled").arg(path);
        _streaming.EnableDirectIO(false);
    }
    if (!_streaming.WriteAtoms(path.toLocal8Bit().toStdString(), kPreallocate, kAudioBurst)) {
        logLine(kWriteLogSource, __LINE__, DaxLogError)
            << QStringLiteral("%1: WriteAtoms failed. Preallocate: %2, Audio Burst: %3")
                   .arg(path)
                   .arg(kPreallocate)
                   .arg(kAudioBurst);
        return fileError();
    }
    // Reached only once WriteAtoms has succeeded; the error returns above leave the flag as it
    // was.
    _movieOpen = true;
    return DaxError::Ok;
}

// Holds back invalid frames until a good one has given the starting timecode, then writes picture
// before sound. After that point an invalid frame has its picture skipped by writeVideo, but its
// audio still goes to writeAudio.
DaxError Engine::write(int n, const DaxFrame& frame)
{
    if (_mode != Write)
        return DaxError::Invalid;
    if (!_startTimecodeSet && _timecodeTracks != 0) {
        if (frame.meta().contains(DaxId(DaxIdInvalidFrame))) {
            const DaxTimecode tc = frame.meta().contains(DaxId(DaxIdCameraTimecode))
                ? frame.meta().valueFor(DaxId(DaxIdCameraTimecode)).value<DaxTimecode>()
                : frame.meta().valueFor(DaxId(DaxIdTimecode)).value<DaxTimecode>();
            daxLogOutput(DaxLogInfo, kWriteLogSource, __LINE__, "Waiting for the first frame\n");
            // Each held frame overwrites the digits, so the last one counts. If the first good
            // frame repeats them, it is the second picture of a pair; see the 720-line rule in
            // takeStartingTimecode.
            _waitTimecodeFrame = tc.frame();
            return DaxError::Ok;
        }
        takeStartingTimecode(frame);
    }
    DaxError result = writeVideo(n, frame);
    // Only real errors stop the audio. A skipped picture or a lone field returns Ok, and the
    // frame's sound is still written.
    if (result.isError())
        return result;
    return writeAudio(n, frame);
}

// Prefers the camera timecode to the plain one and converts its frame digits to the movie's rate
// before counting frames. Without a valid timecode the movie starts at zero. Either way the start
// is settled, and later frames aren't consulted.
void Engine::takeStartingTimecode(const DaxFrame& frame)
{
    DaxTimecode tc = frame.meta().contains(DaxId(DaxIdCameraTimecode))
        ? frame.meta().valueFor(DaxId(DaxIdCameraTimecode)).value<DaxTimecode>()
        : frame.meta().valueFor(DaxId(DaxIdTimecode)).value<DaxTimecode>();
    if (tc.isValid()) {
        tc.setFPS(int(_videoConfig.timecodeRate));
        const int digits = tc.frame();
        if (_videoConfig.height == 1080) {
            // Digits of a faster signal rate B counted at the movie's rate A; no rule without both rates.
            const DaxVideoRate picture = _imageDesc.frameRate();
            if (_videoConfig.frameDuration != 0 && picture.denominator() != 0) {
                const unsigned a = _videoConfig.timeScale / _videoConfig.frameDuration;
                const int b = picture.numerator() / picture.denominator();
                if (b != 0) {
                    // Both rates are whole numbers here. Equal rates give q = 1.01 and leave the
                    // digits alone; 24 against 30 gives 0.81, so digits 9 become int(10 * 0.81) =
                    // 8.
                    const double q = double(a) / double(b) + 0.01;
                    if (int(q) != 1)
                        tc.setFrame(int((digits + 1) * q));
                }
            }
        } else if (_videoConfig.timecodeRate == 24 && _videoConfig.height == 720) {
            // Position among the 60 frames of a second, then the 2:3 cadence back to 24.
            const int k = 2 * digits + (digits == _waitTimecodeFrame ? 1 : 0);
            tc.setFrame(2 * (k / 5) + (k - 5 * (k / 5) >= 2 ? 1 : 0));
        }
        _dropFrame = tc.isDropFrame();
        // Counted after the digits are converted, since the frame number depends on them.
        _startFrame = tc.toFrameNumber();
        _timecodeRate = tc.fps();
        logLine(kWriteLogSource, __LINE__, DaxLogInfo) << QStringLiteral("%1: Starting Timecode: %2/%3 %4 %5")
                                                              .arg(_path, tc.toString())
                                                              .arg(_timecodeRate)
                                                              .arg(_dropFrame ? "DF" : "NDF")
                                                              .arg(_startFrame);
    } else {
        daxLogOutput(DaxLogWarning, kWriteLogSource, __LINE__,
            "First frame didn't have valid timecode metadata, assuming zero\n");
        _dropFrame = false;
        _startFrame = 0;
        _timecodeRate = 0;
    }
    _streaming.SetStartingTimecode(unsigned(_startFrame));
    _streaming.SetDropFrameFlag(_dropFrame);
    _startTimecodeSet = true;
}

// Writes one picture, or joins two fields into one. The second field must come first: it is handed
// to the parser and nothing is written until the first field arrives and Coalesce combines them.
DaxError Engine::writeVideo(int n, const DaxFrame& frame)
{
    DaxBuffer picture = frame.vids().value(0).planes().value(0);
    // Comes before the marks are looked at, so even a frame marked invalid needs a buffer here.
    if (!picture.isValid()) {
        daxLogOutput(DaxLogError, kWriteLogSource, __LINE__, "Frame %d: given empty buffer\n", n);
        return DaxError::Invalid;
    }
    unsigned char* data = static_cast<unsigned char*>(picture.buffer());
    if (frame.meta().contains(DaxId(DaxIdInvalidFrame)))
        return DaxError::Ok;
    if (frame.meta().contains(DaxId(DaxIdValidSecondField))) {
        _proResParser.GetSecondField(data, unsigned(picture.size()));
        return DaxError::Ok;
    }
    if (frame.meta().contains(DaxId(DaxIdValidFirstField))) {
        // The joined picture is built in this same buffer, which is why the capacity is passed as
        // well as the size. Zero means no second field was waiting, and the frame is dropped
        // without an error.
        const unsigned size
            = _proResParser.Coalesce(data, unsigned(picture.size()), unsigned(picture.capacity()));
        if (size == 0) {
            daxLogOutput(
                DaxLogInfo, kWriteLogSource, __LINE__, "Dropping frame: Second field is not ready\n");
            return DaxError::Ok;
        }
        // Must precede the write below, which takes its length from picture.size(); otherwise only
        // the first field's length would be written.
        picture.setSize(size);
    }
    // The library may write the picture straight from the pool buffer after the call: a handle of the
    // shared buffer keeps it alive until then, so the picture is never copied on its way to the file.
    auto owner = std::make_shared<const DaxBuffer>(picture);
    if (!_streaming.WriteVideoFrameToChunk(0, data, unsigned(picture.size()), std::move(owner))) {
        daxLogOutput(DaxLogError, kWriteLogSource, __LINE__, "Frame %d: failed to write video frame\n", n);
        return fileError();
    }
    return DaxError::Ok;
}

} // namespace stm_movie
