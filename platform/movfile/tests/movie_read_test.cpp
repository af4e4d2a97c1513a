// CQTStreaming reading movies made by ffmpeg, checked against what ffprobe reports and ffmpeg extracts.
#include "movietestsupport.h"

#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

using movfile::fourcc;
using namespace movtest;

namespace {

struct FfmpegRow
{
    const char* name;
    const char* inputs; // ffmpeg inputs and output options
    unsigned audioTracks; // what the library reports
    // Counted in frames from midnight: 12:34:56:07 at 50 per second is 45296 * 50 + 7 = 2264807.
    // Drop-frame 01:00:00;00 is 108000 less two numbers in 54 of the 60 minutes, which gives
    // 107892.
    int startFrame; // -1: no timecode
    int fieldDominance; // 1: coded top field first
};

// ffprobe codec name -> the engine's code and byte order.
struct CodecCode
{
    // Both byte orders of 16-bit sound share the code "s16b", so the code alone does not tell them
    // apart and the flag must be checked with it. The fifth char of code is the terminator, which
    // lets it be compared as a string.
    const char* codec;
    const char code[5];
    bool littleEndian;
};
constexpr CodecCode kCodecCodes[] = {
    {"pcm_s16be", "s16b", false},
    {"pcm_s16le", "s16b", true},
    {"pcm_s24le", "in24", true},
    {"pcm_s24be", "in24", false},
    {"pcm_f32le", "23lf", true},
};

// An unknown codec throws, which fails the test by name instead of comparing against a wrong
// entry. The reference points into the constant table and stays valid.
const CodecCode& codecCode(const std::string& codec)
{
    for (const CodecCode& c : kCodecCodes) {
        if (codec == c.codec)
            return c;
    }
    throw std::runtime_error("no code for " + codec);
}

class FfmpegMovies : public testing::TestWithParam<FfmpegRow>
{
};

TEST_P(FfmpegMovies, ReportAndReadWhatFfmpegWrote)
{
    const FfmpegRow& row = GetParam();
    TempDir dir;
    const std::string mov = dir.file("in.mov");
    // The row's text holds inputs and output options; the output path must follow them, as ffmpeg
    // applies options to the next file named.
    ASSERT_EQ(run(std::string("ffmpeg -v error -y ") + row.inputs + " '" + mov + "'"), 0);
    auto p = probe(mov);

    CQTStreaming s;
    ASSERT_TRUE(s.OpenForReading(mov));
    EXPECT_EQ(s.GetNumberOfVideoTracks(), 1);
    EXPECT_EQ(s.GetNumberOfAudioTracks(), row.audioTracks);
    EXPECT_EQ(s.GetNumberOfTimecodeTracks(), row.startFrame >= 0 ? 1 : 0);

    CQTVideoConfiguration v;
    ASSERT_TRUE(s.GetConfiguration(v));
    const std::string v0 = "streams.stream.0.";
    EXPECT_EQ(movfile::fourccText(v.codecType), p[v0 + "codec_tag_string"]);
    EXPECT_EQ(std::to_string(v.width), p[v0 + "width"]);
    EXPECT_EQ(std::to_string(v.height), p[v0 + "height"]);
    EXPECT_EQ(std::to_string(v.frameCount), p[v0 + "nb_frames"]);
    EXPECT_EQ(v.fieldDominance, row.fieldDominance);
    // ffprobe gives the rate as a fraction, such as "30000/1001": the first atof stops at the
    // slash and yields 30000, the second starts one character after it and yields 1001.
    const std::string rate = p[v0 + "r_frame_rate"];
    const double num = std::atof(rate.c_str()), den = std::atof(rate.c_str() + rate.find('/') + 1);
    EXPECT_DOUBLE_EQ(v.frameRate, num / den);
    // The time base reads "1/30000"; dropping two characters leaves the time scale.
    EXPECT_EQ(std::to_string(v.timeScale), p[v0 + "time_base"].substr(2));

    unsigned start = 0;
    // The call must return false for a movie without a timecode track, and start is compared only
    // when there is one.
    EXPECT_EQ(s.GetStartingTimecode(start), row.startFrame >= 0);
    if (row.startFrame >= 0) {
        EXPECT_EQ(start, unsigned(row.startFrame));
    }

    // Every frame, back to back, is the stream ffmpeg copies out.
    Bytes frames;
    for (unsigned f = 0; f < v.frameCount; ++f) {
        unsigned size = s.GetVideoFrameSize(0, f);
        ASSERT_GT(size, 0u);
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: a
        // frame of 1000 bytes needs 9192 with its spare room and gets 12288.
        std::unique_ptr<unsigned char, decltype(&std::free)> buf(
            static_cast<unsigned char*>(std::aligned_alloc(4096, (size + 8192 + 4095) / 4096 * 4096)),
            &std::free);
        unsigned char* data = nullptr;
        ASSERT_EQ(s.ReadVideoFrame(0, f, buf.get(), size + 8192, data), size);
        // With 8192 bytes to spare the reader may fetch a whole aligned span and point data at the
        // frame within it; a null data means that the frame begins at the buffer's start.
        unsigned char* at = data ? data : buf.get();
        frames.insert(frames.end(), at, at + size);
    }
    // ffmpeg copies the video and every track the library reports in one pass (each run of ffmpeg costs
    // far more in starting than in copying).
    std::string copy
        = "ffmpeg -v error -y -i '" + mov + "' -map 0:v -c copy -f rawvideo '" + dir.file("v.raw") + "'";
    // Sound streams are taken to follow the video directly, so track t is stream 1 + t. Tracks
    // beyond the number the library reports are not copied, as with the movie of eighteen.
    for (unsigned t = 0; t < row.audioTracks; ++t) {
        const std::string codec
            = codecCode(p["streams.stream." + std::to_string(1 + t) + ".codec_name"]).codec;
        // Without its "pcm_" the codec name is ffmpeg's name for the headerless format:
        // "pcm_s16be" gives "s16be". The output is then bare samples, comparable byte for byte.
        copy += " -map 0:a:" + std::to_string(t) + " -c copy -f " + codec.substr(4) + " '"
            + dir.file("a" + std::to_string(t) + ".raw") + "'";
    }
    ASSERT_EQ(run(copy), 0);
    EXPECT_TRUE(frames == readFile(dir.file("v.raw")));

    if (row.audioTracks == 0)
        return;
    // One configuration describes all reported tracks, so each of them is checked against the same
    // values. That is why a movie of mixed formats is expected to report only its leading tracks
    // of one format.
    CQTAudioConfiguration a;
    ASSERT_TRUE(s.GetConfiguration(a));
    for (unsigned t = 0; t < row.audioTracks; ++t) {
        const std::string ai = "streams.stream." + std::to_string(1 + t) + ".";
        const CodecCode& cc = codecCode(p[ai + "codec_name"]);
        EXPECT_EQ(movfile::fourccText(a.sampleType), cc.code);
        EXPECT_EQ(bool(a.littleEndian), cc.littleEndian);
        EXPECT_EQ(std::to_string(a.sampleRate), p[ai + "sample_rate"]);
        EXPECT_EQ(std::to_string(a.channelsPerTrack), p[ai + "channels"]);
        const unsigned frameBytes = unsigned(a.bytesPerSample) * a.channelsPerTrack;
        // The time base of a sound stream is one sample, so its duration in ticks is the number of
        // sample frames.
        const unsigned total = unsigned(std::stoul(p[ai + "duration_ts"]));
        // Asks for 100 sample frames more than the track has: the count returned must stop at the
        // track's end. The buffer has room for the full request, so even a wrong count stays
        // inside it.
        Bytes samples(std::size_t(total + 100) * frameBytes);
        EXPECT_EQ(s.ReadAudioSamples(t, 0, total + 100, samples.data()), total);
        samples.resize(std::size_t(total) * frameBytes);
        EXPECT_TRUE(samples == readFile(dir.file("a" + std::to_string(t) + ".raw"))) << "track " << t;
    }
}

// Both arguments must be string literals, as the pieces are joined at compile time: "1280x720" and
// "50" give "-f lavfi -i testsrc2=s=1280x720:r=50".
#define LAVFI_VIDEO(size, rate) "-f lavfi -i testsrc2=s=" size ":r=" rate
#define SINE " -f lavfi -i sine=f=440:r=48000"

// clang-format off
INSTANTIATE_TEST_SUITE_P(All, FfmpegMovies, testing::Values(
    FfmpegRow{"MoovLastTwosStereo720p",
        LAVFI_VIDEO("1280x720", "50") SINE " -t 1.1 -ac 2 -c:v prores_ks -profile:v 2 -c:a pcm_s16be"
        " -timecode 12:34:56:07", 1, ((12 * 60 + 34) * 60 + 56) * 50 + 7, 0},
    FfmpegRow{"MoovFirstSowt1080i",
        LAVFI_VIDEO("1920x1080", "25") SINE " -t 0.6 -vf setfield=tff -flags +ildct+ilme -c:v prores_ks"
        " -profile:v 3 -c:a pcm_s16le -movflags +faststart", 1, -1, 1},
    FfmpegRow{"ThreeMonoTracks24Bit",
        LAVFI_VIDEO("640x360", "30000/1001") SINE " -t 1 -map 0:v -map 1:a -map 1:a -map 1:a -c:v prores_ks"
        " -c:a pcm_s24le -timecode '01:00:00;00'", 3, 107892, 0},
    FfmpegRow{"V210WithLpcm96k",
        LAVFI_VIDEO("320x240", "24000/1001") " -f lavfi -i sine=r=96000 -t 0.5 -c:v v210 -c:a pcm_s24le", 1, -1, 0},
    FfmpegRow{"EighteenTracksCappedAt16",
        LAVFI_VIDEO("320x240", "25") SINE " -t 0.3 -map 0:v" " -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a"
        " -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a"
        " -c:v prores_ks -c:a pcm_s16le", 16, -1, 0},
    FfmpegRow{"MixedFormatsGiveTheLeadingRun",
        LAVFI_VIDEO("320x240", "25") SINE " -t 0.3 -map 0:v -map 1:a -map 1:a -map 1:a -c:v prores_ks"
        " -c:a:0 pcm_f32le -c:a:1 pcm_f32le -c:a:2 pcm_s16le", 2, -1, 0}),
    [](const testing::TestParamInfo<FfmpegRow>& info) { return std::string(info.param.name); });
// clang-format on

// A small movie of our own: 2vuy frames of distinct sizes are not possible, so ProRes-like blobs with
// varying sizes stand in for pictures (the library never looks inside them).
struct OwnMovie
{
    // Must stay declared before path, whose initializer calls it: members are initialized in the
    // order of declaration.
    TempDir dir;
    std::string path = dir.file("own.mov");
    MovieInput in;

    OwnMovie()
    {
        in.video = videoRecord(fourcc("apcn"), 64, 64, 25000, 1000, 0);
        // Sizes run from 1000 to 1000 + 59 * 37 = 3183 bytes, so frames stored one after another
        // begin at many different offsets within a 4096-byte block.
        for (unsigned i = 0; i < 60; ++i)
            in.frames.push_back(channelBytes(1000 + i * 37, i));
        in.audio = audioRecord(fourcc("s16b"), true, 2, 48000);
        in.audioTracks = 2;
        // 60 frames at 25 per second last 2.4 s, or 115200 sample frames at 48000 Hz; at two bytes
        // each a channel is 230400 bytes.
        for (unsigned t = 0; t < 2; ++t)
            in.channels.push_back(channelBytes(std::size_t(48000) * 60 / 25 * 2, 50 + t));
        // Throws because gtest's ASSERT macros return from the function, which a constructor does
        // not allow.
        if (!writeMovie(path, in))
            throw std::runtime_error("writing the movie failed");
    }
};

// Reads each chosen frame with three capacities: with room for an aligned span, with exactly the
// frame's size, and one byte short. The frames are the first two, one from the middle and the
// last.
TEST(MovieRead, VideoFrameNeverPastCapacityAndAlignedWhenItCan)
{
    OwnMovie m;
    CQTStreaming s;
    ASSERT_TRUE(s.OpenForReading(m.path));
    // 16384 bytes hold the largest request, 3183 + 8192 = 11375.
    std::unique_ptr<unsigned char, decltype(&std::free)> buf(
        static_cast<unsigned char*>(std::aligned_alloc(4096, 4 * 4096)), &std::free);
    for (unsigned f : {0u, 1u, 29u, 59u}) {
        const unsigned size = s.GetVideoFrameSize(0, f);
        ASSERT_EQ(size, m.in.frames[f].size());
        // Room for the aligned span: the frame may start inside the buffer.
        unsigned char* data = nullptr;
        ASSERT_EQ(s.ReadVideoFrame(0, f, buf.get(), size + 8192, data), size);
        unsigned char* at = data ? data : buf.get();
        EXPECT_EQ(std::memcmp(at, m.in.frames[f].data(), size), 0);
        // Exactly the frame's size: read where it must be, nothing beyond.
        std::memset(buf.get(), 0xEE, 4 * 4096);
        data = nullptr;
        ASSERT_EQ(s.ReadVideoFrame(0, f, buf.get(), size, data), size);
        // With no spare room the frame can only start at the buffer's first byte, which the reader
        // reports by leaving data null.
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(std::memcmp(buf.get(), m.in.frames[f].data(), size), 0);
        // The first byte past the stated capacity still has its fill value, so an aligned read
        // that spilled over would be caught here.
        EXPECT_EQ(buf.get()[size], 0xEE);
        // Too small: nothing.
        std::memset(buf.get(), 0xEE, 4 * 4096);
        // A frame that does not fit is refused as a whole: the result is 0, and the first byte
        // keeps its fill, so the frame is not cut short to the capacity.
        EXPECT_EQ(s.ReadVideoFrame(0, f, buf.get(), size - 1, data), 0u);
        EXPECT_EQ(buf.get()[0], 0xEE);
    }
    // Frames are numbered 0 to 59 and the only video track is 0, so both calls ask for one past
    // the end; they give 0, as does the read below.
    EXPECT_EQ(s.GetVideoFrameSize(0, 60), 0u);
    EXPECT_EQ(s.GetVideoFrameSize(1, 0), 0u);
    unsigned char* data = nullptr;
    EXPECT_EQ(s.ReadVideoFrame(0, 60, buf.get(), 4 * 4096, data), 0u);
}

TEST(MovieRead, AudioRandomAccessAcrossChunks)
{
    OwnMovie m;
    CQTStreaming s;
    ASSERT_TRUE(s.OpenForReading(m.path));
    const unsigned total = 48000 * 60 / 25; // 115200
    struct Case
    {
        // All in sample frames. {23999, 2} takes the last of the first burst and the first of the
        // second; {47000, 24000} runs to 70999 and crosses at 48000. {total - 100, 2002} finds
        // only 100 left, and a start at or past the end gives 0.
        unsigned start, count, expected;
    };
    // Bursts are 24000 sample frames: cross their ends, stop at the track's end, read nothing beyond it.
    for (Case c :
        {Case {0, 2002, 2002}, Case {23999, 2, 2}, Case {20000, 24000, 24000}, Case {47000, 24000, 24000},
            Case {total - 100, 2002, 100}, Case {total, 10, 0}, Case {total + 5000, 10, 0}}) {
        // Two bytes per sample frame, plus 16 of fill so that the byte after the result can be
        // checked even when the full count is delivered.
        Bytes dst(std::size_t(c.count) * 2 + 16, 0xEE);
        ASSERT_EQ(s.ReadAudioSamples(1, c.start, c.count, dst.data()), c.expected) << c.start;
        EXPECT_EQ(
            std::memcmp(dst.data(), m.in.channels[1].data() + std::size_t(c.start) * 2, c.expected * 2), 0)
            << c.start;
        // Holds for short reads too: with 100 of 2002 delivered, byte 200 must be untouched, so
        // the rest of the request is not padded with silence.
        EXPECT_EQ(dst[c.expected * 2], 0xEE);
    }
    Bytes dst(10);
    // The movie has sound tracks 0 and 1; track 2 does not exist and gives no samples.
    EXPECT_EQ(s.ReadAudioSamples(2, 0, 5, dst.data()), 0u);
}

// The same movie with its media moved past 4 GiB in a sparse file: 64-bit mdat and 'co64' offsets.
TEST(MovieRead, MediaPastFourGiB)
{
    OwnMovie m;
    Bytes original = readFile(m.path);
    std::uint64_t mdatAt = 0, mdatSize = 0;
    for (const TopAtom& a : topLevelAtoms(m.path)) {
        if (a.type == "mdat") {
            mdatAt = a.offset;
            mdatSize = a.size;
            // The patch below needs the 64-bit form, in which the header is 16 bytes long and the
            // real size sits in bytes 8 to 15.
            ASSERT_TRUE(a.largeSize);
        }
    }
    ASSERT_GT(mdatAt, 0u); // the moov is in the front reserve
    // 4.5 GiB, or 4831838208 bytes, so every shifted offset is beyond what 32 bits can hold
    // (4294967295).
    const std::uint64_t shift = 4608ull << 20;
    // Everything before the media data, the 'moov' with its offset tables included. Only values
    // inside it are changed, never its length, so the 'mdat' header stays at mdatAt.
    Bytes head(original.begin(), original.begin() + std::ptrdiff_t(mdatAt));
    // Overwrites eight bytes in place, most significant first; the caller makes sure that they
    // exist.
    auto put64 = [](Bytes& b, std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (56 - 8 * i));
    };
    auto get32 = [](const Bytes& b, std::size_t at) {
        return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16)
            | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
    };
    int tables = 0;
    // Looks for the type at every byte instead of walking the atoms. The size stands at i - 4,
    // which is why i starts at 4, the entry count at i + 8 and the first offset at i + 12.
    for (std::size_t i = 4; i + 12 <= head.size(); ++i) {
        if (std::memcmp(&head[i], "co64", 4) != 0)
            continue;
        const std::uint32_t count = get32(head, i + 8);
        // Confirms that the four letters are a real table and not a chance match: header, version
        // and count take 16 bytes and each offset 8, so three entries make 40.
        ASSERT_EQ(get32(head, i - 4), 16 + 8 * count);
        for (std::uint32_t k = 0; k < count; ++k) {
            std::size_t at = i + 12 + 8 * k;
            std::uint64_t offset = 0;
            for (int b = 0; b < 8; ++b)
                offset = (offset << 8) | head[at + std::size_t(b)];
            // Chunk offsets count from the start of the file, so each grows by exactly the
            // distance the media data moves.
            put64(head, at, offset + shift);
        }
        ++tables;
    }
    // A table missed here would leave its track pointing into the hole, where reads give zeros.
    ASSERT_EQ(tables, 4); // video, timecode, two sound tracks
    Bytes mdatHeader(
        original.begin() + std::ptrdiff_t(mdatAt), original.begin() + std::ptrdiff_t(mdatAt + 16));
    // The hole lies inside the 'mdat', so the atom's size grows by the shift and whatever follows
    // it is still found at its end.
    put64(mdatHeader, 8, mdatSize + shift);
    const std::string big = m.dir.file("big.mov");
    {
        std::ofstream f(big, std::ios::binary);
        f.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        f.write(reinterpret_cast<const char*>(mdatHeader.data()), 16);
        // Seeking past the end and writing there leaves a hole that reads as zeros and, where the
        // file system supports sparse files, takes no disk space. The media bytes move from mdatAt
        // + 16 to mdatAt + 16 + shift.
        f.seekp(std::streamoff(mdatAt + 16 + shift));
        f.write(reinterpret_cast<const char*>(original.data() + mdatAt + 16),
            std::streamsize(original.size() - mdatAt - 16));
    }

    CQTStreaming s;
    ASSERT_TRUE(s.OpenForReading(big));
    Bytes frame(m.in.frames[59].size());
    unsigned char* data = nullptr;
    // The capacity is the frame's exact size, so the frame lands at the start of the buffer and
    // data need not be looked at.
    ASSERT_EQ(s.ReadVideoFrame(0, 59, frame.data(), unsigned(frame.size()), data), frame.size());
    EXPECT_TRUE(frame == m.in.frames[59]);
    Bytes sound(4000);
    // Sample frame 100000 is byte 200000 of the channel, and 2000 of them are the 4000 bytes
    // compared below.
    ASSERT_EQ(s.ReadAudioSamples(1, 100000, 2000, sound.data()), 2000u);
    EXPECT_EQ(std::memcmp(sound.data(), m.in.channels[1].data() + 200000, 4000), 0);
    // Starts at 1 so that the expected 0 must have been stored by the call.
    unsigned start = 1;
    ASSERT_TRUE(s.GetStartingTimecode(start));
    EXPECT_EQ(start, 0u);

    // ffmpeg finds the same frames there.
    // The frames are not real ProRes: ffmpeg's probe complains about them, the copy does not care.
    ASSERT_EQ(
        run("ffmpeg -v fatal -y -i '" + big + "' -map 0:v -c copy -f rawvideo '" + m.dir.file("v.raw") + "'"),
        0);
    // A copied raw stream is the frames back to back, without headers, so the joined frames must
    // equal it exactly.
    Bytes all;
    for (const Bytes& f : m.in.frames)
        all.insert(all.end(), f.begin(), f.end());
    EXPECT_TRUE(readFile(m.dir.file("v.raw")) == all);
}

// One object goes through all the failed opens, so each refusal must also leave it fit for the
// next try. Afterwards it has to report no tracks, no configuration and no timecode.
TEST(MovieRead, RefusesWhatIsNotAMovie)
{
    TempDir dir;
    CQTStreaming s;
    EXPECT_FALSE(s.OpenForReading(dir.file("missing.mov")));
    EXPECT_FALSE(s.OpenForReading(dir.path()));
    writeFile(dir.file("empty.mov"), {});
    EXPECT_FALSE(s.OpenForReading(dir.file("empty.mov")));
    // Read as an atom header, 'xxxx' claims a size of 2021161080 bytes in a file of 1000, with a
    // type that means nothing.
    writeFile(dir.file("text.mov"), Bytes(1000, 'x'));
    EXPECT_FALSE(s.OpenForReading(dir.file("text.mov")));
    EXPECT_EQ(s.GetNumberOfVideoTracks(), 0);
    CQTVideoConfiguration v;
    EXPECT_FALSE(s.GetConfiguration(v));
    unsigned start;
    EXPECT_FALSE(s.GetStartingTimecode(start));
}

// Which field comes first, from the 'fiel' code and, for ProRes, the frames' own header. The movie is
// written by the library with the given dominance and its 'fiel' code then replaced when the row says so.
enum class Frames { Opaque, ProResTopFirst, ProResBottomFirst, ProResProgressive };

struct FieldOrderRow
{
    const char* name;
    Frames frames;
    // The writer stores 'fiel' code 9 for dominance 1 and 14 for dominance 2, which the rows
    // without replacement check.
    int written; // dominance handed to the writer
    int fielCode; // stored 'fiel' code: what the writer wrote, or what it is replaced with
    bool replace;
    int read; // dominance the reader gives
};

class FieldOrder : public testing::TestWithParam<FieldOrderRow>
{
};

TEST_P(FieldOrder, FromFielAndTheProResFrameHeader)
{
    const FieldOrderRow& row = GetParam();
    TempDir dir;
    MovieInput in;
    // Frames of "2vuy" are bare pixels that carry no field order, so 'fiel' alone decides there;
    // "apcn" frames have a header that is consulted as well.
    in.video = videoRecord(
        fourcc(row.frames == Frames::Opaque ? "2vuy" : "apcn"), 64, 64, 25000, 1000, row.written);
    if (row.frames == Frames::Opaque) {
        for (unsigned i = 0; i < 3; ++i)
            in.frames.push_back(channelBytes(64 * 64 * 2, i));
    } else {
        in.frames = makeProResFrames(dir.path(), 64, 64, "25", 3, row.frames != Frames::ProResProgressive, 2,
            row.frames == Frames::ProResBottomFirst);
        // Checks the input before relying on it: bits 2 and 3 of this byte are the frame header's
        // interlace mode, 0 progressive, 1 top field first, 2 bottom first. The shift binds
        // tighter than the mask, so 0x84 gives 0x21 and then 1.
        ASSERT_EQ(in.frames[0][20] >> 2 & 3,
            row.frames == Frames::ProResTopFirst          ? 1
                : row.frames == Frames::ProResBottomFirst ? 2
                                                          : 0);
    }
    const std::string mov = dir.file("fields.mov");
    ASSERT_TRUE(writeMovie(mov, in));

    Bytes file = readFile(mov);
    const std::string tag = "fiel";
    // Takes the first match in the file. From the type, byte 4 is the number of fields and byte 5
    // their order code.
    const auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
    ASSERT_NE(at, file.end());
    EXPECT_EQ(at[4], 2);
    // A single byte is exchanged in place, so no atom size or chunk offset has to change. Without
    // a replacement the row's code is instead what the writer must have stored.
    if (row.replace)
        at[5] = std::uint8_t(row.fielCode);
    else
        EXPECT_EQ(at[5], row.fielCode);
    writeFile(mov, file);

    CQTStreaming s;
    ASSERT_TRUE(s.OpenForReading(mov));
    CQTVideoConfiguration v;
    ASSERT_TRUE(s.GetConfiguration(v));
    // An interlaced ProRes header wins over 'fiel': written as 2 with top-first frames, the movie
    // reads as 1. A progressive header names no field order, so 'fiel' decides, with 1 read as top
    // first and 6 as bottom first.
    EXPECT_EQ(v.fieldDominance, row.read);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(All, FieldOrder, testing::Values(
    FieldOrderRow{"WrittenWovenTopFirst",          Frames::Opaque,            1, 9,  false, 1},
    FieldOrderRow{"WrittenWovenBottomFirst",       Frames::Opaque,            2, 14, false, 2},
    FieldOrderRow{"SeparateFieldsTopFirst",        Frames::Opaque,            1, 1,  true,  1},
    FieldOrderRow{"SeparateFieldsBottomFirst",     Frames::Opaque,            1, 6,  true,  2},
    FieldOrderRow{"AgreeingTopFirst",              Frames::ProResTopFirst,    1, 9,  false, 1},
    FieldOrderRow{"AgreeingBottomFirst",           Frames::ProResBottomFirst, 2, 14, false, 2},
    FieldOrderRow{"TopFirstFramesOverruleFiel",    Frames::ProResTopFirst,    2, 14, false, 1},
    FieldOrderRow{"BottomFirstFramesOverruleFiel", Frames::ProResBottomFirst, 1, 9,  false, 2},
    // Recorded before 'fiel' said 9 and 14: progressive-coded frames and the codes 1 and 6.
    FieldOrderRow{"EarlierRecordingTopFirst",      Frames::ProResProgressive, 1, 1,  true,  1},
    FieldOrderRow{"EarlierRecordingBottomFirst",   Frames::ProResProgressive, 2, 6,  true,  2}),
    [](const testing::TestParamInfo<FieldOrderRow>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
