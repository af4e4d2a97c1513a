// The track layout an unfinished movie carries in its front reserve.
#include "recoveryrecord.h"

#include "atomreader.h"
#include "atomwriter.h"
#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"

#include <string>

namespace movfile {

namespace {

constexpr std::uint32_t kRecordType = fourcc("zrcv");
// Bounds of what a writer of this library accepts; a record outside them is not one of ours.
constexpr unsigned kMaxAudioBurst = 64;
// The length is stored in one byte, and 255 is the most it holds.
constexpr std::size_t kMaxText = 255;

// Writes a length byte, then the text without a terminator; a 300-byte name is cut to its first
// 255 bytes.
void putText(AtomWriter& w, const std::string& text)
{
    const std::size_t n = std::min(text.size(), kMaxText);
    w.u8(std::uint8_t(n));
    w.raw(text.data(), n);
}

// The length is checked against what remains before the text is copied, so a damaged length cannot
// read past the record.
bool getText(ByteCursor& c, std::string& text)
{
    const std::size_t n = c.u8();
    if (!c.ok() || c.remaining() < n)
        return false;
    text.assign(reinterpret_cast<const char*>(c.data()), n);
    return c.skip(n);
}

} // namespace

// The order and width of these fields must match decode() exactly. A changed layout needs a new
// kVersion and a branch in decode(), as the take identifier has.
std::vector<std::uint8_t> RecoveryRecord::encode(const MovieLayout& movie, unsigned audioBurst)
{
    const CQTVideoConfiguration& v = movie.video;
    const CQTAudioConfiguration& a = movie.audio;
    AtomWriter w;
    {
        AtomWriter::Atom record(w, kRecordType);
        w.u32(kVersion);
        // Size, type and version take 4 bytes each, which puts this field at kTimecodeOffset, 12.
        // Moving it would send the later in-place write to the wrong bytes.
        w.u32(0); // timecode flags: written when the first frame brings the timecode
        w.u32(0); // start frame
        w.u32(audioBurst);
        w.u8(movie.hasVideo ? 1 : 0);
        w.u8(movie.hasTimecode ? 1 : 0);
        w.u16(std::uint16_t(movie.audioTables.size()));
        w.u32(v.codecType);
        w.u32(std::uint32_t(v.width));
        w.u32(std::uint32_t(v.height));
        w.u16(v.depth);
        w.u32(std::uint32_t(v.fieldDominance));
        w.u32(v.timecodeRate);
        w.u32(v.frameDuration);
        w.u32(v.timeScale);
        w.u32(v.vendor);
        w.u32(v.spatialQuality);
        w.u32(v.temporalQuality);
        putText(w, v.codecName);
        putText(w, v.reelName);
        w.u32(std::uint32_t(a.sampleRate));
        w.u16(a.channelsPerTrack);
        w.u8(a.littleEndian);
        w.u32(a.sampleType);
        w.u32(std::uint32_t(a.bytesPerSample));
        w.u32(a.vendor);
        w.u64(movie.takeId);
    }
    return w.bytes();
}

// Yields exactly the 8 bytes that encode() left zero. Flags are 1, or 3 with drop frame, so a
// start frame of 0 still differs from a timecode never written.
std::vector<std::uint8_t> RecoveryRecord::encodeTimecode(std::uint32_t startFrame, bool dropFrame)
{
    AtomWriter w;
    w.u32(kTimecodeSet | (dropFrame ? kTimecodeDropFrame : 0));
    w.u32(startFrame);
    return w.bytes();
}

bool RecoveryRecord::decode(
    const std::uint8_t* data, std::size_t size, MovieLayout& movie, unsigned& audioBurst)
{
    ByteCursor c(data, size);
    const std::uint32_t atomSize = c.u32();
    // A size below 8 would make the subtraction below wrap around.
    if (c.u32() != kRecordType || atomSize < 8 || atomSize > size)
        return false;
    // Bounded by the atom's own size, so bytes of the reserve behind the record are never taken
    // for fields.
    c = ByteCursor(data + 8, atomSize - 8);
    const std::uint32_t version = c.u32();
    if (version != 1 && version != kVersion)
        return false;
    // Filled apart and moved out only at the end, so a refused record leaves the caller's movie
    // and audioBurst untouched.
    MovieLayout m;
    const std::uint32_t tcFlags = c.u32();
    m.startFrame = c.u32();
    m.dropFrame = (tcFlags & kTimecodeDropFrame) != 0;
    const std::uint32_t burst = c.u32();
    m.hasVideo = c.u8() == 1;
    m.hasTimecode = c.u8() == 1;
    const unsigned tracks = c.u16();
    CQTVideoConfiguration& v = m.video;
    v.codecType = c.u32();
    v.width = int(c.u32());
    v.height = int(c.u32());
    // The record holds one size only; the second pair is set from it.
    v.width2 = v.width;
    v.height2 = v.height;
    v.depth = c.u16();
    v.fieldDominance = int(c.u32());
    v.timecodeRate = c.u32();
    v.frameDuration = c.u32();
    v.timeScale = c.u32();
    v.vendor = c.u32();
    v.spatialQuality = c.u32();
    v.temporalQuality = c.u32();
    if (!getText(c, v.codecName) || !getText(c, v.reelName))
        return false;
    CQTAudioConfiguration& a = m.audio;
    a.sampleRate = int(c.u32());
    a.channelsPerTrack = c.u16();
    a.littleEndian = c.u8();
    a.sampleType = c.u32();
    a.bytesPerSample = int(c.u32());
    a.vendor = c.u32();
    // A version 1 record ends before this field.
    m.takeId = version >= 2 ? c.u64() : 0;
    // One ok() here covers the run of reads above, so a record cut short is refused before its
    // values are used. Identifier 0 stands for none, hence it is refused from version 2 on.
    if (!c.ok() || (version >= 2 && m.takeId == 0) || burst == 0 || burst > kMaxAudioBurst
        || tracks > CQTStreaming::kMaxAudioTracks)
        return false;
    // The same checks the writer made before it wrote the record.
    if (m.hasVideo
        && (v.codecType == 0 || v.width <= 0 || v.height <= 0 || v.width > 0xFFFF || v.height > 0xFFFF
            || v.timeScale == 0 || v.frameDuration == 0 || v.fieldDominance < 0 || v.fieldDominance > 2))
        return false;
    // The timecode rate is one of the video settings, which are checked only when there is video.
    if (m.hasTimecode && !m.hasVideo)
        return false;
    if (tracks > 0) {
        // The form is not stored but looked up again from code and byte order. For example, 's16b'
        // little-endian gives 'sowt' with 2 bytes, so a record stating 3 bytes per sample is
        // refused.
        m.audioForm = pcmFormForEngineCode(a.sampleType, a.littleEndian != 0);
        if (!m.audioForm || a.bytesPerSample != m.audioForm->kind.bytes || a.sampleRate <= 0
            || a.sampleRate > 768000 || a.channelsPerTrack == 0 || a.channelsPerTrack > 16)
            return false;
    }
    // One empty table per track; their number is how the layout carries the track count.
    m.audioTables.assign(tracks, TrackTable {});
    movie = std::move(m);
    audioBurst = burst;
    return true;
}

// 4 + 4 + 8 + 4 bytes make the 20 of kBytes, and the size field counts itself.
std::vector<std::uint8_t> ChunkMark::encode(std::uint64_t take, std::uint32_t number)
{
    AtomWriter w;
    w.u32(std::uint32_t(kBytes));
    w.u32(fourcc("zmrk"));
    w.u64(take);
    w.u32(number);
    return w.bytes();
}

// The caller must supply kBytes readable bytes. The && chain also fixes the order of the reads, so
// its terms cannot be rearranged. A mark of another take, or of this take with another number,
// does not match.
bool ChunkMark::matches(const std::uint8_t* b, std::uint64_t take, std::uint32_t number)
{
    ByteCursor c(b, kBytes);
    return c.u32() == kBytes && c.u32() == fourcc("zmrk") && c.u64() == take && c.u32() == number && c.ok();
}

} // namespace movfile
