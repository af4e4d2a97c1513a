// Recovery of movies left without their index: the media data walked as the writer lays it out.
#include "movfile/cqtrecovery.h"

#include "atomwriter.h"
#include "fileio.h"
#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"
#include "moviewriter.h"
#include "recoveryrecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace movfile;

namespace {

using Outcome = CQTRecovery::Outcome;

constexpr std::uint32_t kMaxFrameBytes = 512u << 20;
// Frames and groups of sound walked at most (some 77 hours at 60 frames a second): a file of tiny forged
// frames must not fill memory with their tables.
constexpr std::size_t kMaxUnits = std::size_t(1) << 24;
constexpr std::uint64_t kMaxRecordBytes = 4096;
// Top-level atoms looked at before the mdat: ftyp, the reserve, 'wide'.
constexpr int kMaxHeadAtoms = 8;

// Picture codings whose frames carry their own size: ProRes. Other pictures cannot be told from sound.
constexpr std::uint32_t kFramedCodecs[]
    = {fourcc("apco"), fourcc("apcs"), fourcc("apcn"), fourcc("apch"), fourcc("ap4h"), fourcc("ap4x")};

std::uint32_t word32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

class Fd
{
public:
    explicit Fd(int fd)
        : _fd(fd)
    {
    }
    ~Fd()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

bool writeAt(int fd, const std::vector<std::uint8_t>& bytes, std::uint64_t offset)
{
    return pwriteAll(fd, bytes.data(), bytes.size(), offset);
}

// Where the parts of an unfinished movie lie: ftyp 'qt  ', the reserve (a 'free' atom holding the
// layout record), 'wide', and an mdat of size 0, which runs to the end of the file.
struct Head
{
    bool unfinished = false;
    std::uint64_t reserveAt = 0;
    std::uint64_t reserveSize = 0;
    std::uint64_t wideAt = 0; // 0: no 'wide' right before the mdat
    std::uint64_t mdatAt = 0;
};

Head readHead(int fd, std::uint64_t fileSize)
{
    Head h;
    std::uint64_t pos = 0;
    std::uint64_t lastWide = 0;
    for (int i = 0; i < kMaxHeadAtoms && fileSize - pos >= 8; ++i) {
        std::uint8_t b[12];
        if (!preadAll(fd, b, 8, pos))
            return {};
        const std::uint64_t size = word32(b);
        const std::uint32_t type = word32(b + 4);
        if (i == 0) {
            if (type != fourcc("ftyp") || size < 12 || size > fileSize || !preadAll(fd, b + 8, 4, pos + 8)
                || word32(b + 8) != fourcc("qt  "))
                return {};
        } else if (type == fourcc("mdat")) {
            if (size != 0)
                return {}; // it has a size: written to the end by Close, or not by this library
            h.unfinished = true;
            h.mdatAt = pos;
            h.wideAt = lastWide + 8 == pos ? lastWide : 0;
            return h;
        } else if (type == fourcc("free") || type == fourcc("wide")) {
            if (size < 8 || size > fileSize - pos)
                return {};
            if (type == fourcc("wide") && size == 8)
                lastWide = pos;
            if (type == fourcc("free") && h.reserveAt == 0) {
                h.reserveAt = pos;
                h.reserveSize = size;
            }
        } else {
            return {}; // a moov, or a file of another kind
        }
        pos += size;
    }
    return {};
}

// What the walk of the media data found whole.
struct Walk
{
    std::vector<std::uint32_t> frameSizes;
    std::vector<std::uint64_t> chunkOffsets; // video chunks: frames back to back
    std::vector<std::uint32_t> chunkFrames;
    std::vector<std::uint64_t> groups; // sound: one burst per track, in track order
    std::uint64_t end = 0; // end of the last whole frame or group
    bool tooLong = false; // kMaxUnits walked before the end
};

bool isFrameHeader(const std::uint8_t* b)
{
    if (word32(b + 4) != fourcc("icpf"))
        return false;
    const std::uint32_t size = word32(b);
    const std::uint32_t header = (std::uint32_t(b[8]) << 8) | b[9];
    return header >= 13 && size > 8 + header && size <= kMaxFrameBytes;
}

// Frames follow one another within a video chunk; after each chunk come as many groups of sound as were
// ready, at most audioBurst + 1 of them. A group is kept once a frame (whole or cut), the end of the
// file or a cut group follows it: a group that only garbage follows is not the writer's.
Walk walkMedia(int fd, std::uint64_t start, std::uint64_t fileSize, const MovieLayout& m, unsigned audioBurst)
{
    const std::uint64_t burstBytes = std::uint64_t(CQTStreaming::kAudioBurstFrames)
        * (m.audioForm ? m.audioForm->kind.bytes : 0) * m.audio.channelsPerTrack;
    const std::uint64_t groupBytes = burstBytes * m.audioTables.size();
    Walk w;
    w.end = start;
    std::vector<std::uint64_t> pending;
    bool inChunk = false;
    std::uint64_t pos = start;
    auto keepPending = [&](std::uint64_t end) {
        w.groups.insert(w.groups.end(), pending.begin(), pending.end());
        pending.clear();
        w.end = end;
    };
    while (pos < fileSize && w.frameSizes.size() + w.groups.size() + pending.size() < kMaxUnits) {
        const std::uint64_t left = fileSize - pos;
        std::uint8_t b[12];
        const bool read = left >= sizeof b && preadAll(fd, b, sizeof b, pos);
        if (read && isFrameHeader(b)) {
            const std::uint32_t size = word32(b);
            keepPending(pos);
            if (size > left)
                return w; // the frame the file was cut in
            if (!inChunk) {
                w.chunkOffsets.push_back(pos);
                w.chunkFrames.push_back(0);
                inChunk = true;
            }
            w.frameSizes.push_back(size);
            w.chunkFrames.back()++;
            pos += size;
            w.end = pos;
            continue;
        }
        // An index this recovery wrote after the data before it was cut short.
        if (read && word32(b + 4) == fourcc("moov") && word32(b) >= 8 && word32(b) <= left) {
            keepPending(pos);
            return w;
        }
        if (groupBytes == 0 || w.frameSizes.empty() || pending.size() > audioBurst)
            break;
        if (left < groupBytes) {
            keepPending(pos); // the group the file was cut in
            return w;
        }
        pending.push_back(pos);
        inChunk = false;
        pos += groupBytes;
    }
    if (pos == fileSize)
        keepPending(pos);
    w.tooLong = pos < fileSize && w.frameSizes.size() + w.groups.size() + pending.size() >= kMaxUnits;
    return w;
}

// The movie's tables from the walk: every whole frame, every whole group.
void fillTables(MovieLayout& m, const Walk& w)
{
    TrackTable& v = m.videoTable;
    v.chunkOffsets = w.chunkOffsets;
    v.chunkSamples = w.chunkFrames;
    v.sampleSizes = w.frameSizes;
    v.samples = w.frameSizes.size();
    const std::uint64_t burstBytes = std::uint64_t(CQTStreaming::kAudioBurstFrames)
        * (m.audioForm ? m.audioForm->kind.bytes : 0) * m.audio.channelsPerTrack;
    for (std::size_t t = 0; t < m.audioTables.size(); ++t) {
        TrackTable& a = m.audioTables[t];
        for (std::uint64_t g : w.groups) {
            a.chunkOffsets.push_back(g + t * burstBytes);
            a.chunkSamples.push_back(CQTStreaming::kAudioBurstFrames);
        }
        a.samples = std::uint64_t(w.groups.size()) * CQTStreaming::kAudioBurstFrames;
    }
}

// Cuts a track's table to its first keep samples.
void cutToSamples(TrackTable& t, std::uint64_t keep)
{
    keep = std::min(keep, t.samples);
    std::uint64_t seen = 0;
    for (std::size_t c = 0; c < t.chunkSamples.size(); ++c) {
        if (seen + t.chunkSamples[c] >= keep) {
            t.chunkSamples[c] = std::uint32_t(keep - seen);
            const std::size_t chunks = t.chunkSamples[c] ? c + 1 : c;
            t.chunkOffsets.resize(chunks);
            t.chunkSamples.resize(chunks);
            break;
        }
        seen += t.chunkSamples[c];
    }
    if (!t.sampleSizes.empty())
        t.sampleSizes.resize(std::size_t(keep));
    t.samples = keep;
}

// In the file the sound lags the pictures by up to a video chunk. The movie ends with the last picture
// whose sound is all there, and its sound with that picture, so that its tracks last as long as a
// finished movie's do. Without any whole group of sound the pictures are kept alone. Returns the number
// of pictures left out.
std::uint64_t keepInStep(MovieLayout& m)
{
    if (m.audioTables.empty() || m.audioTables[0].samples == 0)
        return 0;
    using Wide = unsigned __int128;
    const Wide perFrame = Wide(m.audio.sampleRate) * m.video.frameDuration;
    const Wide scale = m.video.timeScale;
    const auto soundOf = [&](std::uint64_t frames) { return std::uint64_t(frames * perFrame / scale); };
    const std::uint64_t sound = m.audioTables[0].samples;
    std::uint64_t frames = m.videoTable.samples;
    if (soundOf(frames) > sound)
        frames = std::uint64_t(sound * scale / perFrame);
    const std::uint64_t left = m.videoTable.samples - frames;
    cutToSamples(m.videoTable, frames);
    for (TrackTable& t : m.audioTables)
        cutToSamples(t, soundOf(frames));
    return left;
}

void setTimecodeSample(MovieLayout& m, std::uint64_t offset)
{
    TrackTable& t = m.timecodeTable;
    t = TrackTable {};
    t.chunkOffsets.push_back(offset);
    t.chunkSamples.push_back(1);
    t.sampleSizes.push_back(4);
    t.samples = 1;
}

// The index, then a 'free' atom holding the timecode sample, for a given place in the file.
std::vector<std::uint8_t> indexAt(MovieLayout& m, std::uint64_t at)
{
    if (m.hasTimecode) {
        setTimecodeSample(m, 0);
        setTimecodeSample(m, at + buildMoov(m).size() + 8);
    }
    std::vector<std::uint8_t> bytes = buildMoov(m);
    AtomWriter tail;
    tail.u32(8 + 4);
    tail.u32(fourcc("free"));
    tail.u32(m.startFrame);
    bytes.insert(bytes.end(), tail.bytes().begin(), tail.bytes().end());
    return bytes;
}

std::vector<std::uint8_t> be32Bytes(std::uint32_t v)
{
    AtomWriter w;
    w.u32(v);
    return w.bytes();
}

CQTRecovery::Report outcome(Outcome o, const std::string& path, const std::string& why)
{
    CQTRecovery::Report r;
    r.outcome = o;
    r.message = path + ": " + why;
    return r;
}

} // namespace

CQTRecovery::Report CQTRecovery::Recover(const std::string& path)
{
    bool readOnly = false;
    int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (raw < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
        readOnly = true;
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    }
    if (raw < 0)
        return {};
    Fd fd(raw);
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // A writer holds its movie locked until Close.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        Report r;
        r.outcome = errno == EWOULDBLOCK ? Outcome::InUse : Outcome::NotNeeded;
        return r;
    }
    const std::uint64_t fileSize = std::uint64_t(st.st_size);
    const Head head = readHead(fd.get(), fileSize);
    if (!head.unfinished)
        return {};

    MovieLayout m;
    unsigned audioBurst = 0;
    std::vector<std::uint8_t> record(std::size_t(
        std::min<std::uint64_t>(head.reserveSize > 8 ? head.reserveSize - 8 : 0, kMaxRecordBytes)));
    if (head.reserveAt == 0 || record.empty()
        || !preadAll(fd.get(), record.data(), record.size(), head.reserveAt + 8)
        || !RecoveryRecord::decode(record.data(), record.size(), m, audioBurst))
        return outcome(
            Outcome::Unrecoverable, path, "lacks its index and holds no track layout: left as it is");
    const std::uint64_t recordBytes = word32(record.data());
    if (!m.hasVideo
        || std::find(std::begin(kFramedCodecs), std::end(kFramedCodecs), m.video.codecType)
            == std::end(kFramedCodecs))
        return outcome(Outcome::Unrecoverable, path,
            "lacks its index; its pictures ('" + fourccText(m.video.codecType)
                + "') cannot be told from its sound: left as it is");
    if (readOnly)
        return outcome(Outcome::Unrecoverable, path, "lacks its index and cannot be written: left as it is");

    const std::uint64_t mediaStart = head.mdatAt + 8;
    const Walk walk = walkMedia(fd.get(), mediaStart, fileSize, m, audioBurst);
    if (walk.tooLong)
        return outcome(Outcome::Unrecoverable, path,
            "lacks its index and holds too many frames to recover: left as it is");
    if (walk.frameSizes.empty())
        return outcome(
            Outcome::Unrecoverable, path, "lacks its index and holds no whole picture: left as it is");
    fillTables(m, walk);
    const std::uint64_t leftOut = keepInStep(m);

    // Each step leaves a file that is either still unfinished (recovery starts again) or whole.
    int fail = 0;
    auto sync = [&] { return ::fdatasync(fd.get()) == 0 || errno == EINVAL; };
    const std::uint64_t end = walk.end;
    if (end < fileSize && (::ftruncate(fd.get(), off_t(end)) != 0 || !sync()))
        fail = errno;
    const std::uint64_t reserveEnd = head.reserveAt + head.reserveSize;
    const std::uint64_t indexAtReserve = head.reserveAt + 8 + recordBytes;
    std::vector<std::uint8_t> index = indexAt(m, indexAtReserve);
    const bool inReserve = index.size() + 8 <= reserveEnd - std::min(reserveEnd, indexAtReserve);
    if (!fail && inReserve) {
        // The index after the record, a 'free' atom for the rest of the reserve; then the reserve's own
        // header shrinks to the record, which brings the index in.
        AtomWriter rest;
        rest.u32(std::uint32_t(reserveEnd - indexAtReserve - (index.size() - 12)));
        rest.u32(fourcc("free"));
        rest.u32(m.startFrame);
        index.resize(index.size() - 12);
        index.insert(index.end(), rest.bytes().begin(), rest.bytes().end());
        if (!writeAt(fd.get(), index, indexAtReserve) || !sync()
            || !writeAt(fd.get(), be32Bytes(std::uint32_t(8 + recordBytes)), head.reserveAt) || !sync())
            fail = errno ? errno : EIO;
    } else if (!fail) {
        index = indexAt(m, end);
        if (!writeAt(fd.get(), index, end) || !sync())
            fail = errno ? errno : EIO;
    }
    // The mdat gets its size (with the 'wide' before it, a 64-bit one); for the index after the data this
    // is the step that brings the index in.
    if (!fail) {
        AtomWriter mdat;
        std::uint64_t at = head.mdatAt;
        if (head.wideAt) {
            at = head.wideAt;
            mdat.u32(1);
            mdat.u32(fourcc("mdat"));
            mdat.u64(end - at);
        } else if (end - at <= 0xFFFFFFFFu) {
            mdat.u32(std::uint32_t(end - at));
            mdat.u32(fourcc("mdat"));
        }
        if (mdat.size() == 0 && !inReserve)
            fail = EFBIG;
        else if (mdat.size() && (!writeAt(fd.get(), mdat.bytes(), at) || !sync()))
            fail = errno ? errno : EIO;
    }

    Report r;
    r.videoFrames = unsigned(m.videoTable.samples);
    r.audioTracks = unsigned(m.audioTables.size());
    r.soundFrames = m.audioTables.empty() ? 0 : m.audioTables[0].samples;
    r.keptBytes = end - mediaStart;
    r.droppedBytes = fileSize - end;
    if (fail) {
        r.outcome = Outcome::Failed;
        r.message = path + ": recovery of the movie without index failed: " + std::strerror(fail);
        return r;
    }
    r.outcome = Outcome::Recovered;
    // The movie keeps the time its take was last written, which orders it among the clips.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd.get(), times);
    char line[256];
    std::snprintf(line, sizeof line,
        ": recovered a movie without index: %u pictures (%.2f s), %llu sound samples on each of %u tracks, "
        "%llu bytes cut from its end, %llu pictures past the sound left out",
        r.videoFrames, double(r.videoFrames) * m.video.frameDuration / m.video.timeScale,
        static_cast<unsigned long long>(r.soundFrames), r.audioTracks,
        static_cast<unsigned long long>(r.droppedBytes), static_cast<unsigned long long>(leftOut));
    r.message = path + line;
    return r;
}
