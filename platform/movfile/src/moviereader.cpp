// The read side of CQTStreaming: finds the moov, checks every table against the file, serves samples.
#include "moviereader.h"

#include "atomreader.h"
#include "fieldorder.h"
#include "fileio.h"
#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"
#include "movlog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace movfile {

namespace {

// Limits the memory open() takes for a moov to 256 MiB, whatever size the file states.
constexpr std::uint64_t kMaxMoovBytes = 256u << 20;
// Buffer address, file offset and length of a direct read are all kept to multiples of this.
constexpr std::uint64_t kDirectAlign = 4096;
constexpr unsigned kMaxChannels = 64;
constexpr std::uint32_t kMaxFramesPerPacket = 4096;
// Video rates a movie may claim: what a recorder could have recorded, with room to spare.
constexpr double kMinFrameRate = 1.0;
constexpr double kMaxFrameRate = 240.0;
// Frame numbers and counts travel as int beyond the library.
constexpr std::uint64_t kMaxFrames = std::uint64_t(std::numeric_limits<std::int32_t>::max());
// Multiplied by a track's frames per second, this gives the first timecode count that is past the
// end of a day.
constexpr std::uint64_t kSecondsPerDay = 24 * 60 * 60;

// Sample tables of one track, before they are checked against the file.
struct SampleTables
{
    // Taken from the first stts run; later runs are not read, so the frame rate rests on this
    // value alone.
    std::uint32_t firstDelta = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stsc; // first chunk (from 1), samples per chunk
    std::uint32_t constSize = 0;
    std::uint32_t count = 0;
    // Reading moves this cursor, so the entries must be taken in sample order, once each.
    ByteCursor sizes; // count entries when constSize is 0
    std::vector<std::uint64_t> chunkOffsets;
};

// Collects the tables in whatever order the atoms come. Missing ones leave zeros or empty lists,
// which later give a track without samples; nothing here looks at the file itself.
SampleTables parseSampleTables(ByteCursor stbl)
{
    SampleTables t;
    AtomIterator it(stbl);
    AtomView a;
    while (it.next(a)) {
        ByteCursor c = a.body;
        switch (a.type) {
        case fourcc("stts"): {
            // Passes over the version byte and flags, as in the other tables here.
            c.skip(4);
            if (c.u32() > 0) {
                c.u32();
                t.firstDelta = c.u32();
            }
            break;
        }
        case fourcc("stsc"): {
            c.skip(4);
            // The stated count is held to what the atom's bytes can carry before memory is
            // reserved, so a huge number in a small atom costs nothing.
            std::uint32_t n = std::min<std::uint64_t>(c.u32(), c.remaining() / 12);
            t.stsc.clear();
            t.stsc.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint32_t first = c.u32();
                std::uint32_t perChunk = c.u32();
                // The sample description index is read past: firstEntry's description applies to
                // the whole track.
                c.u32();
                // Runs must start at chunk 1 and rise; what follows a bad run is dropped.
                if (first == 0 || (t.stsc.empty() && first != 1)
                    || (!t.stsc.empty() && first <= t.stsc.back().first))
                    break;
                // Starts of 1, 4 and 3 keep the first two runs, and the run from chunk 4 then
                // reaches to the last chunk.
                t.stsc.emplace_back(first, perChunk);
            }
            break;
        }
        case fourcc("stsz"): {
            c.skip(4);
            t.constSize = c.u32();
            t.count = c.u32();
            // A header cut short makes both numbers unreliable, so the track counts as empty.
            if (!c.ok()) {
                t.count = 0;
            } else if (t.constSize == 0) {
                // With a size list, the count cannot exceed the entries present; with one constant
                // size there is no list to hold it to, and parseTrack checks it against the file.
                t.count = std::uint32_t(std::min<std::uint64_t>(t.count, c.remaining() / 4));
                t.sizes = c.take(std::size_t(t.count) * 4);
            }
            break;
        }
        case fourcc("stco"):
        case fourcc("co64"): {
            const bool wide = a.type == fourcc("co64");
            c.skip(4);
            std::uint64_t n = std::min<std::uint64_t>(c.u32(), c.remaining() / (wide ? 8 : 4));
            t.chunkOffsets.resize(std::size_t(n));
            for (auto& offset : t.chunkOffsets)
                offset = wide ? c.u64() : c.u32();
            break;
        }
        default:
            break;
        }
    }
    return t;
}

// Walks the chunks with their sample counts from stsc; visit returns false to stop.
template <typename Visit> void forEachChunk(const SampleTables& t, Visit visit)
{
    std::size_t run = 0;
    for (std::size_t i = 0; i < t.chunkOffsets.size(); ++i) {
        // Runs number chunks from 1 while i counts from 0, hence i + 1. Runs (1, 5) and (4, 3)
        // over five chunks give 5, 5, 5, 3, 3; without runs the visitor gets 0.
        while (run + 1 < t.stsc.size() && t.stsc[run + 1].first <= i + 1)
            ++run;
        std::uint32_t perChunk = run < t.stsc.size() && t.stsc[run].first <= i + 1 ? t.stsc[run].second : 0;
        if (!visit(t.chunkOffsets[i], perChunk))
            return;
    }
}

// Subtracts instead of adding, since offset + bytes could wrap round. In a file of 100 bytes, 10
// bytes at 90 pass and 11 do not.
bool inFile(std::uint64_t offset, std::uint64_t bytes, std::uint64_t fileSize)
{
    return offset <= fileSize && bytes <= fileSize - offset;
}

// Track facts gathered before the kind of track is known. A 0 means not stated, for the display
// size and the timecode reference alike.
struct Handler
{
    std::uint32_t subtype = 0;
    std::uint32_t timeScale = 0;
    std::uint32_t trackId = 0;
    std::uint32_t timecodeRef = 0;
    std::uint32_t displayWidth = 0, displayHeight = 0;
};

// Reads the fixed part strictly in order, since a field's place depends on the ones before it, and
// then looks for child atoms in what remains.
void parseVideoEntry(AtomView entry, ReadVideoTrack& t)
{
    CQTVideoConfiguration& v = t.config;
    ByteCursor c = entry.body;
    v.codecType = entry.type;
    c.skip(8); // reserved, data reference index
    c.skip(4); // version, revision
    v.vendor = c.u32();
    v.temporalQuality = c.u32();
    v.spatialQuality = c.u32();
    v.width = c.u16();
    v.height = c.u16();
    c.skip(14); // resolution, data size, frames per sample
    ByteCursor name = c.take(32);
    // The first of the 32 bytes is the length, leaving room for 31 characters; a greater length is
    // cut to that.
    std::size_t len = std::min<std::size_t>(name.u8(), 31);
    v.codecName.assign(reinterpret_cast<const char*>(name.data()), name.ok() ? len : 0);
    v.depth = c.u16();
    c.skip(2);
    if (!c.ok())
        return;
    AtomView fiel;
    if (findChild(c, fourcc("fiel"), fiel)) {
        std::uint8_t fields = fiel.body.u8();
        std::uint8_t detail = fiel.body.u8();
        // A field count other than 2 means progressive, dominance 0. For two fields this is a
        // first answer that takeFieldOrderFromFrame may replace.
        v.fieldDominance = fields == 2 ? dominanceOfFielDetail(detail) : 0;
    }
}

// Sound description of a PCM track; false when it is not PCM this library can read.
bool parseSoundEntry(
    AtomView entry, ReadAudioTrack& t, std::uint32_t mediaScale, std::uint32_t& framesPerSample)
{
    ByteCursor c = entry.body;
    c.skip(8);
    const int version = c.u16();
    c.skip(2);
    t.vendor = c.u32();
    t.stsdCode = entry.type;
    framesPerSample = 1;
    // These are the fields of versions 0 and 1; version 2 has the same places but replaces
    // channels, bits and rate further down.
    unsigned channels = c.u16();
    int bits = c.u16();
    c.skip(4); // compression id, packet size
    // The upper half of the 16.16 value is the whole rate: 0xBB800000 gives 48000.
    std::uint32_t rate = c.u32() >> 16;
    std::uint32_t flags = 0;
    if (version == 1) {
        // Four 32-bit fields that are not used, but must be passed so that the search for child
        // atoms starts at an atom.
        c.skip(16);
    } else if (version == 2) {
        c.skip(4); // size of the structure
        double r = c.f64();
        // The range is tested before the conversion, because turning a double that does not fit
        // into an integer is undefined. The 0 leads to the media time scale below.
        rate = std::isfinite(r) && r >= 1.0 && r <= 1e7 ? std::uint32_t(r) : 0;
        std::uint32_t ch = c.u32();
        // Too large a count becomes 0, which the common check below refuses.
        channels = ch > kMaxChannels ? 0 : unsigned(ch);
        c.skip(4);
        std::uint32_t b = c.u32();
        bits = b > 64 ? 0 : int(b);
        flags = c.u32();
        c.skip(4); // bytes per packet
        framesPerSample = c.u32();
    } else if (version != 0) {
        return false;
    }
    if (!c.ok())
        return false;
    bool enda = false;
    AtomView child;
    AtomView wave;
    // The byte order atom may lie directly in the entry or inside wave; absent from both, enda
    // stays false.
    if (findChild(c, fourcc("enda"), child)
        || (findChild(c, fourcc("wave"), wave) && findChild(wave.body, fourcc("enda"), child)))
        enda = child.body.u16() != 0;
    auto kind = pcmKindOfDescription(entry.type, version, bits, flags, enda);
    if (!kind || channels == 0 || channels > kMaxChannels || framesPerSample == 0
        || framesPerSample > kMaxFramesPerPacket)
        return false;
    // A description without a usable rate falls back on the track's time scale, taken as samples
    // per second.
    if (rate == 0)
        rate = mediaScale;
    if (rate == 0 || rate > std::uint32_t(std::numeric_limits<int>::max()))
        return false;
    // The format is stored once all checks have passed; on false the caller drops the half-filled
    // track.
    t.kind = *kind;
    t.channels = channels;
    t.sampleRate = int(rate);
    t.frameBytes = unsigned(kind->bytes) * channels;
    return true;
}

// Keeps the flags, the frames per second and the reel name. A frame count of 0 marks an entry too
// short to read, and parseTrack then accepts no start time from it.
void parseTimecodeEntry(AtomView entry, ReadTimecodeTrack& t)
{
    ByteCursor c = entry.body;
    c.skip(8);
    c.skip(4);
    t.flags = c.u32();
    c.skip(8); // time scale, frame duration
    t.frames = c.u8();
    c.skip(1);
    if (!c.ok()) {
        t.frames = 0;
        return;
    }
    AtomView name;
    if (findChild(c, fourcc("name"), name)) {
        std::size_t len = name.body.u16();
        name.body.skip(2);
        // A stated length beyond the atom's end is cut to the bytes that are there.
        len = std::min(len, name.body.remaining());
        if (name.body.ok())
            t.reelName.assign(reinterpret_cast<const char*>(name.body.data()), len);
    }
}

// Finds the first sample description; false when stsd is missing, states no entries or holds none.
// After version, flags and count, the entries have the shape of atoms, so the iterator can read
// them.
bool firstEntry(ByteCursor stbl, AtomView& entry)
{
    AtomView stsd;
    if (!findChild(stbl, fourcc("stsd"), stsd))
        return false;
    ByteCursor c = stsd.body;
    c.skip(4);
    if (c.u32() == 0 || !c.ok())
        return false;
    AtomIterator it(c);
    return it.next(entry);
}

} // namespace

MovieReader::~MovieReader()
{
    close();
}

// Returns the reader to its empty state. open() relies on this at its start and on failure, and
// with both descriptors at -1 a second call closes nothing.
void MovieReader::close()
{
    if (_directFd >= 0)
        ::close(_directFd);
    if (_fd >= 0)
        ::close(_fd);
    _fd = _directFd = -1;
    _fileSize = 0;
    _video.clear();
    _audio.clear();
    _timecode.clear();
}

bool MovieReader::readAt(void* dst, std::size_t n, std::uint64_t offset) const
{
    return preadAll(_fd, dst, n, offset);
}

// Goes from the top-level atoms to the moov, parses it from memory, then looks into the frames for
// field order. A failure on the way ends in close(), so no half-read movie remains.
bool MovieReader::open(const std::string& path)
{
    close();
    _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (_fd < 0)
        return false;
    struct stat st;
    // The size of the file is the bound for the checks that follow, so it must be a regular file.
    if (::fstat(_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return false;
    }
    _fileSize = std::uint64_t(st.st_size);

    // Top level: find the first moov, checking each atom against the file.
    std::uint64_t pos = 0, moovAt = 0, moovSize = 0;
    // pos never passes the end of the file, so the subtraction cannot wrap; a tail of fewer than 8
    // bytes ends the search.
    while (_fileSize - pos >= 8) {
        std::uint8_t h[16] = {};
        // Enough for the longer header of 16 bytes, or fewer near the end; the cursor then reports
        // a 64-bit size that is not there.
        std::size_t n = std::size_t(std::min<std::uint64_t>(16, _fileSize - pos));
        if (!readAt(h, n, pos))
            break;
        ByteCursor c(h, n);
        std::uint64_t size = c.u32();
        std::uint32_t type = c.u32();
        std::uint64_t header = 8;
        // A size of 1 means that the real one follows in 64 bits, and 0 that the atom reaches to
        // the end of the file.
        if (size == 1) {
            size = c.u64();
            header = 16;
            if (!c.ok())
                break;
        } else if (size == 0) {
            size = _fileSize - pos;
        }
        // A size below the header's could leave pos standing still and would make moovSize wrap
        // below zero.
        if (size < header || size > _fileSize - pos)
            break;
        if (type == fourcc("moov")) {
            moovAt = pos + header;
            moovSize = size - header;
            break;
        }
        pos += size;
    }
    // A moovSize of 0 covers both a moov that was not found and one with nothing in it.
    if (moovSize == 0 || moovSize > kMaxMoovBytes) {
        close();
        return false;
    }
    std::vector<std::uint8_t> moov(moovSize);
    if (!readAt(moov.data(), moov.size(), moovAt) || !parseMovie(ByteCursor(moov.data(), moov.size()))) {
        close();
        return false;
    }
    // Comes after parsing because it needs the checked position of the first frame.
    for (ReadVideoTrack& t : _video)
        takeFieldOrderFromFrame(t);
    // A second descriptor that bypasses the page cache, for readVideoFrame. Failure is no error:
    // it stays negative and reads go through _fd.
    _directFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    return true;
}

// Lets the first frame's own header overrule the 'fiel' atom: where the atom says 1 and the frame
// 2, the result is 2. A progressive track, an unreadable frame or a mode of 0 or -1 leaves the
// dominance as it was.
void MovieReader::takeFieldOrderFromFrame(ReadVideoTrack& t) const
{
    if (t.config.fieldDominance == 0)
        return;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    unsigned char head[kProResHeadBytes];
    if (!sampleSpan(t, 0, offset, size) || size < sizeof head || !readAt(head, sizeof head, offset))
        return;
    const int mode = proResInterlaceMode(head, sizeof head);
    if (mode == 1 || mode == 2)
        t.config.fieldDominance = mode;
}

// A track that cannot be used is left out without failing the movie, so the result is true even
// when no track remains.
bool MovieReader::parseMovie(ByteCursor moov)
{
    AtomIterator it(moov);
    AtomView a;
    while (it.next(a)) {
        if (a.type == fourcc("trak"))
            parseTrack(a.body);
    }
    // The engine has one record for every sound track: keep the leading run that matches the first.
    std::size_t keep = 0;
    // Formats A, A, B, A keep the first two tracks, so track numbers stay gapless. Sample width
    // needs no test of its own: it follows from equal frameBytes and channels.
    while (keep < _audio.size() && keep < CQTStreaming::kMaxAudioTracks) {
        const ReadAudioTrack& a0 = _audio.front();
        const ReadAudioTrack& ai = _audio[keep];
        if (ai.frameBytes != a0.frameBytes || ai.channels != a0.channels || ai.sampleRate != a0.sampleRate
            || ai.kind.isFloat != a0.kind.isFloat || ai.kind.isSigned != a0.kind.isSigned
            || ai.kind.littleEndian != a0.kind.littleEndian)
            break;
        ++keep;
    }
    if (keep < _audio.size()) {
        movWarn("reporting %zu of %zu sound tracks (the leading tracks of one format, at most %u)", keep,
            _audio.size(), CQTStreaming::kMaxAudioTracks);
        _audio.resize(keep);
    }
    return true;
}

// Gathers the parts common to all kinds, then builds a track of the kind the handler names. An
// early return drops this track alone.
void MovieReader::parseTrack(ByteCursor trak)
{
    Handler h;
    AtomView tkhd, tref, tmcdRef, mdia, mdhd, hdlr, minf, stbl;
    if (findChild(trak, fourcc("tkhd"), tkhd)) {
        ByteCursor c = tkhd.body;
        // Version 1 has 64-bit times, so the two times before the id take 16 bytes instead of 8.
        const bool wide = c.u8() == 1;
        c.skip(3 + (wide ? 16 : 8));
        h.trackId = c.u32();
        // Passes a reserved word, the duration, 8 reserved bytes, 8 bytes from layer to volume and
        // the matrix of 36 bytes.
        c.skip(4 + (wide ? 8 : 4) + 8 + 8 + 36);
        h.displayWidth = c.u32() >> 16;
        h.displayHeight = c.u32() >> 16;
    }
    if (findChild(trak, fourcc("tref"), tref) && findChild(tref.body, fourcc("tmcd"), tmcdRef))
        h.timecodeRef = tmcdRef.body.u32();
    // A track lacking one of these atoms cannot be timed or located.
    if (!findChild(trak, fourcc("mdia"), mdia) || !findChild(mdia.body, fourcc("mdhd"), mdhd)
        || !findChild(mdia.body, fourcc("hdlr"), hdlr) || !findChild(mdia.body, fourcc("minf"), minf)
        || !findChild(minf.body, fourcc("stbl"), stbl))
        return;
    {
        ByteCursor c = mdhd.body;
        const bool wide = c.u8() == 1;
        c.skip(3 + (wide ? 16 : 8));
        h.timeScale = c.u32();
        ByteCursor d = hdlr.body;
        // Version, flags and component type come before the subtype, which tells the kind of
        // track.
        d.skip(8);
        h.subtype = d.u32();
    }
    AtomView entry;
    if (!firstEntry(stbl.body, entry))
        return;
    SampleTables tables = parseSampleTables(stbl.body);

    switch (h.subtype) {
    case fourcc("vide"): {
        ReadVideoTrack t;
        t.id = h.trackId;
        t.timecodeRef = h.timecodeRef;
        parseVideoEntry(entry, t);
        CQTVideoConfiguration& v = t.config;
        // Without a display size in the track header, the stored picture size serves.
        v.width2 = h.displayWidth ? int(h.displayWidth) : v.width;
        v.height2 = h.displayHeight ? int(h.displayHeight) : v.height;
        v.timeScale = h.timeScale;
        v.frameDuration = tables.firstDelta;
        // A scale of 30000 and a duration of 1001 give 29.97; a duration of 0 gives 0.0, which the
        // test below catches.
        v.frameRate = v.frameDuration ? double(v.timeScale) / v.frameDuration : 0.0;
        if (!(v.frameRate >= kMinFrameRate && v.frameRate <= kMaxFrameRate)) {
            // A track closed before its first frame has no duration to give a rate by.
            if (tables.count != 0) {
                movWarn("video track %u: a rate of %u/%u frames per second is refused", h.trackId,
                    v.timeScale, v.frameDuration);
                return;
            }
            v.frameRate = 0.0;
        }
        // When this is not 0, offsets and sizes stay empty and sampleSpan works positions out from
        // the chunks.
        t.constSize = tables.constSize;
        std::uint64_t k = 0;
        const std::uint64_t count = tables.count;
        // Samples do not share bytes: together they fit in the file, an empty one counting as a byte.
        std::uint64_t claimed = 0;
        bool overclaimed = false;
        // Returning false ends the walk but keeps the chunks accepted so far, so a file cut short
        // still serves its leading frames.
        forEachChunk(tables, [&](std::uint64_t offset, std::uint32_t perChunk) {
            // The last chunk may be partly used: 10 samples in chunks of 4 give 4, 4 and 2. As k
            // never passes count, the difference cannot wrap.
            std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(perChunk, count - k));
            // Either the chunk is empty and the walk goes on, or all samples are placed and it
            // ends.
            if (n == 0)
                return k < count;
            if (t.constSize) {
                const std::uint64_t bytes = std::uint64_t(n) * t.constSize;
                if (!inFile(offset, bytes, _fileSize))
                    return false;
                claimed += bytes;
            } else {
                std::uint64_t at = offset;
                for (std::uint32_t j = 0; j < n; ++j) {
                    std::uint32_t size = tables.sizes.u32();
                    // Drops the whole chunk. Entries already pushed for it stay in the lists, but
                    // k was not raised, so sampleSpan does not reach them.
                    if (!inFile(at, size, _fileSize))
                        return false;
                    t.sizes.push_back(size);
                    t.offsets.push_back(at);
                    at += size;
                    claimed += std::max<std::uint32_t>(size, 1);
                }
            }
            // Chunks that point at the same bytes pass inFile one by one; the sum exposes them. In
            // a file of 100 bytes, two chunks of 60 at offset 0 come to 120, and the track is
            // refused.
            if (claimed > _fileSize || k + n > kMaxFrames) {
                overclaimed = true;
                return false;
            }
            // k is still the chunk's first sample here. Since n is at least 1, first samples rise
            // strictly, which the binary search in sampleSpan needs.
            t.chunks.push_back({k, offset, n});
            k += n;
            return true;
        });
        if (overclaimed) {
            movWarn("video track %u: its tables claim more frames than the file of %llu bytes holds: refused",
                h.trackId, static_cast<unsigned long long>(_fileSize));
            return;
        }
        t.samples = k;
        v.frameCount = unsigned(t.samples);
        _video.push_back(std::move(t));
        break;
    }
    case fourcc("soun"): {
        ReadAudioTrack t;
        std::uint32_t framesPerSample = 1;
        if (!parseSoundEntry(entry, t, h.timeScale, framesPerSample))
            return;
        std::uint64_t k = 0;
        // From here on the unit is the sample frame, not the stored packet: 10 packets of 512
        // frames count as 5120.
        const std::uint64_t count = std::uint64_t(tables.count) * framesPerSample;
        std::uint64_t claimed = 0;
        bool overclaimed = false;
        forEachChunk(tables, [&](std::uint64_t offset, std::uint32_t perChunk) {
            std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(perChunk) * framesPerSample, count - k);
            if (n == 0)
                return k < count;
            // The chunk record holds its length in 32 bits, so a longer one ends the walk.
            if (n > std::numeric_limits<std::uint32_t>::max() || !inFile(offset, n * t.frameBytes, _fileSize))
                return false;
            claimed += n * t.frameBytes;
            if (claimed > _fileSize) {
                overclaimed = true;
                return false;
            }
            t.chunks.push_back({k, offset, std::uint32_t(n)});
            k += n;
            return true;
        });
        if (overclaimed) {
            movWarn(
                "sound track %u: its tables claim more samples than the file of %llu bytes holds: refused",
                h.trackId, static_cast<unsigned long long>(_fileSize));
            return;
        }
        t.frames = k;
        _audio.push_back(std::move(t));
        break;
    }
    case fourcc("tmcd"): {
        // Other description types under this handler have a different layout.
        if (entry.type != fourcc("tmcd"))
            return;
        ReadTimecodeTrack t;
        t.id = h.trackId;
        parseTimecodeEntry(entry, t);
        if (tables.count > 0 && !tables.chunkOffsets.empty()) {
            // The start is in the first sample, so the first entry of the size list is all that is
            // needed.
            std::uint32_t size = tables.constSize ? tables.constSize : tables.sizes.u32();
            std::uint8_t b[4];
            if (size >= 4 && inFile(tables.chunkOffsets[0], 4, _fileSize)
                && readAt(b, 4, tables.chunkOffsets[0])) {
                t.start = ByteCursor(b, 4).u32();
                // A start is a time of day: one beyond 24 hours at the track's rate is no timecode.
                t.hasStart = t.frames > 0 && t.start < kSecondsPerDay * t.frames;
                if (!t.hasStart)
                    movWarn(
                        "timecode track %u: start %u is not a time of day at %u frames per second: ignored",
                        t.id, t.start, t.frames);
            }
        }
        // Kept even without a start, since its rate, flags and reel name still serve
        // videoConfiguration.
        _timecode.push_back(std::move(t));
        break;
    }
    default:
        break;
    }
}

// Prefers the track the video refers to and otherwise takes the first one; null when there is
// none. The pointer leads into _timecode and is void after close() or open().
const ReadTimecodeTrack* MovieReader::timecodeFor(const ReadVideoTrack& video) const
{
    for (const auto& t : _timecode) {
        if (video.timecodeRef && t.id == video.timecodeRef)
            return &t;
    }
    return _timecode.empty() ? nullptr : &_timecode.front();
}

// Describes the first video track. Drop frame, rate and reel name come from its timecode track,
// and are reset to 0 or empty without one.
bool MovieReader::videoConfiguration(CQTVideoConfiguration& out) const
{
    if (_video.empty())
        return false;
    const ReadVideoTrack& v = _video.front();
    out = v.config;
    const ReadTimecodeTrack* tc = timecodeFor(v);
    out.dropFrame = tc ? int(tc->flags & 1) : 0;
    out.timecodeRate = tc ? tc->frames : 0;
    out.reelName = tc ? tc->reelName : std::string();
    return true;
}

// The first track speaks for all, because parseMovie kept those of one format. Where no known form
// fits the kind, byte order and type come from the file's own description.
bool MovieReader::audioConfiguration(CQTAudioConfiguration& out) const
{
    if (_audio.empty())
        return false;
    const ReadAudioTrack& a = _audio.front();
    auto form = pcmFormForKind(a.kind);
    out.sampleRate = a.sampleRate;
    out.channelsPerTrack = std::uint16_t(a.channels);
    out.littleEndian = form ? form->kind.littleEndian : a.kind.littleEndian;
    out.sampleType = form ? form->engineCode : a.stsdCode;
    out.bytesPerSample = a.kind.bytes;
    out.vendor = a.vendor;
    out.word24 = 0;
    return true;
}

// start is left untouched on false. Without video there is no reference to follow, so the first
// timecode track is used.
bool MovieReader::startingTimecode(unsigned& start) const
{
    const ReadTimecodeTrack* tc
        = _video.empty() ? (_timecode.empty() ? nullptr : &_timecode.front()) : timecodeFor(_video.front());
    if (!tc || !tc->hasStart)
        return false;
    start = tc->start;
    return true;
}

// Finds where a frame lies. With sizes listed it is a plain lookup; with one constant size it is
// counted from the chunk's start: in a chunk at 50000 that begins with frame 4, frame 6 of size
// 1000 lies at 52000.
bool MovieReader::sampleSpan(
    const ReadVideoTrack& t, unsigned frame, std::uint64_t& offset, std::uint32_t& size) const
{
    if (frame >= t.samples)
        return false;
    if (!t.constSize) {
        offset = t.offsets[frame];
        size = t.sizes[frame];
        return true;
    }
    // Finds the first chunk that starts after the frame, so the one before it holds the frame:
    // with starts 0, 4 and 8, frame 6 finds 8 and steps back to 4.
    auto it = std::upper_bound(t.chunks.begin(), t.chunks.end(), std::uint64_t(frame),
        [](std::uint64_t f, const ChunkSpan& c) { return f < c.firstSample; });
    if (it == t.chunks.begin())
        return false;
    --it;
    offset = it->offset + (frame - it->firstSample) * t.constSize;
    size = t.constSize;
    return true;
}

// A result of 0 stands for an unknown track or frame as well as for an empty frame.
unsigned MovieReader::videoFrameSize(unsigned track, unsigned frame) const
{
    std::uint64_t offset;
    std::uint32_t size;
    if (track >= _video.size() || !sampleSpan(_video[track], frame, offset, size))
        return 0;
    return size;
}

// Tries a direct read first and falls back on an ordinary one. data is set when the frame does not
// begin at the start of buffer; otherwise it keeps the caller's value.
unsigned MovieReader::readVideoFrame(
    unsigned track, unsigned frame, unsigned char* buffer, unsigned capacity, unsigned char*& data)
{
    std::uint64_t offset;
    std::uint32_t size;
    if (!buffer || track >= _video.size() || !sampleSpan(_video[track], frame, offset, size) || size == 0
        || size > capacity)
        return 0;
    if (_directFd >= 0 && reinterpret_cast<std::uintptr_t>(buffer) % kDirectAlign == 0) {
        // Widens the range to whole blocks: 3000 bytes at 5000 are read from 4096 with a lead of
        // 904, and the 3904 bytes needed round up to a span of 4096.
        const std::uint64_t alignedStart = offset / kDirectAlign * kDirectAlign;
        const std::uint64_t lead = offset - alignedStart;
        const std::uint64_t span = (lead + size + kDirectAlign - 1) / kDirectAlign * kDirectAlign;
        // The widened range can be too large for a buffer that holds the frame itself; the
        // ordinary read then does the work.
        if (span <= capacity) {
            ssize_t r = ::pread(_directFd, buffer, std::size_t(span), off_t(alignedStart));
            // Near the end of the file the read may be shorter than the span, which is enough if
            // it covers the frame.
            if (r >= 0 && std::uint64_t(r) >= lead + size) {
                if (lead)
                    data = buffer + lead;
                return size;
            }
            // The file does not accept direct reads in this form, so later calls no longer try.
            // Other failures and short reads fall back for this call alone.
            if (r < 0 && errno == EINVAL) {
                ::close(_directFd);
                _directFd = -1;
            }
        }
    }
    return readAt(buffer, size, offset) ? size : 0;
}

// start, count and the result are sample frames over all channels, so dst needs count times
// frameBytes bytes. A request past the end is shortened.
unsigned MovieReader::readAudioSamples(unsigned track, unsigned start, unsigned count, unsigned char* dst)
{
    if (track >= _audio.size() || !dst)
        return 0;
    const ReadAudioTrack& t = _audio[track];
    if (start >= t.frames)
        return 0;
    std::uint64_t want = std::min<std::uint64_t>(count, t.frames - start);
    auto it = std::upper_bound(t.chunks.begin(), t.chunks.end(), std::uint64_t(start),
        [](std::uint64_t f, const ChunkSpan& c) { return f < c.firstSample; });
    if (it == t.chunks.begin())
        return 0;
    --it;
    std::uint64_t done = 0;
    std::uint64_t at = start;
    for (; it != t.chunks.end() && done < want; ++it) {
        // Not 0 in the first chunk alone. With chunks of 1024, reading 2000 from 100 takes 924,
        // 1024 and 52.
        std::uint64_t skip = at - it->firstSample;
        std::uint64_t n = std::min<std::uint64_t>(it->samples - skip, want - done);
        // On failure the frames of earlier chunks still count; dst may hold part of this one,
        // which the result leaves out.
        if (!readAt(
                dst + done * t.frameBytes, std::size_t(n * t.frameBytes), it->offset + skip * t.frameBytes))
            break;
        done += n;
        at += n;
    }
    return unsigned(done);
}

} // namespace movfile
