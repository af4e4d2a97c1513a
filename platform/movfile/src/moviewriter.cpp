// The write side of CQTStreaming: tracks, chunk tables and the file layout.
#include "moviewriter.h"

#include "atomwriter.h"
#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"
#include "movlog.h"
#include "recoveryrecord.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace movfile {

namespace {

// ftyp, then the 16 bytes of a 64-bit mdat header: the smallest front area.
constexpr std::uint64_t kFtypBytes = 20;
constexpr std::uint64_t kMdatHeaderBytes = 16;
constexpr std::uint64_t kMinHeaderBytes = kFtypBytes + kMdatHeaderBytes;
constexpr unsigned kMaxPreallocateKiB = 64 * 1024;
constexpr unsigned kMaxFramesPerChunk = 600;

// Any number but 0, and another for every take.
std::uint64_t newTakeId()
{
    std::random_device random;
    std::uint64_t id = 0;
    while (id == 0)
        id = (std::uint64_t(random()) << 32) ^ random();
    return id;
}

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
    _file.resetError();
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

    // A video chunk spans audioBurst - 1 bursts of sound (the engine fills one more), so that held-back
    // sound is written in bursts and lags the pictures by at most audioBurst bursts.
    double burstSeconds = hasAudio ? double(CQTStreaming::kAudioBurstFrames) / _movie.audio.sampleRate : 0.5;
    double fps = _movie.hasVideo ? double(v.timeScale) / v.frameDuration : 1.0;
    double frames = std::ceil((std::max(2u, audioBurst) - 1) * burstSeconds * fps - 1e-9);
    _framesPerChunk = unsigned(std::clamp(frames, 1.0, double(kMaxFramesPerChunk)));

    preallocate = std::min(preallocate, kMaxPreallocateKiB);
    _headerBytes = preallocate
        ? std::max<std::uint64_t>(std::uint64_t(preallocate) * 1024, kMinHeaderBytes + 8)
        : kMinHeaderBytes;

    // ftyp, a free reserve, then 'wide' and an mdat running to the end of the file, so that a file cut
    // short by a crash still has its media data in one mdat. Close puts the index in this area.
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
    // The track layout goes at the start of the reserve's payload, where a crash leaves it for recovery
    // (see CQTRecovery); it stays after Close, in front of the index (a movie without the record, whose
    // reserve is too small for it, has its head written anew by Close).
    _recordAt = 0;
    _movie.takeId = newTakeId();
    const std::vector<std::uint8_t> record = RecoveryRecord::encode(_movie, std::max(1u, audioBurst));
    if (_headerBytes > kMinHeaderBytes && _headerBytes - kMinHeaderBytes >= record.size() + 8) {
        _recordAt = kFtypBytes + 8;
        _recordBytes = record.size();
        std::copy(record.begin(), record.end(), head.begin() + std::ptrdiff_t(_recordAt));
    } else {
        _movie.takeId = 0;
    }
    _chunksMarked = 0;

    _path = path;
    if (!_file.create(path, _directIO) || !_file.append(head.data(), head.size())) {
        _file.discard();
        return false;
    }
    _chunkOpen = false;
    _chunkFrames = 0;
    return true;
}

bool MovieWriter::setStartingTimecode(unsigned frameCount)
{
    _movie.startFrame = frameCount;
    writeRecordTimecode();
    return _movie.hasTimecode;
}

bool MovieWriter::setDropFrameFlag(bool dropFrame)
{
    _movie.dropFrame = dropFrame;
    writeRecordTimecode();
    return _movie.hasTimecode;
}

// The timecode comes with the first frame, when the reserve is usually still staged: recovery finds it
// from the first write of the file on.
void MovieWriter::writeRecordTimecode()
{
    if (!isOpen() || _recordAt == 0 || !_movie.hasTimecode)
        return;
    const std::vector<std::uint8_t> fields
        = RecoveryRecord::encodeTimecode(_movie.startFrame, _movie.dropFrame);
    _file.rewrite(fields.data(), fields.size(), _recordAt + RecoveryRecord::kTimecodeOffset);
}

bool MovieWriter::writeVideoFrame(
    unsigned track, const unsigned char* data, unsigned size, std::shared_ptr<const void> owner)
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
    if (!_file.appendFrom(data, size, std::move(owner)))
        return false;
    t.sampleSizes.push_back(size);
    t.chunkSamples.back()++;
    t.samples++;
    if (++_chunkFrames >= _framesPerChunk)
        return endChunk();
    return true;
}

// Ends the open video chunk, or follows a chunk of sound: with a take identifier, the chunk's mark.
bool MovieWriter::endChunk()
{
    _chunkOpen = false;
    if (_movie.takeId == 0)
        return true;
    const std::vector<std::uint8_t> mark = ChunkMark::encode(_movie.takeId, _chunksMarked++);
    return _file.append(mark.data(), mark.size());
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
    if (_chunkOpen && !endChunk())
        return false;
    const std::uint64_t offset = _file.position();
    if (!_file.append(data, bytes))
        return false;
    t.chunkOffsets.push_back(offset);
    t.chunkSamples.push_back(frames);
    t.samples += frames;
    return endChunk();
}

bool MovieWriter::flushToDisk()
{
    if (!isOpen())
        return false;
    // Without sound, what reaches the medium now is marked whole: a crash keeps the pictures of the open
    // chunk too. (With sound, those pictures have no sound in the file yet, and the sound is written when
    // the chunk ends.)
    if (_chunkOpen && _movie.audioTables.empty() && !endChunk())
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
    if (_recordAt != 0) {
        ok = ok && finishKeepingRecord(dataEnd, moov);
    } else {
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
        const std::vector<std::uint8_t> mdat = mdatHeader(dataEnd);
        std::copy(mdat.begin(), mdat.end(), head.end() - std::ptrdiff_t(kMdatHeaderBytes));
        ok = ok && _file.flush(false) && _file.truncate(fileEnd) && _file.patch(head.data(), head.size(), 0);
    }
    _cutShort = false;
    if (!ok && _file.failed()) {
        _cutShort = salvage(dataEnd);
        if (_cutShort)
            movLog("%s: the movie keeps the %llu video frames written before the write failure", _path.c_str(),
                static_cast<unsigned long long>(_movie.videoTable.samples));
        else
            movLog("%s: the frames written before the write failure could not be kept", _path.c_str());
    }
    _file.close();
    if (!ok && !_cutShort)
        movLog("%s: finishing the movie failed", _path.c_str());
    _tracksCreated = false;
    return ok;
}

namespace {

// Cuts a track's tables to the samples that lie wholly before end. frameBytes: the size of every sample
// (sound); 0 for tables with a size per sample (video).
void cutTable(TrackTable& t, std::uint64_t end, std::uint64_t frameBytes)
{
    std::uint64_t kept = 0;
    for (std::size_t c = 0; c < t.chunkOffsets.size(); ++c) {
        std::uint64_t at = t.chunkOffsets[c];
        std::uint32_t fits = 0;
        if (frameBytes) {
            const std::uint64_t room = at < end ? (end - at) / frameBytes : 0;
            fits = std::uint32_t(std::min<std::uint64_t>(t.chunkSamples[c], room));
        } else {
            while (fits < t.chunkSamples[c] && at + t.sampleSizes[kept + fits] <= end)
                at += t.sampleSizes[kept + fits++];
        }
        kept += fits;
        if (fits < t.chunkSamples[c]) {
            t.chunkSamples[c] = fits;
            const std::size_t chunks = fits ? c + 1 : c;
            t.chunkOffsets.resize(chunks);
            t.chunkSamples.resize(chunks);
            break;
        }
    }
    if (!frameBytes)
        t.sampleSizes.resize(kept);
    t.samples = kept;
}

// Keeps the first n samples of a track's tables. perSample: the tables hold a size per sample (video).
void keepSamples(TrackTable& t, std::uint64_t n, bool perSample)
{
    if (n >= t.samples)
        return;
    std::uint64_t kept = 0;
    std::size_t chunks = 0;
    while (chunks < t.chunkSamples.size() && kept < n) {
        const std::uint64_t take = std::min<std::uint64_t>(t.chunkSamples[chunks], n - kept);
        t.chunkSamples[chunks++] = std::uint32_t(take);
        kept += take;
    }
    t.chunkOffsets.resize(chunks);
    t.chunkSamples.resize(chunks);
    if (perSample)
        t.sampleSizes.resize(kept);
    t.samples = kept;
}

// Sound goes to the file in bursts after the pictures it belongs to, so a cut leaves the sound tracks
// shorter than the pictures (by up to a chunk), and one track may have taken a burst the next did not.
// The pictures past the shortest sound track go, and every sound track ends with the last picture.
void evenTracks(MovieLayout& movie)
{
    const std::uint64_t rate = movie.audio.sampleRate > 0 ? std::uint64_t(movie.audio.sampleRate) : 0;
    if (!movie.hasVideo || movie.audioTables.empty() || rate == 0 || movie.video.timeScale == 0
        || movie.video.frameDuration == 0)
        return;
    std::uint64_t sound = movie.audioTables.front().samples;
    for (const TrackTable& t : movie.audioTables)
        sound = std::min(sound, t.samples);
    const std::uint64_t scale = movie.video.timeScale;
    const std::uint64_t duration = movie.video.frameDuration;
    // The pictures whose whole time the sound covers, and the samples of that time (never more than
    // the sound holds, as the time is at most the sound's).
    const std::uint64_t frames = std::min(movie.videoTable.samples, sound * scale / (duration * rate));
    const std::uint64_t samples = (frames * duration * rate + scale / 2) / scale;
    keepSamples(movie.videoTable, frames, true);
    for (TrackTable& t : movie.audioTables)
        keepSamples(t, samples, false);
}

} // namespace

std::vector<std::uint8_t> MovieWriter::mdatHeader(std::uint64_t dataEnd) const
{
    AtomWriter mdat;
    mdat.u32(1);
    mdat.u32(fourcc("mdat"));
    mdat.u64(dataEnd - (_headerBytes - kMdatHeaderBytes));
    return mdat.bytes();
}

// The index goes to the file and is synced before the headers that make the file finished, and the layout
// record stays in the reserve: a power cut at any point leaves either the whole movie or one the recovery
// finishes. In the reserve the index follows the record, which the reserve's header then shrinks to.
bool MovieWriter::finishKeepingRecord(std::uint64_t dataEnd, const std::vector<std::uint8_t>& moov)
{
    const std::uint64_t indexAt = _recordAt + _recordBytes;
    const std::uint64_t mdatAt = _headerBytes - kMdatHeaderBytes;
    const std::uint64_t room = mdatAt - indexAt;
    const bool inReserve = moov.size() == room || moov.size() + 8 <= room;
    std::uint64_t fileEnd = dataEnd;
    if (!inReserve) {
        if (!_file.append(moov.data(), moov.size()))
            return false;
        fileEnd += moov.size();
    }
    if (!_file.flush(true) || !_file.truncate(fileEnd))
        return false;
    if (inReserve) {
        std::vector<std::uint8_t> index = moov;
        if (room > moov.size()) {
            index.resize(moov.size() + 8);
            putFreeAtom(index, moov.size(), room - moov.size());
        }
        if (!_file.patch(index.data(), index.size(), indexAt))
            return false;
    }
    if (!_file.sync())
        return false;
    AtomWriter reserve;
    reserve.u32(std::uint32_t(8 + _recordBytes));
    const std::vector<std::uint8_t> mdat = mdatHeader(dataEnd);
    return (!inReserve || _file.patch(reserve.bytes().data(), reserve.size(), _recordAt - 8))
        && _file.patch(mdat.data(), mdat.size(), mdatAt) && _file.sync();
}

// A write failed (the disk is full, or an error): the movie keeps what reached the file. The tables are
// cut to the data on it, and the moov and the timecode sample go into the reserve at the front of the
// file, which is on the disk already, so that nothing past the data has to be written.
bool MovieWriter::salvage(std::uint64_t dataEnd)
{
    _file.clearFailure();
    const std::uint64_t end = std::min(dataEnd, _file.writtenBytes());
    const std::uint64_t mediaStart = _headerBytes;
    if (end < mediaStart || _headerBytes <= kMinHeaderBytes)
        return false;
    cutTable(_movie.videoTable, end, 0);
    const std::uint64_t soundBytes
        = _movie.audioForm ? std::uint64_t(_movie.audioForm->kind.bytes) * _movie.audio.channelsPerTrack : 0;
    for (TrackTable& t : _movie.audioTables)
        cutTable(t, end, soundBytes);
    evenTracks(_movie);

    // The timecode sample sits in the payload of the free atom after the moov.
    std::vector<std::uint8_t> moov;
    if (_movie.hasTimecode) {
        TrackTable& t = _movie.timecodeTable;
        t = TrackTable {};
        t.chunkOffsets.push_back(0);
        t.chunkSamples.push_back(1);
        t.sampleSizes.push_back(4);
        t.samples = 1;
        t.chunkOffsets[0] = kFtypBytes + buildMoov(_movie).size() + 8;
    }
    moov = buildMoov(_movie);
    const std::uint64_t room = _headerBytes - kMinHeaderBytes;
    if (moov.size() + 8 + 4 > room
        || (_movie.hasTimecode && _movie.timecodeTable.chunkOffsets[0] != kFtypBytes + moov.size() + 8))
        return false;

    std::vector<std::uint8_t> head(_headerBytes, 0);
    std::vector<std::uint8_t> ftyp;
    appendFtyp(ftyp);
    std::copy(ftyp.begin(), ftyp.end(), head.begin());
    std::copy(moov.begin(), moov.end(), head.begin() + std::ptrdiff_t(kFtypBytes));
    const std::uint64_t freeAt = kFtypBytes + moov.size();
    putFreeAtom(head, freeAt, _headerBytes - kMdatHeaderBytes - freeAt);
    if (_movie.hasTimecode) {
        AtomWriter sample;
        sample.u32(_movie.startFrame);
        std::copy(sample.bytes().begin(), sample.bytes().end(), head.begin() + std::ptrdiff_t(freeAt + 8));
    }
    AtomWriter mdat;
    mdat.u32(1);
    mdat.u32(fourcc("mdat"));
    mdat.u64(end - (_headerBytes - kMdatHeaderBytes));
    std::copy(mdat.bytes().begin(), mdat.bytes().end(), head.end() - std::ptrdiff_t(kMdatHeaderBytes));
    return _file.truncate(end) && _file.patch(head.data(), head.size(), 0);
}

} // namespace movfile
