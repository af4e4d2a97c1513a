// Atom writers for the moov of a written movie, grouped by track kind; sizes patched by AtomWriter::Atom.
#include "atomwriter.h"
#include "fieldorder.h"
#include "movfile/qtfourcc.h"
#include "moviewriter.h"

#include <limits>

namespace movfile {

namespace {

using Atom = AtomWriter::Atom;

// The first two are track header flags, the last two flags of the timecode sample description; the
// values are bits and are combined with |.
constexpr std::uint32_t kTrackEnabled = 0x1;
constexpr std::uint32_t kTrackInMovie = 0x2;
constexpr std::uint32_t kTimecodeDropFrame = 0x1;
constexpr std::uint32_t kTimecode24HourMax = 0x2;

enum class Kind { Video, Sound, Timecode };

// One row for a track, filled by buildMoov before anything is written. The two durations measure
// the same span in different units: mediaDuration in mediaScale, movieDuration in the movie's time
// scale. One second of 48000 Hz sound in a movie of scale 24000 has 48000 and 24000.
struct TrackHeader
{
    Kind kind;
    std::uint32_t id;
    std::uint32_t mediaScale;
    std::uint64_t mediaDuration;
    std::uint64_t movieDuration;
};

// Decides between version 0 and version 1 of an atom: 4294967295 still fits the 32-bit field,
// 4294967296 needs the wide form.
bool needs64(std::uint64_t v)
{
    return v > std::numeric_limits<std::uint32_t>::max();
}

// Creation and modification time, time scale, duration: the head of mvhd and mdhd.
void putTimes(AtomWriter& w, bool wide, std::uint64_t duration, std::uint32_t scale)
{
    // creation and modification time stay 0: the files carry no wall-clock time
    if (wide) {
        w.u64(0);
        w.u64(0);
    } else {
        w.u32(0);
        w.u32(0);
    }
    // The time scale has 32 bits in both forms. The caller must pass the same wide flag that chose
    // the atom's version, or a reader would take the fields at the wrong places.
    w.u32(scale);
    if (wide)
        w.u64(duration);
    else
        w.u32(std::uint32_t(duration));
}

// Used twice in a track: once for the media handler directly in mdia, once for the data handler in
// minf. The atom closes on return, so what the caller writes next is its sibling.
void writeHandler(AtomWriter& w, std::uint32_t componentType, std::uint32_t subtype, const char* name)
{
    Atom hdlr(w, fourcc("hdlr"), 0, 0);
    w.u32(componentType);
    w.u32(subtype);
    w.u32(0); // manufacturer
    w.u32(0); // flags
    w.u32(0); // flags mask
    w.pascal(name);
}

// The duration here is in movie units, so the version follows movieDuration and may differ from
// the one writeMdhd picks for the same track.
void writeTkhd(AtomWriter& w, const TrackHeader& t, const CQTVideoConfiguration& video)
{
    bool wide = needs64(t.movieDuration);
    Atom tkhd(w, fourcc("tkhd"), wide ? 1 : 0, kTrackEnabled | kTrackInMovie);
    if (wide) {
        w.u64(0);
        w.u64(0);
    } else {
        w.u32(0);
        w.u32(0);
    }
    w.u32(t.id);
    w.u32(0);
    if (wide)
        w.u64(t.movieDuration);
    else
        w.u32(std::uint32_t(t.movieDuration));
    w.zeros(8);
    w.u16(0); // layer
    w.u16(0); // alternate group: every mono track plays
    // Volume is 8.8 fixed point: 0x0100 is 1.0, and tracks without sound get 0.
    w.u16(t.kind == Kind::Sound ? 0x0100 : 0); // volume
    w.u16(0);
    w.unityMatrix();
    bool picture = t.kind == Kind::Video;
    // Sizes are 16.16 fixed point: a width of 1920 is written as 0x07800000. Sound and timecode
    // tracks have no picture and get 0.
    w.u32(picture ? std::uint32_t(video.width) << 16 : 0);
    w.u32(picture ? std::uint32_t(video.height) << 16 : 0);
}

// Writes a single edit that plays the whole track from media time 0. A track without samples gets
// no edit list at all, rather than an edit of length 0.
void writeEdts(AtomWriter& w, const TrackHeader& t)
{
    if (t.movieDuration == 0)
        return;
    bool wide = needs64(t.movieDuration);
    Atom edts(w, fourcc("edts"));
    // Declared after edts, so it is destroyed first: the inner size is settled before the outer
    // one. The nested atoms in this code all rely on this reverse order of destruction.
    Atom elst(w, fourcc("elst"), wide ? 1 : 0, 0);
    w.u32(1);
    if (wide) {
        w.u64(t.movieDuration);
        w.u64(0);
    } else {
        w.u32(std::uint32_t(t.movieDuration));
        w.u32(0);
    }
    w.u32(0x00010000); // rate 1.0
}

// Counts in the track's own media scale, unlike tkhd and elst.
void writeMdhd(AtomWriter& w, const TrackHeader& t)
{
    bool wide = needs64(t.mediaDuration);
    Atom mdhd(w, fourcc("mdhd"), wide ? 1 : 0, 0);
    putTimes(w, wide, t.mediaDuration, t.mediaScale);
    w.u16(0); // language
    w.u16(0); // quality
}

// Must be called while minf is open: it adds the data handler and a dinf with one reference, which
// the data reference index 1 in the sample descriptions points to.
void writeDataInformation(AtomWriter& w)
{
    writeHandler(w, fourcc("dhlr"), fourcc("alis"), "Apple Alias Data Handler");
    Atom dinf(w, fourcc("dinf"));
    Atom dref(w, fourcc("dref"), 0, 0);
    w.u32(1);
    Atom alis(w, fourcc("alis"), 0, 1); // flag 1: the data is in this file
}

// Sample tables shared by every kind: stts, stsc, stsz, co64.
void writeSampleTables(
    AtomWriter& w, const TrackTable& table, std::uint32_t sampleDelta, std::uint32_t constSize)
{
    {
        // One run is enough because all samples of a track last equally long; an empty track gets
        // a run count of 0 and no run.
        Atom stts(w, fourcc("stts"), 0, 0);
        w.u32(table.samples ? 1 : 0);
        if (table.samples) {
            w.u32(std::uint32_t(table.samples));
            w.u32(sampleDelta);
        }
    }
    {
        Atom stsc(w, fourcc("stsc"), 0, 0);
        // The number of runs is known after the loop, so its place is remembered and patched. A
        // run is written where the sample count changes: chunks of 5, 5, 5 and 3 samples give the
        // runs (1, 5) and (4, 3), and the count 2.
        std::size_t countAt = w.size();
        w.u32(0);
        std::uint32_t runs = 0;
        for (std::size_t i = 0; i < table.chunkSamples.size(); ++i) {
            if (i > 0 && table.chunkSamples[i] == table.chunkSamples[i - 1])
                continue;
            w.u32(std::uint32_t(i + 1));
            w.u32(table.chunkSamples[i]);
            w.u32(1);
            ++runs;
        }
        w.patch32(countAt, runs);
    }
    {
        Atom stsz(w, fourcc("stsz"), 0, 0);
        const auto& sizes = table.sampleSizes;
        // A size given by the caller is taken as it is; a caller passing 0 has the list searched
        // for a common size. Sizes 100, 100, 100 become the single field 100, while 100, 100, 90
        // give a 0 followed by the list.
        bool equal = constSize != 0;
        if (!equal && !sizes.empty()) {
            equal = true;
            constSize = sizes.front();
            for (std::uint32_t s : sizes)
                equal = equal && s == constSize;
        }
        w.u32(equal ? constSize : 0);
        w.u32(std::uint32_t(table.samples));
        if (!equal) {
            for (std::uint32_t s : sizes)
                w.u32(s);
        }
    }
    {
        // Chunk offsets are written with 64 bits whatever their values, so data beyond 4 GiB needs
        // no second form of the table.
        Atom co64(w, fourcc("co64"), 0, 0);
        w.u32(std::uint32_t(table.chunkOffsets.size()));
        for (std::uint64_t offset : table.chunkOffsets)
            w.u64(offset);
    }
}

void writeVideoDescription(AtomWriter& w, const CQTVideoConfiguration& v)
{
    const std::uint32_t code = v.codecType;
    const bool uncompressed = code == fourcc("2vuy") || code == fourcc("v210");
    Atom stsd(w, fourcc("stsd"), 0, 0);
    w.u32(1);
    Atom entry(w, code);
    w.zeros(6);
    w.u16(1); // data reference index
    w.u16(0); // version
    w.u16(0); // revision
    w.u32(v.vendor);
    w.u32(v.temporalQuality);
    // A spatial quality of 0 counts as not set and is replaced by a value chosen by codec; the
    // temporal quality is written as given.
    w.u32(v.spatialQuality ? v.spatialQuality : uncompressed ? 0x400 : 0x200);
    w.u16(std::uint16_t(v.width));
    w.u16(std::uint16_t(v.height));
    w.u32(0x00480000); // 72 dpi
    w.u32(0x00480000);
    w.u32(0); // data size
    w.u16(1); // frames per sample
    // Length byte and text share a fixed field of 32 bytes, which is how parseVideoEntry reads it
    // back; a different width would shift the depth and what follows.
    w.pascal(v.codecName, 32);
    // A depth of 8 or less means a palette in QuickTime.
    w.u16(uncompressed || v.depth <= 8 ? 24 : v.depth);
    w.u16(0xFFFF); // no color table
    {
        Atom fiel(w, fourcc("fiel"));
        // Dominance 1 is written as two fields with detail 9, dominance 2 as two fields with
        // detail 14; other values give one field and detail 0.
        w.u8(v.fieldDominance == 1 || v.fieldDominance == 2 ? 2 : 1);
        w.u8(fielDetailFor(v.fieldDominance));
    }
    {
        // BT.709 for HD and larger, BT.601 (525 or 625 lines) below.
        std::uint16_t primaries = 1, transfer = 1, matrix = 1;
        // A height of 576 gives 5, 1, 6 and one of 486 gives 6, 1, 6; the transfer code stays 1 at
        // all sizes.
        if (v.height < 720) {
            primaries = v.height == 576 ? 5 : 6;
            matrix = 6;
        }
        Atom colr(w, fourcc("colr"));
        w.u32(fourcc("nclc"));
        w.u16(primaries);
        w.u16(transfer);
        w.u16(matrix);
    }
}

// Channel layout: mono, or the channels in order without roles.
void writeChan(AtomWriter& w, unsigned channels)
{
    // The upper 16 bits name the layout and the lower 16 the number of channels: eight discrete
    // channels are written as (147 << 16) | 8.
    constexpr std::uint32_t kLayoutMono = (100u << 16) | 1;
    constexpr std::uint32_t kLayoutDiscreteInOrder = 147u << 16;
    Atom chan(w, fourcc("chan"), 0, 0);
    w.u32(channels == 1 ? kLayoutMono : kLayoutDiscreteInOrder | channels);
    w.u32(0); // channel bitmap
    w.u32(0); // channel descriptions
}

// Writes one of three layouts and ends each with the channel layout atom. The form proposes the
// version, but the sample rate can overrule it, so code and version are settled before the entry
// opens.
void writeSoundDescription(AtomWriter& w, const CQTAudioConfiguration& a, const PcmForm& form)
{
    const PcmKind& kind = form.kind;
    const unsigned channels = a.channelsPerTrack;
    const std::uint32_t frameBytes = std::uint32_t(kind.bytes) * channels;
    // The 16.16 rate field of versions 0 and 1 stops at 65535 Hz.
    const bool v2 = form.version == 2 || a.sampleRate > 0xFFFF;
    // Version 2 goes with the general code 'lpcm', which leaves the sample format to the flags
    // below. At 96000 Hz a form of version 0 or 1 therefore loses its own stsdCode.
    const std::uint32_t code = v2 ? fourcc("lpcm") : form.stsdCode;
    Atom stsd(w, fourcc("stsd"), 0, 0);
    w.u32(1);
    Atom entry(w, code);
    w.zeros(6);
    w.u16(1); // data reference index
    w.u16(v2 ? 2 : std::uint16_t(form.version));
    w.u16(0); // revision
    w.u32(0); // vendor
    if (v2) {
        // The values up to the structure size are constants, not facts about this track; its rate,
        // channels and sample width follow in wider fields.
        w.u16(3);
        w.u16(16);
        w.u16(0xFFFE);
        w.u16(0);
        w.u32(0x00010000);
        w.u32(72); // size of the version 2 structure
        w.f64(double(a.sampleRate));
        w.u32(channels);
        w.u32(0x7F000000);
        w.u32(std::uint32_t(kind.bytes) * 8);
        w.u32(lpcmFlags(kind));
        // With one sample frame per packet, the bytes of a packet are those of a frame: 3-byte
        // samples in 2 channels give 6.
        w.u32(frameBytes);
        w.u32(1); // sample frames per packet
        writeChan(w, channels);
        return;
    }
    w.u16(std::uint16_t(channels));
    w.u16(std::uint16_t(kind.bytes * 8));
    w.u16(0); // compression id
    w.u16(0); // packet size
    // The shift cannot lose bits, as rates above 65535 have taken the version 2 path: 48000
    // becomes 0xBB800000.
    w.u32(std::uint32_t(a.sampleRate) << 16);
    if (form.version == 1) {
        w.u32(1); // samples per packet
        w.u32(std::uint32_t(kind.bytes)); // bytes per packet
        w.u32(frameBytes);
        w.u32(std::uint32_t(kind.bytes)); // bytes per sample
        if (form.enda) {
            // Stays open to the end of this block, so the terminator falls inside it while frma
            // and enda are already closed; chan then follows as its sibling.
            Atom wave(w, fourcc("wave"));
            {
                Atom frma(w, fourcc("frma"));
                w.u32(code);
            }
            {
                Atom enda(w, fourcc("enda"));
                w.u16(1);
            }
            w.u32(8); // terminator atom
            w.u32(0);
        }
    }
    writeChan(w, channels);
}

void writeTimecodeDescription(AtomWriter& w, const MovieLayout& m)
{
    const CQTVideoConfiguration& v = m.video;
    unsigned rate = v.timecodeRate;
    // Without a given rate, the nearest whole number of frames per second is used: 30000 / 1001 is
    // 29.97 and becomes 30.
    if (rate == 0)
        rate = unsigned(double(v.timeScale) / v.frameDuration + 0.5);
    Atom stsd(w, fourcc("stsd"), 0, 0);
    w.u32(1);
    Atom entry(w, fourcc("tmcd"));
    w.zeros(6);
    w.u16(1); // data reference index
    w.u32(0);
    w.u32(kTimecode24HourMax | (m.dropFrame ? kTimecodeDropFrame : 0));
    w.u32(v.timeScale);
    w.u32(v.frameDuration);
    w.u8(std::uint8_t(std::min(rate, 255u)));
    w.u8(0);
    if (!v.reelName.empty()) {
        // The name atom adds 12 bytes to the text, 8 of header and 4 of length and language, so
        // this limit keeps the whole atom within 65535 bytes.
        std::size_t n = std::min<std::size_t>(v.reelName.size(), 0xFFFF - 12);
        Atom name(w, fourcc("name"));
        w.u16(std::uint16_t(n));
        w.u16(0); // language
        w.raw(v.reelName.data(), n);
    }
}

// Writes one complete trak. The atoms trak, mdia, minf and stbl stay open until the return, so the
// order of the calls is also the nesting; helpers and inner blocks close their own atoms before
// the next sibling starts.
void writeTrack(AtomWriter& w, const TrackHeader& t, const MovieLayout& m, std::uint32_t timecodeId,
    const TrackTable& table)
{
    Atom trak(w, fourcc("trak"));
    writeTkhd(w, t, m.video);
    // Links the picture to its timecode track by id; timecodeId is 0 when the movie has none.
    // MovieReader::timecodeFor follows this link on reading.
    if (t.kind == Kind::Video && timecodeId) {
        Atom tref(w, fourcc("tref"));
        Atom tmcd(w, fourcc("tmcd"));
        w.u32(timecodeId);
    }
    writeEdts(w, t);
    Atom mdia(w, fourcc("mdia"));
    writeMdhd(w, t);
    switch (t.kind) {
    case Kind::Video:
        writeHandler(w, fourcc("mhlr"), fourcc("vide"), "Apple Video Media Handler");
        break;
    case Kind::Sound:
        writeHandler(w, fourcc("mhlr"), fourcc("soun"), "Apple Sound Media Handler");
        break;
    case Kind::Timecode:
        writeHandler(w, fourcc("mhlr"), fourcc("tmcd"), "Time Code Media Handler");
        break;
    }
    Atom minf(w, fourcc("minf"));
    switch (t.kind) {
    // The braces close the media header atom at the break; left open, it would swallow the data
    // information and sample tables that follow.
    case Kind::Video: {
        Atom vmhd(w, fourcc("vmhd"), 0, 1);
        w.u16(0x40); // graphics mode: dither copy
        w.u16(0x8000);
        w.u16(0x8000);
        w.u16(0x8000);
        break;
    }
    case Kind::Sound: {
        Atom smhd(w, fourcc("smhd"), 0, 0);
        w.u16(0); // balance
        w.u16(0);
        break;
    }
    case Kind::Timecode: {
        // gmin closes in its own block and so sits beside tmcd, whereas tcmi lies inside tmcd.
        Atom gmhd(w, fourcc("gmhd"));
        {
            Atom gmin(w, fourcc("gmin"), 0, 0);
            w.u16(0x40);
            w.u16(0x8000);
            w.u16(0x8000);
            w.u16(0x8000);
            w.u16(0); // balance
            w.u16(0);
        }
        Atom tmcd(w, fourcc("tmcd"));
        Atom tcmi(w, fourcc("tcmi"), 0, 0);
        w.u16(0); // text font
        w.u16(0); // text face
        w.u16(12); // text size
        w.u16(0);
        w.zeros(6); // text colour: black
        w.u16(0xFFFF); // background: white
        w.u16(0xFFFF);
        w.u16(0xFFFF);
        w.pascal("Lucida Grande");
        break;
    }
    }
    writeDataInformation(w);
    Atom stbl(w, fourcc("stbl"));
    // The kinds differ in their timing and sizes: a video sample lasts frameDuration and has its
    // size looked up, a sound sample is one frame of all channels lasting 1 unit, and the timecode
    // sample has 4 bytes and lasts the whole track.
    switch (t.kind) {
    case Kind::Video:
        writeVideoDescription(w, m.video);
        writeSampleTables(w, table, m.video.frameDuration, 0);
        break;
    case Kind::Sound:
        writeSoundDescription(w, m.audio, *m.audioForm);
        writeSampleTables(w, table, 1, std::uint32_t(m.audioForm->kind.bytes) * m.audio.channelsPerTrack);
        break;
    case Kind::Timecode:
        writeTimecodeDescription(w, m);
        writeSampleTables(w, table, std::uint32_t(t.mediaDuration), 4);
        break;
    }
}

} // namespace

// Adds to the end of out and keeps what is there. The inner block ends before the bytes are
// copied, so the atom's size is already patched.
void appendFtyp(std::vector<std::uint8_t>& out)
{
    AtomWriter w;
    {
        Atom ftyp(w, fourcc("ftyp"));
        w.u32(fourcc("qt  "));
        w.u32(0x20050300); // minor version
        w.u32(fourcc("qt  "));
    }
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
}

// Works in two passes: it first lists the tracks with ids and durations, then writes them. The
// movie header stands before the tracks but needs their longest duration and the next free id.
std::vector<std::uint8_t> buildMoov(const MovieLayout& m)
{
    std::vector<TrackHeader> tracks;
    std::uint32_t movieScale = 600;
    // Ids start at 1 because 0 stands for no timecode track. Video with timecode and two sound
    // tracks uses 1, 2, 3 and 4, and the header records 5 as next.
    std::uint32_t nextId = 1;
    std::uint32_t timecodeId = 0;
    std::uint64_t videoDuration = 0;
    if (m.hasVideo) {
        movieScale = m.video.timeScale;
        videoDuration = m.videoTable.samples * m.video.frameDuration;
        tracks.push_back({Kind::Video, nextId++, m.video.timeScale, videoDuration, videoDuration});
        if (m.hasTimecode) {
            timecodeId = nextId++;
            tracks.push_back({Kind::Timecode, timecodeId, m.video.timeScale, videoDuration, videoDuration});
        }
    } else if (!m.audioTables.empty()) {
        // A movie of sound alone counts in samples, so durations need no conversion; 600 remains
        // for a movie without tracks.
        movieScale = std::uint32_t(m.audio.sampleRate);
    }
    for (const TrackTable& table : m.audioTables) {
        const std::uint64_t rate = std::uint64_t(m.audio.sampleRate);
        // Rounds up so that the end of the sound is not cut: 48001 samples at 48000 Hz in a scale
        // of 24000 are 24000.5 units, written as 24001.
        const std::uint64_t inMovie = (table.samples * movieScale + rate - 1) / rate;
        tracks.push_back({Kind::Sound, nextId++, std::uint32_t(rate), table.samples, inMovie});
    }
    std::uint64_t movieDuration = 0;
    for (const TrackHeader& t : tracks)
        movieDuration = std::max(movieDuration, t.movieDuration);

    AtomWriter w;
    {
        Atom moov(w, fourcc("moov"));
        {
            bool wide = needs64(movieDuration);
            Atom mvhd(w, fourcc("mvhd"), wide ? 1 : 0, 0);
            putTimes(w, wide, movieDuration, movieScale);
            w.u32(0x00010000); // preferred rate 1.0
            w.u16(0x0100); // preferred volume 1.0
            w.zeros(10);
            w.unityMatrix();
            w.zeros(6 * 4); // preview, poster, selection and current times
            w.u32(nextId);
        }
        std::size_t audioIndex = 0;
        for (const TrackHeader& t : tracks) {
            // Sound tracks were listed in the order of audioTables, so the index keeps step with
            // them; it advances in the sound branch alone.
            const TrackTable& table = t.kind == Kind::Video ? m.videoTable
                : t.kind == Kind::Timecode                  ? m.timecodeTable
                                                            : m.audioTables[audioIndex++];
            writeTrack(w, t, m, timecodeId, table);
        }
    }
    // Read after the block has closed moov, when its size is in place.
    return w.bytes();
}

} // namespace movfile
