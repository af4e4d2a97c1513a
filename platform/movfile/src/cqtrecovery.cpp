// Recovery of movies left without their index: the media data walked as the writer lays it out.
#include "movfile/cqtrecovery.h"

#include "atomreader.h"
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
#include <optional>
#include <set>

using namespace movfile;

namespace {

using Outcome = CQTRecovery::Outcome;

constexpr std::uint32_t kMaxFrameBytes = 512u << 20;
// Frames and groups of sound walked at most (some 77 hours at 60 frames a second): a file of tiny forged
// frames must not fill memory with their tables.
constexpr std::size_t kMaxUnits = std::size_t(1) << 24;
constexpr std::uint64_t kMaxRecordBytes = 4096;
// What the recorder records: a layout record outside these bounds is refused before anything is read.
constexpr std::uint32_t kMaxFramesPerSecond = 240;
constexpr int kMaxWidth = 8192;
constexpr int kMaxHeight = 4320;
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
constexpr unsigned kMaxChannels = 16; // over all sound tracks
// Where the walk stops at a run of zero bytes, the run reaches at least to the next block boundary: a
// block that was never written.
constexpr std::uint64_t kBlock = 4096;
// The media data is read through a window of this size; a frame's head and first slice table must fit in it.
constexpr std::size_t kWindowBytes = 64 * 1024;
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
// layout record), 'wide', and an mdat of size 0, which runs to the end of the file. A recovery stopped
// after it brought its index into the reserve leaves the reserve shrunk to the record, the index and a
// 'free' atom after it; the reserve then reaches, as it did, to the 'wide'. A movie whose reserve still
// holds the layout record is finished only once an index stands beside its sized mdat (before it, or at
// its end): a close torn by a power cut can leave the mdat's size without the index.
struct Head
{
    bool unfinished = false;
    std::uint64_t reserveAt = 0;
    std::uint64_t reserveSize = 0;
    std::uint64_t wideAt = 0; // 0: no 'wide' right before the mdat; for a sized mdat, its 64-bit header
    std::uint64_t mdatAt = 0;
    // Finished by a recovery: the end of the 'free' atom before the mdat, where the take's time stamp is.
    std::uint64_t stampEnd = 0;
};

bool holdsRecord(int fd, const Head& h)
{
    std::uint8_t b[8];
    return h.reserveAt && h.reserveSize >= 16 && preadAll(fd, b, sizeof b, h.reserveAt + 8)
        && word32(b + 4) == fourcc("zrcv") && word32(b) >= 8 && word32(b) <= h.reserveSize - 8;
}

Head readHead(int fd, std::uint64_t fileSize)
{
    Head h;
    std::uint64_t pos = 0;
    std::uint64_t lastWide = 0;
    std::uint64_t lastFree = 0, lastFreeEnd = 0;
    bool indexIn = false;
    for (int i = 0; i < kMaxHeadAtoms && fileSize - pos >= 8; ++i) {
        std::uint8_t b[16];
        if (!preadAll(fd, b, 8, pos))
            return {};
        const std::uint64_t size = word32(b);
        const std::uint32_t type = word32(b + 4);
        if (i == 0) {
            if (type != fourcc("ftyp") || size < 12 || size > fileSize || !preadAll(fd, b + 8, 4, pos + 8)
                || word32(b + 8) != fourcc("qt  "))
                return {};
        } else if (type == fourcc("mdat")) {
            if (size != 0) {
                // Written to the end by Close or a recovery, or not by this library. Sized by this
                // library: a 64-bit size reaching inside the file.
                if (size != 1 || fileSize - pos < 16 || !preadAll(fd, b + 8, 8, pos + 8))
                    return {};
                const std::uint64_t large = (std::uint64_t(word32(b + 8)) << 32) | word32(b + 12);
                if (large < 16 || large > fileSize - pos || !holdsRecord(fd, h))
                    return {};
                std::uint8_t after[8];
                const std::uint64_t end = pos + large;
                const bool indexAfter = fileSize - end >= 8 && preadAll(fd, after, 8, end)
                    && word32(after + 4) == fourcc("moov") && word32(after) >= 8
                    && word32(after) <= fileSize - end;
                if (indexIn || indexAfter) {
                    if (lastFreeEnd == pos && lastFreeEnd - lastFree >= 8 + 16)
                        h.stampEnd = lastFreeEnd;
                    Head finished;
                    finished.reserveAt = h.reserveAt;
                    finished.stampEnd = h.stampEnd;
                    return finished;
                }
                // The mdat's size without its index: the media data starts after the 64-bit header.
                h.unfinished = true;
                h.wideAt = pos;
                h.mdatAt = pos + 8;
                return h;
            }
            h.unfinished = true;
            h.mdatAt = pos;
            h.wideAt = lastWide + 8 == pos ? lastWide : 0;
            if (indexIn)
                h.reserveSize = (h.wideAt ? h.wideAt : h.mdatAt) - h.reserveAt;
            return h;
        } else if (type == fourcc("moov") && !indexIn && h.reserveAt && pos == h.reserveAt + h.reserveSize
            && size >= 8 && size <= fileSize - pos) {
            indexIn = true; // the index this recovery brought into the reserve
        } else if (type == fourcc("free") || type == fourcc("wide")) {
            if (size < 8 || size > fileSize - pos)
                return {};
            if (type == fourcc("wide") && size == 8)
                lastWide = pos;
            if (type == fourcc("free") && h.reserveAt == 0) {
                h.reserveAt = pos;
                h.reserveSize = size;
            }
            if (type == fourcc("free")) {
                lastFree = pos;
                lastFreeEnd = pos + size;
            }
        } else {
            return {}; // a moov elsewhere, or a file of another kind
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
    // The take's number of each video chunk's first frame and of each group, which gaps (chunks left out
    // as damaged) leave out of step with the walk's order. Empty: in the walk's order.
    std::vector<std::uint64_t> chunkFirstFrames;
    std::vector<std::uint64_t> groupNumbers;
    unsigned gaps = 0; // damaged stretches walked over
    // The first read the medium failed (errno; 0: none) and where: nothing after it is cut.
    int readError = 0;
    std::uint64_t readErrorAt = 0;
    // Why the walk stopped before the end of the take's marked chunks, when it did.
    const char* stoppedBecause = nullptr;
    std::uint64_t end = 0; // end of the last whole frame or group
    bool tooLong = false; // kMaxUnits walked before the end
    // What follows end is shown to be no more of the take: the end of the file, a frame or group the file
    // was cut in, blocks never written, or an index of an earlier recovery. Otherwise the data stops
    // following the layout record there (stale blocks, a torn write, a bad sector): the head before it
    // is the take, and nothing after it may be cut.
    bool tailPartial = false;
    // From one track's burst of a group to the next track's.
    std::uint64_t burstStride = 0;
};

// The fewest bytes a ProRes picture of width x height takes: its atom, frame and picture headers, and a
// two-byte size for each slice (a slice spans at most eight macroblocks of a row).
std::uint64_t minFrameBytes(const MovieLayout& m)
{
    const std::uint64_t mbWide = (std::uint64_t(m.video.width) + 15) / 16;
    const std::uint64_t mbHigh = (std::uint64_t(m.video.height) + 15) / 16;
    return 8 + 20 + 8 + 2 * ((mbWide + 7) / 8) * mbHigh;
}

// What the pictures of a take must show: the recorded size, and no fewer bytes than the smallest ProRes
// picture of it.
struct Shape
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t minBytes = 0;
};

Shape shapeOf(const MovieLayout& m)
{
    return {std::uint32_t(m.video.width), std::uint32_t(m.video.height), minFrameBytes(m)};
}

// Bytes of a frame read before its picture header can be looked at.
constexpr std::size_t kFrameHeadBytes = 20;

std::uint32_t frameHeaderBytes(const std::uint8_t* b)
{
    return (std::uint32_t(b[8]) << 8) | b[9];
}

// The first kFrameHeadBytes of a frame: its size, 'icpf', the frame header's size and the picture size,
// which must be the recorded one.
bool isFrameHeader(const std::uint8_t* b, const Shape& s)
{
    if (word32(b + 4) != fourcc("icpf"))
        return false;
    const std::uint32_t size = word32(b);
    const std::uint32_t header = frameHeaderBytes(b);
    const std::uint32_t width = (std::uint32_t(b[16]) << 8) | b[17];
    const std::uint32_t height = (std::uint32_t(b[18]) << 8) | b[19];
    return header >= 13 && size > 8 + header + 8 && size >= s.minBytes && size <= kMaxFrameBytes
        && width == s.width && height == s.height;
}

// The first picture header of a frame (b holds the frame from its start to 8 bytes past its frame
// header): the header's own size, the picture's size within the frame, and the slice count and slice
// width a coder of this picture size writes (one slice a row of a field in interlaced frames). A file of
// pictures that are headers and zeros fails here or at their slice table.
bool holdsPicture(const std::uint8_t* b, const Shape& s)
{
    const std::uint32_t size = word32(b);
    const std::uint32_t header = frameHeaderBytes(b);
    const std::uint8_t* p = b + 8 + header;
    const std::uint32_t pictureHeader = p[0] >> 3u;
    const std::uint32_t pictureBytes = word32(p + 1);
    const std::uint32_t slices = (std::uint32_t(p[5]) << 8) | p[6];
    const unsigned log2Width = p[7] >> 4u;
    const unsigned log2Height = p[7] & 15u;
    if (pictureHeader < 8 || log2Width > 3 || log2Height != 0)
        return false;
    const bool interlaced = ((b[20] >> 2) & 3) != 0;
    const std::uint32_t mbWide = (s.width + 15) / 16;
    const std::uint32_t mbHigh = interlaced ? (s.height + 31) / 32 : (s.height + 15) / 16;
    const std::uint32_t perRow
        = (mbWide >> log2Width) + unsigned(__builtin_popcount(mbWide & ((1u << log2Width) - 1)));
    return slices == mbHigh * perRow && pictureBytes >= pictureHeader + 2 * slices
        && pictureBytes <= size - 8 - header;
}

// Bytes of a frame from its start to the end of its first picture's slice table (b as for holdsPicture).
std::size_t sliceTableEnd(const std::uint8_t* b)
{
    const std::uint8_t* p = b + 8 + frameHeaderBytes(b);
    return 8 + frameHeaderBytes(b) + (p[0] >> 3u) + 2 * ((std::size_t(p[5]) << 8) | p[6]);
}

// The slice table (b holds the frame to its end): slices that are not empty and fill the picture.
bool slicesFillPicture(const std::uint8_t* b)
{
    const std::uint8_t* p = b + 8 + frameHeaderBytes(b);
    const std::uint32_t pictureHeader = p[0] >> 3u;
    const std::uint32_t slices = (std::uint32_t(p[5]) << 8) | p[6];
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < slices; ++i) {
        const std::uint32_t bytes
            = (std::uint32_t(p[pictureHeader + 2 * i]) << 8) | p[pictureHeader + 2 * i + 1];
        if (bytes == 0)
            return false;
        sum += bytes;
    }
    return sum == word32(p + 1) - pictureHeader - 2 * slices;
}

// True when from `at` to the next block boundary (or the end of the file) every byte is zero.
bool unwrittenAt(int fd, std::uint64_t at, std::uint64_t fileSize)
{
    const std::uint64_t to = std::min(fileSize, (at + 12 + kBlock - 1) / kBlock * kBlock);
    std::uint8_t b[2 * kBlock];
    if (to <= at || to - at > sizeof b || !preadAll(fd, b, std::size_t(to - at), at))
        return false;
    return std::all_of(b, b + (to - at), [](std::uint8_t x) { return x == 0; });
}

// True when [from, to) holds the header of a frame: a tail that would be cut as part of one group of
// sound must not hide pictures.
bool holdsFrame(int fd, std::uint64_t from, std::uint64_t to, const Shape& shape)
{
    constexpr std::size_t kRead = 1 << 20;
    std::vector<std::uint8_t> b(kRead + kFrameHeadBytes);
    for (std::uint64_t pos = from; pos < to; pos += kRead) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(to - pos, kRead + kFrameHeadBytes));
        if (!preadAll(fd, b.data(), n, pos))
            return true;
        for (std::size_t i = 4; i + 4 <= n; ++i) {
            const std::uint8_t* p
                = static_cast<const std::uint8_t*>(std::memchr(b.data() + i, 'i', n - i - 3));
            if (!p)
                break;
            i = std::size_t(p - b.data());
            if (std::memcmp(p, "icpf", 4) == 0 && i - 4 + kFrameHeadBytes <= n && isFrameHeader(p - 4, shape))
                return true;
        }
    }
    return false;
}

// Reads the media data front to back through a window, so that a file of many small pictures costs one
// read per window rather than one per picture.
class WindowReader
{
public:
    WindowReader(int fd, std::uint64_t fileSize)
        : _fd(fd)
        , _fileSize(fileSize)
        , _buf(kWindow)
    {
    }
    // False past the end of the file, or where the medium fails the read (see error()).
    bool read(std::uint64_t pos, std::uint8_t* out, std::size_t n)
    {
        if (pos < _at || pos + n > _at + _len) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(kWindow, _fileSize - pos));
            if (pos >= _fileSize || want < n)
                return false;
            if (!preadAll(_fd, _buf.data(), want, pos)) {
                // An unreadable block somewhere in the window: the bytes asked for alone.
                _len = 0;
                errno = 0;
                if (preadAll(_fd, out, n, pos))
                    return true;
                noteFailure(pos);
                return false;
            }
            _at = pos;
            _len = want;
        }
        std::memcpy(out, _buf.data() + (pos - _at), n);
        return true;
    }
    void noteFailure(std::uint64_t pos)
    {
        ++_failures;
        if (_error == 0) {
            _error = errno ? errno : EIO;
            _errorAt = pos;
        }
    }
    int error() const { return _error; }
    unsigned failures() const { return _failures; }
    std::uint64_t errorAt() const { return _errorAt; }

private:
    static constexpr std::size_t kWindow = kWindowBytes;
    int _fd;
    std::uint64_t _fileSize;
    std::vector<std::uint8_t> _buf;
    std::uint64_t _at = 0;
    std::size_t _len = 0;
    int _error = 0;
    std::uint64_t _errorAt = 0;
    unsigned _failures = 0;
};

// True when the frame whose first kFrameHeadBytes are b, at pos with left bytes of the file from there,
// holds a picture of the take's shape. A frame whose first picture's head the file was cut in is taken on
// what it holds of it.
bool frameAt(WindowReader& reader, std::vector<std::uint8_t>& head, const std::uint8_t* b, std::uint64_t pos,
    std::uint64_t left, const Shape& shape)
{
    if (!isFrameHeader(b, shape))
        return false;
    const std::size_t headBytes = 8 + frameHeaderBytes(b) + 8;
    if (headBytes > left)
        return true;
    if (headBytes > head.size() || !reader.read(pos, head.data(), headBytes)
        || !holdsPicture(head.data(), shape))
        return false;
    const std::size_t tableBytes = sliceTableEnd(head.data());
    return tableBytes > left
        || (tableBytes <= head.size() && reader.read(pos, head.data(), tableBytes)
            && slicesFillPicture(head.data()));
}

// Frames follow one another within a video chunk; after each chunk come as many groups of sound as were
// ready, at most audioBurst + 1 of them. A group is kept once a frame (whole or cut), the end of the
// file, a cut group or blocks never written follow it: a group that only garbage follows is not the
// writer's.
Walk walkMediaWith(WindowReader& reader, int fd, std::uint64_t start, std::uint64_t fileSize,
    const MovieLayout& m, unsigned audioBurst)
{
    const std::uint64_t burstBytes = std::uint64_t(CQTStreaming::kAudioBurstFrames)
        * (m.audioForm ? m.audioForm->kind.bytes : 0) * m.audio.channelsPerTrack;
    const std::uint64_t groupBytes = burstBytes * m.audioTables.size();
    const Shape shape = shapeOf(m);
    std::vector<std::uint8_t> head(kWindowBytes);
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
    auto partialAt = [&](std::uint64_t end) {
        keepPending(end);
        w.tailPartial = true;
        return w;
    };
    // Blocks that were never written (writes still in flight when the writer died) end the take: where
    // the next frame should have begun, or inside the groups after the last frame (to). The groups wholly
    // before the first such block are kept.
    auto holeEnd = [&](std::uint64_t to) -> std::optional<Walk> {
        // Where a hole can begin: where a group or the next frame should, or at a block boundary.
        const std::uint64_t from = w.end;
        std::vector<std::uint64_t> starts(pending.begin(), pending.end());
        starts.push_back(from);
        starts.push_back(to);
        for (std::uint64_t at = (from / kBlock + 1) * kBlock; at < to; at += kBlock)
            starts.push_back(at);
        std::sort(starts.begin(), starts.end());
        for (const std::uint64_t at : starts) {
            if (at < fileSize && unwrittenAt(fd, at, fileSize)) {
                std::size_t whole = 0;
                while (whole < pending.size() && pending[whole] + groupBytes <= at)
                    ++whole;
                const std::uint64_t end = whole ? pending[whole - 1] + groupBytes : from;
                pending.resize(whole);
                return partialAt(end);
            }
        }
        return std::nullopt;
    };
    while (pos < fileSize && w.frameSizes.size() + w.groups.size() + pending.size() < kMaxUnits) {
        const std::uint64_t left = fileSize - pos;
        std::uint8_t b[kFrameHeadBytes];
        const bool read = left >= sizeof b && reader.read(pos, b, sizeof b);
        if (left >= sizeof b && !read)
            break; // a read the medium failed: damage, not sound
        const std::uint32_t size = word32(b);
        if (read && frameAt(reader, head, b, pos, left, shape)) {
            keepPending(pos);
            if (size > left)
                return partialAt(pos); // the frame the file was cut in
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
        if (read && word32(b + 4) == fourcc("moov") && word32(b) >= 8 && !w.frameSizes.empty())
            return partialAt(pos);
        if (groupBytes == 0 || w.frameSizes.empty() || pending.size() > audioBurst)
            break;
        if (left < groupBytes) {
            // The group the file was cut in, unless pictures lie in it: then the groups are not this size.
            if (holdsFrame(fd, pos, fileSize, shape))
                break;
            if (std::optional<Walk> cut = holeEnd(pos))
                return *cut;
            return partialAt(pos);
        }
        pending.push_back(pos);
        inChunk = false;
        pos += groupBytes;
    }
    // A file that ends where a group does may still end in blocks never written.
    if (pos == fileSize) {
        if (std::optional<Walk> cut = holeEnd(pos))
            return *cut;
        return partialAt(pos);
    }
    w.tooLong = w.frameSizes.size() + w.groups.size() + pending.size() >= kMaxUnits;
    if (!w.tooLong)
        if (std::optional<Walk> cut = holeEnd(pos))
            return *cut;
    // The data stops following its layout record. Groups after the last frame are not shown to be sound,
    // nor is that frame shown to end where its size says: the head before it is what checks out.
    if (!w.tooLong && !w.frameSizes.empty()) {
        w.end -= w.frameSizes.back();
        w.frameSizes.pop_back();
        if (--w.chunkFrames.back() == 0) {
            w.chunkFrames.pop_back();
            w.chunkOffsets.pop_back();
        }
    }
    return w;
}

// A mark of the take that a search found: where it starts and its running number.
struct FoundMark
{
    std::uint64_t at = 0;
    std::uint32_t number = 0;
};

// Calls visit(bytes, offset, starts, size) over [from, to) in large reads: a pattern may begin in the
// first `starts` bytes, and `size` bytes (up to `overlap` more, within the file) are there. A read the
// medium fails is done again block by block, and a block it cannot read is passed over (and noted in
// reader). visit returns false to stop.
template <typename Visit>
void scanFile(int fd, WindowReader& reader, std::uint64_t from, std::uint64_t to, std::uint64_t fileSize,
    std::size_t overlap, Visit visit)
{
    // Reads grow from two blocks: what is looked for is most often near.
    constexpr std::size_t kMaxRead = 1 << 20;
    std::size_t piece = 2 * kBlock;
    std::vector<std::uint8_t> b;
    // 1: go on, 0: stop, -1: unreadable.
    auto span = [&](std::uint64_t at, std::size_t starts, std::size_t more) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(fileSize - at, starts + more));
        if (b.size() < n)
            b.resize(n);
        errno = 0;
        if (!preadAll(fd, b.data(), n, at))
            return -1;
        return visit(b.data(), at, starts, n) ? 1 : 0;
    };
    for (std::uint64_t pos = from; pos < to; pos += piece, piece = std::min(2 * piece, kMaxRead)) {
        const std::size_t starts = std::size_t(std::min<std::uint64_t>(to - pos, piece));
        int r = span(pos, starts, overlap);
        if (r == 0)
            return;
        if (r > 0)
            continue;
        for (std::uint64_t at = pos; at < pos + starts;) {
            const std::uint64_t next = std::min(pos + starts, (at / kBlock + 1) * kBlock);
            r = span(at, std::size_t(next - at), overlap);
            if (r < 0)
                r = span(at, std::size_t(next - at), 0);
            if (r == 0)
                return;
            if (r < 0)
                reader.noteFailure(at);
            at = next;
        }
    }
}

// The first mark of the take starting in [from, to) whose number is at least `least`.
std::optional<FoundMark> findMark(int fd, WindowReader& reader, std::uint64_t from, std::uint64_t to,
    std::uint64_t fileSize, std::uint64_t take, std::uint32_t least)
{
    std::optional<FoundMark> found;
    scanFile(fd, reader, from, to, fileSize, ChunkMark::kBytes - 1,
        [&](const std::uint8_t* b, std::uint64_t at, std::size_t starts, std::size_t n) {
            for (std::size_t i = 4; i + 4 <= n;) {
                const void* z = ::memmem(b + i, n - i, "zmrk", 4);
                if (!z)
                    return true;
                const std::size_t start = std::size_t(static_cast<const std::uint8_t*>(z) - b) - 4;
                if (start >= starts)
                    return true;
                if (start + ChunkMark::kBytes <= n) {
                    ByteCursor c(b + start, ChunkMark::kBytes);
                    const std::uint32_t size = c.u32();
                    c.u32();
                    const std::uint64_t id = c.u64();
                    const std::uint32_t number = c.u32();
                    if (size == ChunkMark::kBytes && id == take && number >= least) {
                        found = FoundMark {at + start, number};
                        return false;
                    }
                }
                i = start + 8;
            }
            return true;
        });
    return found;
}

// True when the medium reads [from, to) (a failure is noted in reader).
bool readable(int fd, WindowReader& reader, std::uint64_t from, std::uint64_t to, std::uint64_t fileSize)
{
    const unsigned failures = reader.failures();
    scanFile(fd, reader, from, to, fileSize, 0,
        [](const std::uint8_t*, std::uint64_t, std::size_t, std::size_t) { return true; });
    return reader.failures() == failures;
}

// A chunk of the take in a damaged stretch: its pictures (for one that is damaged, only their count
// holds) or a burst of sound; kept when its mark is there and its bytes are shown whole.
struct GapChunk
{
    bool video = false;
    std::uint64_t at = 0;
    std::vector<std::uint32_t> frames;
    bool keep = false;
};

// Frames of the take back to back from `from`, each whole before `limit`; returns where they end.
std::uint64_t tileFrames(WindowReader& reader, std::vector<std::uint8_t>& head, const Shape& shape,
    std::uint64_t from, std::uint64_t limit, std::vector<std::uint32_t>& sizes)
{
    std::uint64_t p = from;
    std::uint8_t b[kFrameHeadBytes];
    while (limit - p >= kFrameHeadBytes && reader.read(p, b, sizeof b)
        && frameAt(reader, head, b, p, limit - p, shape) && word32(b) <= limit - p) {
        sizes.push_back(word32(b));
        p += word32(b);
    }
    return p;
}

// What lies in a damaged stretch [from, to) of the take, to the mark of chunk `last` at `to`; its chunks
// from number `first` on, after the last mark the walk found. Marks of the take inside it split it; the
// chunk whose mark is damaged is not kept, nor is one whose bytes do not follow the layout record. Every
// chunk must be told apart (pictures, counted, or a burst of sound) for the tracks to stay in step: where
// one cannot, the reason (and no chunks).
std::optional<std::vector<GapChunk>> readGap(int fd, WindowReader& reader, std::vector<std::uint8_t>& head,
    const MovieLayout& m, std::uint64_t from, std::uint64_t to, std::uint32_t first, std::uint32_t last,
    std::uint64_t fileSize, const char*& why)
{
    const std::uint64_t burstBytes = std::uint64_t(CQTStreaming::kAudioBurstFrames)
        * (m.audioForm ? m.audioForm->kind.bytes : 0) * m.audio.channelsPerTrack;
    const bool sound = !m.audioTables.empty() && burstBytes > 0;
    const Shape shape = shapeOf(m);
    std::vector<FoundMark> bounds;
    for (std::uint64_t at = from; at < to;) {
        const std::uint32_t least = bounds.empty() ? first : bounds.back().number + 1;
        const std::optional<FoundMark> mark = findMark(fd, reader, at, to, fileSize, m.takeId, least);
        if (!mark || mark->number >= last)
            break;
        bounds.push_back(*mark);
        at = mark->at + ChunkMark::kBytes;
    }
    bounds.push_back({to, last});
    std::vector<GapChunk> chunks;
    std::uint64_t a = from;
    std::uint32_t number = first;
    for (const FoundMark& bound : bounds) {
        const std::uint64_t b = bound.at;
        if (b < a) {
            why = "its marks overlap";
            return std::nullopt;
        }
        if (bound.number == number) {
            // One chunk, its mark whole: pictures that fill it, a burst, or pictures one of which is
            // damaged.
            GapChunk c;
            c.at = a;
            const std::uint64_t end = tileFrames(reader, head, shape, a, b, c.frames);
            if (end == b && !c.frames.empty()) {
                c.video = c.keep = true;
            } else if (sound && b - a == burstBytes && !holdsFrame(fd, a, b, shape)) {
                c.keep = readable(fd, reader, a, b, fileSize);
            } else {
                // The frames after the damaged one: the first frame header from which frames fill the
                // rest of the chunk.
                c.video = true;
                std::uint64_t resume = b;
                std::vector<std::uint32_t> after;
                std::set<std::uint64_t> dead; // starts of frames known not to lead to the chunk's end
                scanFile(fd, reader, end + 1, b, fileSize, kFrameHeadBytes - 1 + 4,
                    [&](const std::uint8_t* bytes, std::uint64_t at, std::size_t starts, std::size_t n) {
                        for (std::size_t i = 4; i + 4 <= n;) {
                            const void* z = ::memmem(bytes + i, n - i, "icpf", 4);
                            if (!z)
                                return true;
                            const std::size_t hit = std::size_t(static_cast<const std::uint8_t*>(z) - bytes);
                            i = hit + 1;
                            if (hit - 4 >= starts)
                                return true;
                            // Frames from here, each a start looked at once.
                            std::vector<std::uint64_t> chain;
                            std::vector<std::uint32_t> sizes;
                            std::uint64_t p = at + hit - 4;
                            std::uint8_t h[kFrameHeadBytes];
                            while (p < b && !dead.count(p) && b - p >= sizeof h && reader.read(p, h, sizeof h)
                                && frameAt(reader, head, h, p, b - p, shape) && word32(h) <= b - p) {
                                chain.push_back(p);
                                sizes.push_back(word32(h));
                                p += word32(h);
                            }
                            if (p == b && !chain.empty()) {
                                resume = chain.front();
                                after = std::move(sizes);
                                return false;
                            }
                            dead.insert(chain.begin(), chain.end());
                            dead.insert(at + hit - 4);
                        }
                        return true;
                    });
                // The damaged frame is one when its size, still there, reaches the next one.
                std::uint8_t size[4];
                if (resume - end < shape.minBytes || !reader.read(end, size, sizeof size)
                    || word32(size) != resume - end) {
                    why = "the pictures of its damaged chunk cannot be counted";
                    return std::nullopt;
                }
                c.frames.push_back(0);
                c.frames.insert(c.frames.end(), after.begin(), after.end());
            }
            chunks.push_back(std::move(c));
        } else {
            // Chunks whose marks are damaged, then the one whose mark is whole: each pictures as far as
            // they follow each other, or a burst, then the 20 bytes of its mark.
            std::uint64_t p = a;
            for (std::uint32_t k = number; k <= bound.number; ++k) {
                GapChunk c;
                c.at = p;
                p = tileFrames(reader, head, shape, p, b, c.frames);
                if (!c.frames.empty()) {
                    c.video = true;
                } else if (sound && b - p >= burstBytes) {
                    p += burstBytes;
                } else {
                    why = "its chunks cannot be told apart";
                    return std::nullopt;
                }
                if (k < bound.number) {
                    if (b - p < ChunkMark::kBytes) {
                        why = "its chunks cannot be told apart";
                        return std::nullopt;
                    }
                    p += ChunkMark::kBytes;
                }
                c.keep = k == bound.number && (c.video || readable(fd, reader, c.at, p, fileSize));
                chunks.push_back(std::move(c));
            }
            if (p != b) {
                why = "its chunks cannot be told apart";
                return std::nullopt;
            }
        }
        a = b + ChunkMark::kBytes;
        number = bound.number + 1;
    }
    return chunks;
}

// A failed read is never the end of the take: nothing after it is cut.
Walk walkMedia(int fd, std::uint64_t start, std::uint64_t fileSize, const MovieLayout& m, unsigned audioBurst)
{
    WindowReader reader(fd, fileSize);
    Walk w = walkMediaWith(reader, fd, start, fileSize, m, audioBurst);
    w.readError = reader.error();
    w.readErrorAt = reader.errorAt();
    w.tailPartial = w.tailPartial && w.readError == 0;
    return w;
}

// The media data of a take whose layout record names it: every chunk (the frames of a video chunk, a
// track's burst of sound) is followed by the take's mark with the chunk's running number, and only a chunk
// its mark follows is the take's. Sound comes in groups of one burst per track, in track order; the frames
// of a chunk whose mark is missing and a group not all of whose bursts are marked are not kept. Where the
// walk stops before a later mark of the take (a number still to come), the stretch up to it is damage:
// its damaged chunks are left out and the walk goes on after it, the take's count of pictures and groups
// going on across it, so that the tracks stay in step; a stretch whose chunks cannot be told apart ends the
// walk there. After the last mark of the take, the tail is cut when the file ends in it (the chunk the
// writer was writing), when it reaches blocks never written, or when it is the index of an earlier
// recovery; otherwise it does not follow the take (another take's bytes, damage) and stays as it is. A
// read the medium fails is damage too, and nothing is cut after one.
Walk walkMarked(int fd, std::uint64_t start, std::uint64_t fileSize, const MovieLayout& m)
{
    const std::uint64_t burstBytes = std::uint64_t(CQTStreaming::kAudioBurstFrames)
        * (m.audioForm ? m.audioForm->kind.bytes : 0) * m.audio.channelsPerTrack;
    const std::size_t tracks = m.audioTables.size();
    const Shape shape = shapeOf(m);
    WindowReader reader(fd, fileSize);
    std::vector<std::uint8_t> head(kWindowBytes);
    Walk w;
    w.end = start;
    w.burstStride = burstBytes + ChunkMark::kBytes;
    std::uint32_t number = 0;
    std::vector<std::uint32_t> frames; // of the chunk being walked
    std::uint64_t chunkAt = 0;
    // The take's pictures and bursts before the chunk being walked, kept or not.
    std::uint64_t takeFrames = 0;
    std::uint64_t takeBursts = 0;
    // The group being walked: where its first burst is, and how many of its bursts in a row are kept.
    std::uint64_t groupAt = 0;
    std::size_t groupKept = 0;
    std::uint64_t pos = start;
    bool partial = false;
    auto units = [&] { return w.frameSizes.size() + frames.size() + w.groups.size(); };
    auto midGroup = [&] { return tracks != 0 && takeBursts % tracks != 0; };
    auto keepFrames = [&](std::uint64_t at, const std::vector<std::uint32_t>& sizes) {
        w.chunkOffsets.push_back(at);
        w.chunkFrames.push_back(std::uint32_t(sizes.size()));
        w.chunkFirstFrames.push_back(takeFrames);
        w.frameSizes.insert(w.frameSizes.end(), sizes.begin(), sizes.end());
        takeFrames += sizes.size();
    };
    auto burst = [&](std::uint64_t at, bool keep) {
        const std::size_t track = std::size_t(takeBursts % tracks);
        if (track == 0)
            groupKept = 0;
        if (keep && track == 0)
            groupAt = at;
        if (keep && groupKept == track && at == groupAt + track * w.burstStride)
            ++groupKept;
        if (track + 1 == tracks && groupKept == tracks) {
            w.groups.push_back(groupAt);
            w.groupNumbers.push_back(takeBursts / tracks);
        }
        ++takeBursts;
        return track + 1 == tracks && groupKept == tracks;
    };
    auto markAt = [&](std::uint64_t at) {
        std::uint8_t b[ChunkMark::kBytes];
        return at < fileSize && fileSize - at >= sizeof b && reader.read(at, b, sizeof b)
            && ChunkMark::matches(b, m.takeId, number);
    };
    for (;;) {
        while (units() < kMaxUnits) {
            if (pos >= fileSize) {
                partial = true;
                break;
            }
            const std::uint64_t left = fileSize - pos;
            if (!frames.empty() && markAt(pos)) {
                keepFrames(chunkAt, frames);
                frames.clear();
                ++number;
                pos += ChunkMark::kBytes;
                w.end = pos;
                continue;
            }
            std::uint8_t b[kFrameHeadBytes];
            const bool read = left >= sizeof b && reader.read(pos, b, sizeof b);
            if (read && !midGroup() && frameAt(reader, head, b, pos, left, shape)) {
                if (word32(b) > left) {
                    partial = true; // the frame the file was cut in
                    break;
                }
                if (frames.empty())
                    chunkAt = pos;
                frames.push_back(word32(b));
                pos += word32(b);
                continue;
            }
            // An index this recovery wrote after the data before it was cut short.
            if (read && frames.empty() && !midGroup() && word32(b + 4) == fourcc("moov") && word32(b) >= 8
                && !w.frameSizes.empty()) {
                partial = true;
                break;
            }
            if (!read) {
                // Fewer bytes than any chunk or mark: the one the file was cut in; or a failed read.
                partial = left < sizeof b;
                break;
            }
            if (!frames.empty() || tracks == 0 || w.frameSizes.empty())
                break;
            if (left < burstBytes + ChunkMark::kBytes) {
                // The burst the file was cut in, unless pictures lie in it.
                partial = !holdsFrame(fd, pos, fileSize, shape);
                break;
            }
            if (!markAt(pos + burstBytes))
                break;
            ++number;
            if (burst(pos, true))
                w.end = pos + w.burstStride;
            pos += w.burstStride;
        }
        if (!partial && units() >= kMaxUnits && pos < fileSize) {
            w.tooLong = true;
            break;
        }
        // A later mark of the take: what lies before it is damage, not the end of the take.
        const std::uint64_t chunkStart = frames.empty() ? pos : chunkAt;
        const std::optional<FoundMark> next
            = findMark(fd, reader, chunkStart, fileSize, fileSize, m.takeId, number);
        if (!next)
            break;
        partial = false;
        const char* why = nullptr;
        const std::optional<std::vector<GapChunk>> gap
            = readGap(fd, reader, head, m, chunkStart, next->at, number, next->number, fileSize, why);
        bool inOrder = gap.has_value();
        if (gap) {
            std::uint64_t bursts = takeBursts;
            for (const GapChunk& c : *gap) {
                inOrder = inOrder && (c.video ? tracks == 0 || bursts % tracks == 0 : tracks != 0);
                bursts += c.video ? 0 : 1;
            }
            if (!inOrder)
                why = "its pictures lie inside a group of sound";
        }
        if (!inOrder) {
            w.stoppedBecause = why;
            break;
        }
        frames.clear();
        for (const GapChunk& c : *gap) {
            if (c.video && c.keep)
                keepFrames(c.at, c.frames);
            else if (c.video)
                takeFrames += c.frames.size();
            else
                burst(c.at, c.keep);
        }
        ++w.gaps;
        number = next->number + 1;
        pos = next->at + ChunkMark::kBytes;
        w.end = pos;
    }
    // Blocks never written (writes still in flight when the writer died) from the end of the last whole
    // chunk or group to the end of the chunk that follows it.
    if (!partial && !w.tooLong && !w.stoppedBecause) {
        const std::uint64_t to = std::min(
            fileSize, std::max(pos, w.end) + std::max<std::uint64_t>(burstBytes, kBlock) + ChunkMark::kBytes);
        std::vector<std::uint64_t> starts {w.end, pos};
        for (std::uint64_t at = (w.end / kBlock + 1) * kBlock; at < to; at += kBlock)
            starts.push_back(at);
        partial = std::any_of(starts.begin(), starts.end(),
            [&](std::uint64_t at) { return at < fileSize && unwrittenAt(fd, at, fileSize); });
    }
    w.readError = reader.error();
    w.readErrorAt = reader.errorAt();
    w.tailPartial = partial && w.readError == 0;
    return w;
}

// The movie's tables from the walk: every whole picture whose sound is all there, with that sound. A
// picture past the end of the sound or beside a gap in it is left out, and so is the sound of pictures
// left out, so that the tracks are one length and in step, across gaps too; without any whole group of
// sound no picture is kept. Returns the number of pictures left out.
std::uint64_t buildTables(MovieLayout& m, const Walk& w)
{
    constexpr std::uint64_t kBurst = CQTStreaming::kAudioBurstFrames;
    const bool sound = !m.audioTables.empty();
    using Wide = unsigned __int128;
    const Wide perFrame = Wide(m.audio.sampleRate) * m.video.frameDuration;
    const Wide scale = m.video.timeScale;
    // The sound of the take before its picture `frame`.
    const auto soundBefore = [&](std::uint64_t frame) { return std::uint64_t(frame * perFrame / scale); };
    // Which of the walk's groups is the take's group g.
    const auto groupIndex = [&](std::uint64_t g) -> std::optional<std::size_t> {
        if (w.groupNumbers.empty())
            return g < w.groups.size() ? std::optional<std::size_t>(std::size_t(g)) : std::nullopt;
        const auto it = std::lower_bound(w.groupNumbers.begin(), w.groupNumbers.end(), g);
        if (it == w.groupNumbers.end() || *it != g)
            return std::nullopt;
        return std::size_t(it - w.groupNumbers.begin());
    };
    // Runs of sound samples inside one group.
    struct Piece
    {
        std::size_t group;
        std::uint64_t from;
        std::uint64_t samples;
    };
    std::vector<Piece> pieces;
    TrackTable& v = m.videoTable;
    v = TrackTable {};
    std::uint64_t walked = 0;
    std::size_t f = 0;
    for (std::size_t c = 0; c < w.chunkOffsets.size(); ++c) {
        std::uint64_t frame = w.chunkFirstFrames.empty() ? walked : w.chunkFirstFrames[c];
        std::uint64_t offset = w.chunkOffsets[c];
        bool open = false; // the next picture kept goes on in the last chunk of the table
        for (std::uint32_t i = 0; i < w.chunkFrames[c]; ++i, ++f, ++frame, ++walked) {
            const std::uint32_t size = w.frameSizes[f];
            const std::uint64_t from = sound ? soundBefore(frame) : 0;
            const std::uint64_t to = sound ? soundBefore(frame + 1) : 0;
            bool whole = true;
            for (std::uint64_t g = from / kBurst; whole && g * kBurst < to; ++g)
                whole = groupIndex(g).has_value();
            if (whole) {
                if (!open) {
                    v.chunkOffsets.push_back(offset);
                    v.chunkSamples.push_back(0);
                    open = true;
                }
                v.chunkSamples.back()++;
                v.sampleSizes.push_back(size);
                v.samples++;
                for (std::uint64_t s = from; s < to;) {
                    const std::uint64_t g = s / kBurst;
                    const std::size_t index = *groupIndex(g);
                    const std::uint64_t n = std::min(to, (g + 1) * kBurst) - s;
                    if (!pieces.empty() && pieces.back().group == index
                        && pieces.back().from + pieces.back().samples == s - g * kBurst)
                        pieces.back().samples += n;
                    else
                        pieces.push_back({index, s - g * kBurst, n});
                    s += n;
                }
            } else {
                open = false;
            }
            offset += size;
        }
    }
    const std::uint64_t burstBytes
        = kBurst * (m.audioForm ? m.audioForm->kind.bytes : 0) * m.audio.channelsPerTrack;
    const std::uint64_t frameBytes = (m.audioForm ? m.audioForm->kind.bytes : 0) * m.audio.channelsPerTrack;
    for (std::size_t t = 0; t < m.audioTables.size(); ++t) {
        TrackTable& a = m.audioTables[t];
        a = TrackTable {};
        for (const Piece& p : pieces) {
            a.chunkOffsets.push_back(
                w.groups[p.group] + t * (w.burstStride ? w.burstStride : burstBytes) + p.from * frameBytes);
            a.chunkSamples.push_back(std::uint32_t(p.samples));
            a.samples += p.samples;
        }
    }
    return walked - v.samples;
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

// The settings the recorder writes, and none that would make a movie no reader plays: a record outside
// them is a forged or damaged one.
bool recordable(const MovieLayout& m)
{
    const CQTVideoConfiguration& v = m.video;
    if (v.frameDuration > v.timeScale
        || std::uint64_t(v.timeScale) > std::uint64_t(v.frameDuration) * kMaxFramesPerSecond
        || v.width > kMaxWidth || v.height > kMaxHeight)
        return false;
    if (m.audioTables.empty())
        return true;
    return m.audio.sampleRate >= kMinSampleRate && m.audio.sampleRate <= kMaxSampleRate
        && m.audioTables.size() * m.audio.channelsPerTrack <= kMaxChannels;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The take's time as the recovery keeps it at the end of the reserve: a tag, seconds and nanoseconds.
constexpr std::uint64_t kTimeStampBytes = 16;

std::vector<std::uint8_t> timeStamp(const struct timespec& t)
{
    AtomWriter w;
    w.u32(fourcc("ttim"));
    w.u64(std::uint64_t(t.tv_sec));
    w.u32(std::uint32_t(t.tv_nsec));
    return w.bytes();
}

bool readTimeStamp(int fd, std::uint64_t reserveEnd, struct timespec& t)
{
    std::uint8_t b[kTimeStampBytes];
    if (!preadAll(fd, b, sizeof b, reserveEnd - sizeof b) || word32(b) != fourcc("ttim"))
        return false;
    const std::uint32_t nanoseconds = word32(b + 12);
    if (nanoseconds >= 1000000000u)
        return false;
    t.tv_sec = time_t((std::uint64_t(word32(b + 4)) << 32) | word32(b + 8));
    t.tv_nsec = long(nanoseconds);
    return true;
}

// A movie a recovery finished whose time it has not given back yet (stopped between the two): the take's
// time, from the stamp the recovery left at the end of the reserve.
bool timeToRestore(int fd, const Head& head, const struct stat& st, struct timespec& t)
{
    return !head.unfinished && head.stampEnd && st.st_nlink == 1 && readTimeStamp(fd, head.stampEnd, t)
        && !sameTime(t, st.st_mtim);
}

// True when the file holds, from `at` to its end, the index of m placed there.
bool indexFollows(int fd, MovieLayout& m, std::uint64_t at)
{
    const std::vector<std::uint8_t> index = indexAt(m, at);
    std::vector<std::uint8_t> b(index.size());
    return preadAll(fd, b.data(), b.size(), at) && b == index;
}

// One track's tables as an index holds them.
struct IndexTrack
{
    std::uint32_t kind = 0; // the handler's subtype
    TrackTable table;
};

// The tables of the tracks of a moov as this library writes it (stsc, stsz, co64), or nothing.
std::optional<std::vector<IndexTrack>> indexTracks(ByteCursor moov, std::uint64_t fileSize)
{
    std::vector<IndexTrack> tracks;
    AtomIterator it(moov);
    AtomView trak;
    while (it.next(trak)) {
        if (trak.type != fourcc("trak"))
            continue;
        AtomView mdia, hdlr, minf, stbl;
        if (!findChild(trak.body, fourcc("mdia"), mdia) || !findChild(mdia.body, fourcc("hdlr"), hdlr)
            || !findChild(mdia.body, fourcc("minf"), minf) || !findChild(minf.body, fourcc("stbl"), stbl))
            return std::nullopt;
        IndexTrack t;
        ByteCursor h = hdlr.body;
        h.skip(8);
        t.kind = h.u32();
        AtomView stsc, stsz, co64;
        if (!findChild(stbl.body, fourcc("stsc"), stsc) || !findChild(stbl.body, fourcc("stsz"), stsz)
            || !findChild(stbl.body, fourcc("co64"), co64))
            return std::nullopt;
        ByteCursor c = co64.body;
        c.skip(4);
        const std::uint32_t chunks = c.u32();
        if (!c.ok() || c.remaining() / 8 < chunks)
            return std::nullopt;
        for (std::uint32_t i = 0; i < chunks; ++i)
            t.table.chunkOffsets.push_back(c.u64());
        // Runs of chunks of one sample count, from the first chunk on.
        c = stsc.body;
        c.skip(4);
        const std::uint32_t runs = c.u32();
        if (!c.ok() || c.remaining() / 12 < runs || (chunks > 0) != (runs > 0))
            return std::nullopt;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> run;
        for (std::uint32_t i = 0; i < runs; ++i) {
            const std::uint32_t first = c.u32();
            const std::uint32_t samples = c.u32();
            c.u32();
            if ((run.empty() && first != 1) || (!run.empty() && first <= run.back().first) || first > chunks)
                return std::nullopt;
            run.emplace_back(first, samples);
        }
        for (std::size_t r = 0; r < run.size(); ++r) {
            const std::uint32_t to = r + 1 < run.size() ? run[r + 1].first - 1 : chunks;
            for (std::uint32_t i = run[r].first; i <= to; ++i) {
                t.table.chunkSamples.push_back(run[r].second);
                t.table.samples += run[r].second;
            }
        }
        c = stsz.body;
        c.skip(4);
        const std::uint32_t constSize = c.u32();
        const std::uint32_t count = c.u32();
        if (!c.ok() || count != t.table.samples || std::uint64_t(count) * constSize > fileSize)
            return std::nullopt;
        if (t.kind == fourcc("vide")) {
            if (constSize == 0 && c.remaining() / 4 < count)
                return std::nullopt;
            for (std::uint32_t i = 0; i < count; ++i)
                t.table.sampleSizes.push_back(constSize ? constSize : c.u32());
        } else if (t.kind == fourcc("tmcd")) {
            t.table.sampleSizes.assign(count, constSize);
        }
        tracks.push_back(std::move(t));
    }
    return tracks;
}

// Where Close put the index before a power cut stopped it: after the layout record, followed by a 'free'
// atom to the reserve's end, or filling it.
struct ClosedIndex
{
    std::uint64_t end = 0; // of the moov
    MovieLayout movie;
};

// The index Close wrote and synced after the layout record, when it is whole and this take's: the moov
// this library writes for the layout record and the tables it holds, byte for byte, and its chunks the
// take's media data from its start to the end of the file, each followed by its mark, in order.
std::optional<ClosedIndex> closedIndex(int fd, const MovieLayout& record, std::uint64_t at,
    std::uint64_t reserveEnd, std::uint64_t mediaStart, std::uint64_t fileSize)
{
    std::uint8_t b[8];
    if (record.takeId == 0 || reserveEnd - at < 8 || !preadAll(fd, b, sizeof b, at)
        || word32(b + 4) != fourcc("moov") || word32(b) < 8 || word32(b) > reserveEnd - at)
        return std::nullopt;
    ClosedIndex closed;
    closed.end = at + word32(b);
    if (closed.end != reserveEnd
        && (reserveEnd - closed.end < 8 || !preadAll(fd, b, sizeof b, closed.end)
            || word32(b + 4) != fourcc("free") || word32(b) != reserveEnd - closed.end))
        return std::nullopt;
    std::vector<std::uint8_t> moov(std::size_t(closed.end - at));
    if (!preadAll(fd, moov.data(), moov.size(), at))
        return std::nullopt;
    const std::optional<std::vector<IndexTrack>> tracks
        = indexTracks(ByteCursor(moov.data() + 8, moov.size() - 8), fileSize);
    if (!tracks)
        return std::nullopt;
    MovieLayout& m = closed.movie;
    m = record;
    std::size_t video = 0, sound = 0, timecode = 0;
    for (const IndexTrack& t : *tracks) {
        if (t.kind == fourcc("vide") && video++ == 0)
            m.videoTable = t.table;
        else if (t.kind == fourcc("soun") && sound < m.audioTables.size())
            m.audioTables[sound++] = t.table;
        else if (t.kind == fourcc("tmcd") && timecode++ == 0)
            m.timecodeTable = t.table;
        else
            return std::nullopt;
    }
    if (video != 1 || sound != m.audioTables.size() || timecode != (m.hasTimecode ? 1u : 0u)
        || buildMoov(m) != moov)
        return std::nullopt;
    // Every chunk, in the order of the file: where it is and how long.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;
    std::size_t f = 0;
    for (std::size_t c = 0; c < m.videoTable.chunkOffsets.size(); ++c) {
        std::uint64_t bytes = 0;
        for (std::uint32_t i = 0; i < m.videoTable.chunkSamples[c]; ++i)
            bytes += m.videoTable.sampleSizes[f++];
        chunks.emplace_back(m.videoTable.chunkOffsets[c], bytes);
    }
    const std::uint64_t frameBytes = (m.audioForm ? m.audioForm->kind.bytes : 0) * m.audio.channelsPerTrack;
    for (const TrackTable& a : m.audioTables)
        for (std::size_t c = 0; c < a.chunkOffsets.size(); ++c)
            chunks.emplace_back(a.chunkOffsets[c], std::uint64_t(a.chunkSamples[c]) * frameBytes);
    std::sort(chunks.begin(), chunks.end());
    std::uint64_t pos = mediaStart;
    std::uint32_t number = 0;
    for (const auto& [offset, bytes] : chunks) {
        std::uint8_t mark[ChunkMark::kBytes];
        if (offset != pos || bytes > fileSize - pos || fileSize - pos - bytes < sizeof mark
            || !preadAll(fd, mark, sizeof mark, pos + bytes) || !ChunkMark::matches(mark, m.takeId, number++))
            return std::nullopt;
        pos += bytes + sizeof mark;
    }
    if (m.hasTimecode) {
        if (m.timecodeTable.chunkOffsets.size() != 1 || m.timecodeTable.chunkOffsets[0] != pos)
            return std::nullopt;
        pos += 4;
    }
    if (pos != fileSize)
        return std::nullopt;
    return closed;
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
    return Recover(path, Options {});
}

CQTRecovery::Report CQTRecovery::Recover(const std::string& path, const Options& options)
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
    struct timespec stamp
    {
    };
    if (!head.unfinished && !readOnly && timeToRestore(fd.get(), head, st, stamp)) {
        const struct timespec times[2] = {st.st_atim, stamp};
        if (::futimens(fd.get(), times) != 0 || ::fsync(fd.get()) != 0)
            return outcome(Outcome::Failed, path,
                std::string("giving the recovered movie its time back failed: ") + std::strerror(errno));
        return outcome(Outcome::Recovered, path, "the recovered movie has its time back");
    }
    if (!head.unfinished)
        return {};
    // Written through this name, the movie would change under its other names too (a link to a file
    // elsewhere on the file system).
    if (st.st_nlink > 1) {
        Report r = outcome(Outcome::Unrecoverable, path,
            "lacks its index and has " + std::to_string(st.st_nlink) + " names: left as it is");
        r.walked = true;
        return r;
    }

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
    if (!recordable(m))
        return outcome(Outcome::Unrecoverable, path,
            "lacks its index; its layout record holds settings no recording has: left as it is");
    if (readOnly)
        return outcome(Outcome::Unrecoverable, path, "lacks its index and cannot be written: left as it is");

    const std::uint64_t mediaStart = head.mdatAt + 8;
    const std::uint64_t reserveEnd = head.reserveAt + head.reserveSize;
    const std::uint64_t indexAtReserve = head.reserveAt + 8 + recordBytes;
    // A close cut short after the index was synced: that index, when it is whole and agrees with the data.
    const std::optional<ClosedIndex> closed
        = closedIndex(fd.get(), m, indexAtReserve, reserveEnd, mediaStart, fileSize);
    Walk walk;
    std::uint64_t leftOut = 0;
    auto walked = [](Report r) {
        r.walked = true;
        return r;
    };
    if (closed) {
        m = closed->movie;
        walk.end = fileSize;
    } else {
        walk = m.takeId ? walkMarked(fd.get(), mediaStart, fileSize, m)
                        : walkMedia(fd.get(), mediaStart, fileSize, m, audioBurst);
        if (walk.tooLong)
            return walked(outcome(Outcome::Unrecoverable, path,
                "lacks its index and holds too many frames to recover: left as it is"));
        if (walk.frameSizes.empty())
            return walked(outcome(
                Outcome::Unrecoverable, path, "lacks its index and holds no whole picture: left as it is"));
        leftOut = buildTables(m, walk);
        if (m.videoTable.samples == 0)
            return walked(outcome(Outcome::Unrecoverable, path,
                "lacks its index and holds no whole picture with its sound: left as it is"));
    }
    if (options.afterWalk)
        options.afterWalk();
    // A writer that ignores the lock may have cut or rewritten the file while it was walked: the index
    // would point at bytes that are gone. Such a file is looked at again at the next scan.
    struct stat now
    {
    };
    if (::fstat(fd.get(), &now) != 0 || now.st_size != st.st_size || !sameTime(now.st_mtim, st.st_mtim)
        || !sameTime(now.st_ctim, st.st_ctim) || now.st_nlink != 1)
        return outcome(
            Outcome::Unrecoverable, path, "lacks its index and changed while it was read: left as it is");

    const std::uint64_t end = walk.end;
    // Each step leaves a file that is either still unfinished (recovery starts again and ends in the same
    // file) or whole. The take's time goes in first, then the index, the cut of a partial tail next, and
    // the mdat's size last, which makes the file finished. A tail that does not follow the layout record
    // is not cut: the mdat reaches over it, outside the index.
    const std::uint64_t mdatHeaderAt = head.wideAt ? head.wideAt : head.mdatAt;
    // Without the 'wide' the mdat's size must fit its 32-bit field.
    int fail = !head.wideAt && (walk.tailPartial ? end : fileSize) - mdatHeaderAt > 0xFFFFFFFFu ? EFBIG : 0;
    int steps = 0;
    auto sync = [&] { return ::fdatasync(fd.get()) == 0 || errno == EINVAL; };
    auto step = [&](bool ok) {
        if (!fail && !ok)
            fail = errno ? errno : EIO;
        if (!fail && ++steps == options.stopAfterSteps)
            fail = EINTR;
        return !fail;
    };
    const std::uint64_t reserveRoom = reserveEnd - std::min(reserveEnd, indexAtReserve);
    // The stamp goes at the end of the 'free' atom after the index Close wrote, when there is room in it.
    const std::uint64_t stampRoom = !closed               ? reserveRoom
        : reserveEnd - closed->end >= 8 + kTimeStampBytes ? kTimeStampBytes
                                                          : 0;

    // The time the take was last written orders it among the clips. A recovery stopped part of the way
    // changed it with its writes, so the first run keeps it at the reserve's end.
    struct timespec takeTime = st.st_mtim;
    const bool stamped = stampRoom >= kTimeStampBytes && readTimeStamp(fd.get(), reserveEnd, takeTime);
    if (!stamped && stampRoom >= kTimeStampBytes)
        step(writeAt(fd.get(), timeStamp(takeTime), reserveEnd - kTimeStampBytes) && sync());

    std::vector<std::uint8_t> index = indexAt(m, indexAtReserve);
    const bool inReserve = index.size() + 8 + kTimeStampBytes <= reserveRoom;
    // Where the media data ends: where the cut leaves the file, or at the tail that is left as it is.
    std::uint64_t dataEnd = walk.tailPartial ? end : fileSize;
    std::uint64_t fileEnd = dataEnd;
    if (fail) {
    } else if (closed) {
        // The reserve's header shrinks to the record, which brings the index in.
        step(writeAt(fd.get(), be32Bytes(std::uint32_t(8 + recordBytes)), head.reserveAt) && sync());
    } else if (inReserve) {
        // The index after the record, a 'free' atom for the rest of the reserve; then the reserve's own
        // header shrinks to the record, which brings the index in.
        AtomWriter rest;
        rest.u32(std::uint32_t(reserveEnd - indexAtReserve - (index.size() - 12)));
        rest.u32(fourcc("free"));
        rest.u32(m.startFrame);
        index.resize(index.size() - 12);
        index.insert(index.end(), rest.bytes().begin(), rest.bytes().end());
        step(writeAt(fd.get(), index, indexAtReserve) && sync())
            && step(writeAt(fd.get(), be32Bytes(std::uint32_t(8 + recordBytes)), head.reserveAt) && sync());
    } else if (walk.tailPartial) {
        index = indexAt(m, end);
        fileEnd = end + index.size();
        step(writeAt(fd.get(), index, end) && sync());
    } else {
        // After the tail that is left as it is, unless a recovery stopped before put it there already.
        const std::uint64_t bytes = index.size();
        if (fileSize - end > bytes && indexFollows(fd.get(), m, fileSize - bytes))
            dataEnd = fileSize - bytes;
        else
            step(writeAt(fd.get(), indexAt(m, fileSize), fileSize) && sync());
        fileEnd = dataEnd + bytes;
    }
    if (!fail && fileEnd < fileSize)
        step(::ftruncate(fd.get(), off_t(fileEnd)) == 0 && sync());
    // The mdat gets its size (with the 'wide' before it, a 64-bit one); for the index after the data this
    // is the step that brings the index in.
    AtomWriter mdat;
    if (head.wideAt) {
        mdat.u32(1);
        mdat.u32(fourcc("mdat"));
        mdat.u64(dataEnd - mdatHeaderAt);
    } else if (dataEnd - mdatHeaderAt <= 0xFFFFFFFFu) {
        mdat.u32(std::uint32_t(dataEnd - mdatHeaderAt));
        mdat.u32(fourcc("mdat"));
    }
    // The take's time comes back after the step that finishes the file; should that be stopped, the scan
    // gives it back from the stamp.
    const struct timespec times[2] = {st.st_atim, takeTime};
    if (!fail)
        step(writeAt(fd.get(), mdat.bytes(), mdatHeaderAt) && sync())
            && step(::futimens(fd.get(), times) == 0 && ::fsync(fd.get()) == 0);

    Report r;
    r.videoFrames = unsigned(m.videoTable.samples);
    r.audioTracks = unsigned(m.audioTables.size());
    r.soundFrames = m.audioTables.empty() ? 0 : m.audioTables[0].samples;
    r.keptBytes = end - mediaStart;
    r.droppedBytes = walk.tailPartial ? fileSize - end : 0;
    r.walked = true;
    if (fail) {
        r.outcome = Outcome::Failed;
        r.message = path + ": recovery of the movie without index failed: " + std::strerror(fail);
        return r;
    }
    r.outcome = Outcome::Recovered;
    char line[320];
    if (closed) {
        std::snprintf(line, sizeof line,
            ": finished a movie whose close was cut short, with the index it holds: %u pictures (%.2f s), "
            "%llu "
            "sound samples on each of %u tracks",
            r.videoFrames, double(r.videoFrames) * m.video.frameDuration / m.video.timeScale,
            static_cast<unsigned long long>(r.soundFrames), r.audioTracks);
        r.message = path + line;
        return r;
    }
    std::snprintf(line, sizeof line,
        ": recovered a movie without index: %u pictures (%.2f s), %llu sound samples on each of %u tracks, "
        "%llu bytes cut from its end, %llu pictures past the sound left out",
        r.videoFrames, double(r.videoFrames) * m.video.frameDuration / m.video.timeScale,
        static_cast<unsigned long long>(r.soundFrames), r.audioTracks,
        static_cast<unsigned long long>(r.droppedBytes), static_cast<unsigned long long>(leftOut));
    r.message = path + line;
    if (walk.gaps)
        r.message
            += ", " + std::to_string(walk.gaps) + " damaged stretches walked over (their chunks left out)";
    if (walk.stoppedBecause)
        r.message += std::string(", damage whose chunks cannot be walked over (") + walk.stoppedBecause + ")";
    if (walk.readError)
        r.message += ", a read failed at byte " + std::to_string(walk.readErrorAt) + " ("
            + std::strerror(walk.readError) + "): nothing cut";
    if (!walk.tailPartial)
        r.message += ", " + std::to_string(dataEnd - end)
            + " bytes after them that do not follow its layout record left outside the index";
    return r;
}

bool CQTRecovery::IsUnfinished(const std::string& path)
{
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (raw < 0)
        return false;
    Fd fd(raw);
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const Head head = readHead(fd.get(), std::uint64_t(st.st_size));
    struct timespec stamp
    {
    };
    return head.unfinished || timeToRestore(fd.get(), head, st, stamp);
}
