// The write side of CQTStreaming: tracks, chunk tables and the file layout.
#include "moviewriter.h"

#include "atomwriter.h"
#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"
#include "movlog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace movfile {

namespace {

// ftyp, then the 16 bytes of a 64-bit mdat header: the smallest front area.
constexpr std::uint64_t kFtypBytes = 20;
constexpr std::uint64_t kMdatHeaderBytes = 16;
constexpr std::uint64_t kMinHeaderBytes = kFtypBytes + kMdatHeaderBytes;
constexpr unsigned kMaxPreallocateKiB = 64 * 1024;
constexpr unsigned kMaxFramesPerChunk = 600;

void putFreeAtom(std::vector<std::uint8_t>& block, std::uint64_t at, std::uint64_t size)
{
    AtomWriter w;
    w.u32(std::uint32_t(size));
    w.u32(fourcc("free"));
    std::copy(w.bytes().begin(), w.bytes().end(), block.begin() + std::ptrdiff_t(at));
}

} // namespace

bool MovieWriter::createTracks()
{
    if (isOpen())
        return false;
    if (_videoCount > 1 || _timecodeCount > 1 || _audioCount > CQTStreaming::kMaxAudioTracks) {
        movLog("unsupported track counts: %u video, %u audio, %u timecode", _videoCount, _audioCount,
            _timecodeCount);
        return false;
    }
    _movie = MovieLayout {};
    _movie.hasVideo = _videoCount == 1;
    _movie.hasTimecode = _timecodeCount == 1;
    _movie.audioTables.assign(_audioCount, TrackTable {});
    _tracksCreated = true;
    return true;
}

bool MovieWriter::setConfiguration(const CQTAtomConfiguration& config)
{
    if (!_tracksCreated || isOpen())
        return false;
    if (auto* video = dynamic_cast<const CQTVideoConfiguration*>(&config)) {
        _movie.video = *video;
        return true;
    }
    if (auto* audio = dynamic_cast<const CQTAudioConfiguration*>(&config)) {
        _movie.audio = *audio;
        _movie.audioForm = pcmFormForEngineCode(audio->sampleType, audio->littleEndian != 0);
        if (_movie.audioForm && audio->bytesPerSample != _movie.audioForm->kind.bytes)
            _movie.audioForm.reset();
        if (!_movie.audioForm && _audioCount > 0) {
            movLog("unsupported sound format '%s' (%s endian, %d bytes)",
                fourccText(audio->sampleType).c_str(), audio->littleEndian ? "little" : "big",
                audio->bytesPerSample);
            return false;
        }
        return true;
    }
    return false;
}

bool MovieWriter::writeAtoms(const std::string& path, unsigned preallocate, unsigned audioBurst)
{
    if (!_tracksCreated || isOpen())
        return false;
    const CQTVideoConfiguration& v = _movie.video;
    if (_movie.hasVideo
        && (v.codecType == 0 || v.width <= 0 || v.height <= 0 || v.width > 0xFFFF || v.height > 0xFFFF
            || v.timeScale == 0 || v.frameDuration == 0)) {
        movLog("%s: video settings incomplete", path.c_str());
        return false;
    }
    if (_movie.hasTimecode && !_movie.hasVideo) {
        movLog("%s: a timecode track needs a video track", path.c_str());
        return false;
    }
    const bool hasAudio = !_movie.audioTables.empty();
    if (hasAudio
        && (!_movie.audioForm || _movie.audio.sampleRate <= 0 || _movie.audio.channelsPerTrack == 0)) {
        movLog("%s: sound settings incomplete", path.c_str());
        return false;
    }

    // A video chunk spans audioBurst bursts of sound, so that held-back sound is written in bursts.
    double burstSeconds = hasAudio ? double(CQTStreaming::kAudioBurstFrames) / _movie.audio.sampleRate : 0.5;
    double fps = _movie.hasVideo ? double(v.timeScale) / v.frameDuration : 1.0;
    double frames = std::ceil(std::max(1u, audioBurst) * burstSeconds * fps - 1e-9);
    _framesPerChunk = unsigned(std::clamp(frames, 1.0, double(kMaxFramesPerChunk)));

    preallocate = std::min(preallocate, kMaxPreallocateKiB);
    _headerBytes = preallocate
        ? std::max<std::uint64_t>(std::uint64_t(preallocate) * 1024, kMinHeaderBytes + 8)
        : kMinHeaderBytes;

    // ftyp, a free reserve, then 'wide' and an mdat running to the end of the file, so that a file cut
    // short by a crash still has its media data in one mdat. Close rewrites this area.
    std::vector<std::uint8_t> head(_headerBytes, 0);
    std::vector<std::uint8_t> ftyp;
    appendFtyp(ftyp);
    std::copy(ftyp.begin(), ftyp.end(), head.begin());
    if (_headerBytes > kMinHeaderBytes)
        putFreeAtom(head, kFtypBytes, _headerBytes - kMinHeaderBytes);
    AtomWriter tail;
    tail.u32(8);
    tail.u32(fourcc("wide"));
    tail.u32(0);
    tail.u32(fourcc("mdat"));
    std::copy(tail.bytes().begin(), tail.bytes().end(), head.end() - std::ptrdiff_t(kMdatHeaderBytes));

    _path = path;
    if (!_file.create(path, _directIO) || !_file.append(head.data(), head.size())) {
        _file.close();
        return false;
    }
    _chunkOpen = false;
    _chunkFrames = 0;
    return true;
}

bool MovieWriter::setStartingTimecode(unsigned frameCount)
{
    _movie.startFrame = frameCount;
    return _movie.hasTimecode;
}

bool MovieWriter::setDropFrameFlag(bool dropFrame)
{
    _movie.dropFrame = dropFrame;
    return _movie.hasTimecode;
}

bool MovieWriter::writeVideoFrame(unsigned track, const unsigned char* data, unsigned size)
{
    TrackTable& t = _movie.videoTable;
    if (!isOpen() || !_movie.hasVideo || track != 0 || !data || size == 0
        || t.sampleSizes.size() >= std::numeric_limits<std::uint32_t>::max())
        return false;
    if (!_chunkOpen) {
        t.chunkOffsets.push_back(_file.position());
        t.chunkSamples.push_back(0);
        _chunkOpen = true;
        _chunkFrames = 0;
    }
    if (!_file.append(data, size))
        return false;
    t.sampleSizes.push_back(size);
    t.chunkSamples.back()++;
    t.samples++;
    if (++_chunkFrames >= _framesPerChunk)
        _chunkOpen = false;
    return true;
}

bool MovieWriter::writeAudioSamples(unsigned track, const unsigned char* data, unsigned bytes)
{
    if (!isOpen() || track >= _movie.audioTables.size() || !data)
        return false;
    const unsigned frameBytes = unsigned(_movie.audioForm->kind.bytes) * _movie.audio.channelsPerTrack;
    if (bytes % frameBytes != 0)
        return false;
    if (bytes == 0)
        return true;
    TrackTable& t = _movie.audioTables[track];
    const std::uint32_t frames = bytes / frameBytes;
    if (t.samples + frames > std::numeric_limits<std::uint32_t>::max())
        return false;
    // Sound never lands inside a video chunk: arriving sound ends the chunk.
    _chunkOpen = false;
    const std::uint64_t offset = _file.position();
    if (!_file.append(data, bytes))
        return false;
    t.chunkOffsets.push_back(offset);
    t.chunkSamples.push_back(frames);
    t.samples += frames;
    return true;
}

bool MovieWriter::flushToDisk()
{
    if (!isOpen())
        return false;
    return _file.flush(true);
}

bool MovieWriter::close()
{
    if (!isOpen())
        return true;
    _chunkOpen = false;
    bool ok = true;
    if (_movie.hasTimecode) {
        AtomWriter sample;
        sample.u32(_movie.startFrame);
        TrackTable& t = _movie.timecodeTable;
        t = TrackTable {};
        t.chunkOffsets.push_back(_file.position());
        t.chunkSamples.push_back(1);
        t.sampleSizes.push_back(4);
        t.samples = 1;
        ok = _file.append(sample.bytes().data(), sample.size());
    }
    const std::uint64_t dataEnd = _file.position();
    std::vector<std::uint8_t> moov = buildMoov(_movie);

    std::vector<std::uint8_t> head(_headerBytes, 0);
    std::vector<std::uint8_t> ftyp;
    appendFtyp(ftyp);
    std::copy(ftyp.begin(), ftyp.end(), head.begin());
    std::uint64_t room = _headerBytes - kMinHeaderBytes;
    std::uint64_t fileEnd = dataEnd;
    std::uint64_t freeAt = kFtypBytes;
    if (moov.size() == room || moov.size() + 8 <= room) {
        std::copy(moov.begin(), moov.end(), head.begin() + std::ptrdiff_t(kFtypBytes));
        freeAt += moov.size();
    } else {
        ok = ok && _file.append(moov.data(), moov.size());
        fileEnd += moov.size();
    }
    if (_headerBytes - kMdatHeaderBytes > freeAt)
        putFreeAtom(head, freeAt, _headerBytes - kMdatHeaderBytes - freeAt);
    AtomWriter mdat;
    mdat.u32(1);
    mdat.u32(fourcc("mdat"));
    mdat.u64(dataEnd - (_headerBytes - kMdatHeaderBytes));
    std::copy(mdat.bytes().begin(), mdat.bytes().end(), head.end() - std::ptrdiff_t(kMdatHeaderBytes));

    ok = ok && _file.flush(false) && _file.truncate(fileEnd) && _file.patch(head.data(), head.size(), 0);
    _file.close();
    if (!ok)
        movLog("%s: finishing the movie failed", _path.c_str());
    _tracksCreated = false;
    return ok;
}

} // namespace movfile
