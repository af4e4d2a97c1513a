// Movies built atom by atom with any value in their tables.
#include "craftedmovie.h"

#include <initializer_list>

namespace movtest {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends v most significant byte first, the byte order of QuickTime atoms: shift runs 24, 16, 8,
// 0, so 0x200 goes out as 00 00 02 00.
void put32(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(std::uint8_t(v >> shift));
}

void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}

void zeros(Bytes& b, std::size_t n)
{
    b.insert(b.end(), n, 0);
}

// The parts are joined before the header is written because the size comes first, and that size
// counts its own eight header bytes: an empty atom says 8. type must hold at least four
// characters, and only four are copied.
Bytes atom(const char* type, std::initializer_list<Bytes> parts)
{
    Bytes body;
    for (const Bytes& p : parts)
        body.insert(body.end(), p.begin(), p.end());
    Bytes b;
    put32(b, std::uint32_t(body.size() + 8));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes words(std::initializer_list<std::uint32_t> values)
{
    Bytes b;
    for (std::uint32_t v : values)
        put32(b, v);
    return b;
}

// After the subtype come three zero words and one zero byte, the length of an empty name, which
// makes the 13.
Bytes handler(const char* subtype)
{
    Bytes b = words({0, 0});
    b.insert(b.end(), subtype, subtype + 4);
    zeros(b, 13);
    return b;
}

Bytes mediaHeader(std::uint32_t timeScale, std::uint32_t duration)
{
    return words({0, 0, 0, timeScale, duration, 0});
}

// Width and height are 16.16 fixed point, hence the shifts. The 52 zeros cover the reserved, layer
// and volume fields and the 36-byte matrix, for a body of 84 bytes.
Bytes trackHeader(std::uint32_t id)
{
    Bytes b = words({0x0000000f, 0, 0, id, 0, 0});
    zeros(b, 8 + 8 + 36);
    put32(b, 64u << 16);
    put32(b, 32u << 16);
    return b;
}

// Body of a sample description after its size and type, 78 bytes in fixed order. The last field,
// 0xffff, says that no colour table follows, so the entry may end there.
Bytes videoEntry()
{
    Bytes b;
    zeros(b, 6);
    put16(b, 1); // data reference
    zeros(b, 4);
    b.insert(b.end(), {'a', 'p', 'p', 'l'});
    put32(b, 0);
    put32(b, 0x200);
    put16(b, 64);
    put16(b, 32);
    put32(b, 72u << 16);
    put32(b, 72u << 16);
    put32(b, 0);
    put16(b, 1);
    zeros(b, 32);
    put16(b, 24);
    put16(b, 0xffff);
    return b;
}

Bytes timecodeEntry(const CraftedMovie& m)
{
    Bytes b;
    zeros(b, 6);
    put16(b, 1);
    put32(b, 0);
    put32(b, m.dropFrame ? 1 : 0);
    put32(b, m.timeScale);
    put32(b, m.frameDuration);
    b.push_back(m.timecodeRate);
    b.push_back(0);
    return b;
}

} // namespace

std::vector<std::uint8_t> craftMovie(const CraftedMovie& m)
{
    const Bytes ftyp = atom("ftyp", {Bytes {'q', 't', ' ', ' '}, words({0x200, 0x71742020})});
    Bytes media(m.mediaBytes, 0x5a);
    // The timecode sample, when there is one, is the first four bytes of the media data.
    for (std::size_t i = 0; m.timecode && i < 4 && i < media.size(); ++i)
        media[i] = std::uint8_t(m.timecodeStart >> (24 - 8 * i));
    const Bytes mdat = atom("mdat", {media});
    // The 'ftyp' takes 20 bytes and the 'mdat' header 8, so the media data starts at byte 28.
    const std::uint32_t dataAt = std::uint32_t(ftyp.size() + 8);

    Bytes offsets = words({0, m.chunks});
    for (std::uint32_t i = 0; i < m.chunks; ++i)
        put32(offsets, dataAt);
    // A non-zero size in 'stsz' applies to every sample, so no table of sizes follows and frames
    // can claim any count without making the file larger. Only 'stco' grows, by four bytes per
    // chunk.
    const Bytes stbl = atom("stbl",
        {atom("stsd", {words({0, 1}), atom("apcn", {videoEntry()})}),
            atom("stts", {words({0, 1, m.frames, m.frameDuration})}),
            atom("stsc", {words({0, 1, 1, m.samplesPerChunk, 1})}),
            atom("stsz", {words({0, m.sampleSize, m.frames})}), atom("stco", {offsets})});
    const Bytes video = atom("trak",
        {atom("tkhd", {trackHeader(1)}), atom("tref", {atom("tmcd", {words({2})})}),
            atom("mdia",
                {atom("mdhd", {mediaHeader(m.timeScale, m.frames)}), atom("hdlr", {handler("vide")}),
                    atom("minf", {stbl})})});
    Bytes moov;
    if (m.timecode) {
        // One sample of four bytes at dataAt, so this track shares its bytes with the start of the
        // first video chunk.
        const Bytes tcStbl = atom("stbl",
            {atom("stsd", {words({0, 1}), atom("tmcd", {timecodeEntry(m)})}),
                atom("stts", {words({0, 1, 1, m.frameDuration})}), atom("stsc", {words({0, 1, 1, 1, 1})}),
                atom("stsz", {words({0, 4, 1})}), atom("stco", {words({0, 1, dataAt})})});
        const Bytes tc = atom("trak",
            {atom("tkhd", {trackHeader(2)}),
                atom("mdia",
                    {atom("mdhd", {mediaHeader(m.timeScale, m.frameDuration)}), atom("hdlr", {handler("tmcd")}),
                        atom("minf", {tcStbl})})});
        moov = atom("moov", {video, tc});
    } else {
        moov = atom("moov", {video});
    }
    // The 'moov' goes last, so dataAt does not depend on how large the tables become.
    Bytes file = ftyp;
    file.insert(file.end(), mdat.begin(), mdat.end());
    file.insert(file.end(), moov.begin(), moov.end());
    return file;
}

std::vector<NamedCraft> hostileMovies()
{
    std::vector<NamedCraft> movies;
    // 2,000,000,000 one-byte frames in 16,000 chunks of 125,000, every chunk over the same bytes.
    CraftedMovie billions;
    // 16,000 chunks times 125,000 samples give exactly the claimed count, so the tables agree with
    // each other. At 1001 ticks a frame the length is 2,002,000,000,000 ticks, past 32 bits.
    billions.frames = 2000000000;
    billions.sampleSize = 1;
    billions.chunks = 16000;
    billions.samplesPerChunk = 125000;
    billions.mediaBytes = 125000;
    movies.push_back({"two-billion-frames", billions});
    CraftedMovie fast;
    // The rate becomes 4,294,967,295 frames per second.
    fast.timeScale = 0xffffffff;
    fast.frameDuration = 1;
    movies.push_back({"huge-timescale", fast});
    CraftedMovie late;
    // The largest signed 32-bit value; at 30 frames per second it lies about 828 days in.
    late.timecodeStart = 0x7fffffff;
    movies.push_back({"maximal-start-timecode", late});
    return movies;
}

} // namespace movtest
