// Movies written by CQTStreaming, judged by ffprobe and ffmpeg.
#include "movietestsupport.h"

#include "movfile/cqtrecovery.h"
#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

using movfile::fourcc;
using namespace movtest;

namespace {

// At 30 labels a second an hour would be 108000 frames. Drop frame skips 2 labels in each minute
// except every tenth, so 54 minutes skip 108 labels and the count is 107892.
constexpr unsigned kDropFrameOneHour = 107892; // 01:00:00;00 at 29.97 drop frame

// Builds a key of the map that probe() returns, so stream(2, "channels") gives
// "streams.stream.2.channels". In these movies stream 0 is the video, stream 1 the timecode, and
// the sound tracks follow from 2.
std::string stream(int i, const std::string& key)
{
    return "streams.stream." + std::to_string(i) + "." + key;
}

// Writes one full movie and judges it three ways: by the properties ffprobe reports, by comparing
// decoded pictures and copied sound with what went in, and by opening it again with the library's
// own reader. The expected stream numbers depend on the order video, timecode, sound.
TEST(MovieWrite, InterlacedProResWithEightTracksAndTimecode)
{
    TempDir dir;
    MovieInput in;
    // A second and a half: three video chunks with the sound of their half seconds between them (ProRes
    // coding of full-size pictures is what this test's time is made of).
    in.frames = makeProResFrames(dir.path(), 1920, 1080, "30000/1001", 45, true, 3);
    ASSERT_EQ(in.frames.size(), 45u);
    in.video = videoRecord(fourcc("apch"), 1920, 1080, 30000, 1001, 1);
    in.video.reelName = "A001";
    in.audio = audioRecord(fourcc("in24"), true, 3, 48000);
    in.audioTracks = 8;
    // The product is formed before the division so that no fraction is lost: 45 * 48000 * 1001 is
    // 2162160000, and divided by 30000 that is exactly 72072. The cast on the first factor
    // matters, because the product is too large for a 32-bit int.
    const std::size_t samples = std::size_t(45) * 48000 * 1001 / 30000; // 72072
    for (unsigned t = 0; t < 8; ++t)
        in.channels.push_back(channelBytes(samples * 3, t + 1));
    in.startFrame = kDropFrameOneHour;
    in.dropFrame = true;
    const std::string out = dir.file("out.mov");
    ASSERT_TRUE(writeMovie(out, in));

    auto p = probe(out);
    // One video, one timecode and eight sound streams.
    EXPECT_EQ(p["format.nb_streams"], "10");
    EXPECT_EQ(p[stream(0, "codec_name")], "prores");
    EXPECT_EQ(p[stream(0, "codec_tag_string")], "apch");
    EXPECT_EQ(p[stream(0, "width")], "1920");
    EXPECT_EQ(p[stream(0, "height")], "1080");
    EXPECT_EQ(p[stream(0, "r_frame_rate")], "30000/1001");
    EXPECT_EQ(p[stream(0, "nb_frames")], "45");
    // The frames are coded top field first; ffprobe reads our 'fiel' as it reads the one ffmpeg wrote
    // itself for the same frames.
    ASSERT_EQ(in.frames[0][20] >> 2 & 3, 1);
    EXPECT_EQ(p[stream(0, "field_order")], probe(proResSource(dir.path()))[stream(0, "field_order")]);
    // The semicolon is ffprobe's mark for drop frame, so this checks the drop frame flag as well
    // as the start frame.
    EXPECT_EQ(p[stream(0, "tags.timecode")], "01:00:00;00");
    EXPECT_EQ(p[stream(1, "codec_tag_string")], "tmcd");
    EXPECT_EQ(p[stream(1, "tags.reel_name")], "A001");
    EXPECT_EQ(p[stream(1, "tags.timecode")], "01:00:00;00");
    // Each sound track must come out as a mono stream of its own. Its duration_ts equals the
    // sample count only if the track's time base is the sample rate.
    for (int i = 2; i < 10; ++i) {
        EXPECT_EQ(p[stream(i, "codec_name")], "pcm_s24le") << i;
        EXPECT_EQ(p[stream(i, "channels")], "1") << i;
        EXPECT_EQ(p[stream(i, "sample_rate")], "48000") << i;
        EXPECT_EQ(p[stream(i, "duration_ts")], std::to_string(samples)) << i;
    }

    EXPECT_EQ(videoFrameMd5(out), videoFrameMd5(proResSource(dir.path())));
    // A single ffmpeg run copies the eight tracks into raw files. With -c copy the samples are not
    // converted, so the files can be compared byte for byte; 0:a:N counts sound streams only,
    // which makes N the track number and not the stream number.
    std::string copy = "ffmpeg -v error -y -i '" + out + "'";
    for (unsigned t = 0; t < 8; ++t)
        copy += " -map 0:a:" + std::to_string(t) + " -c copy -f s24le '"
            + dir.file("track" + std::to_string(t) + ".raw") + "'";
    ASSERT_EQ(run(copy), 0);
    for (unsigned t = 0; t < 8; ++t)
        EXPECT_TRUE(readFile(dir.file("track" + std::to_string(t) + ".raw")) == in.channels[t])
            << "track " << t;

    // Our own reader gives the same picture back.
    CQTStreaming r;
    ASSERT_TRUE(r.OpenForReading(out));
    CQTVideoConfiguration v;
    ASSERT_TRUE(r.GetConfiguration(v));
    EXPECT_EQ(v.fieldDominance, 1);
    EXPECT_EQ(v.dropFrame, 1);
    // This is the whole number of timecode labels in a second, 30, while the frame rate checked
    // below is the true 29.97.
    EXPECT_EQ(v.timecodeRate, 30u);
    EXPECT_EQ(v.reelName, "A001");
    EXPECT_EQ(v.frameCount, 45u);
    // Compared without tolerance: the reader has to arrive at the very double that 30000 / 1001
    // gives, and a rounded 29.97 would fail.
    EXPECT_EQ(v.frameRate, 30000.0 / 1001.0);
    unsigned start = 0;
    ASSERT_TRUE(r.GetStartingTimecode(start));
    // The start is a frame count and not a label, so 01:00:00;00 comes back as 107892 and not as
    // 108000.
    EXPECT_EQ(start, kDropFrameOneHour);
    EXPECT_EQ(r.GetNumberOfAudioTracks(), 8);
    EXPECT_EQ(r.GetNumberOfTimecodeTracks(), 1);
}

TEST(MovieWrite, ProgressiveProResWithoutSoundOrDirectIO)
{
    TempDir dir;
    MovieInput in;
    in.frames = makeProResFrames(dir.path(), 1280, 720, "25", 12, false, 0);
    in.video = videoRecord(fourcc("apco"), 1280, 720, 25000, 1000, 0);
    // The plain path: buffered writes, and with the reserve set to 0 on the next line no room is
    // kept in front of the media for the moov.
    in.directIO = false;
    in.preallocate = 0;
    in.startFrame = 25 * 3600 * 10; // 10:00:00:00
    const std::string out = dir.file("p.mov");
    ASSERT_TRUE(writeMovie(out, in));
    auto p = probe(out);
    // Only video and timecode: a movie without sound must not carry an empty sound track.
    EXPECT_EQ(p["format.nb_streams"], "2");
    EXPECT_EQ(p[stream(0, "codec_tag_string")], "apco");
    EXPECT_EQ(p[stream(0, "field_order")], "progressive");
    EXPECT_EQ(p[stream(0, "r_frame_rate")], "25/1");
    EXPECT_EQ(p[stream(0, "tags.timecode")], "10:00:00:00");
    EXPECT_EQ(videoFrameMd5(out), videoFrameMd5(proResSource(dir.path())));
}

// Each of the engine's 16 PCM formats, written and read back.
struct PcmRow
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    // Four characters and the closing null, which lets the code be used as a string. Codes shorter
    // than four letters are padded with spaces, as in "u8  ".
    const char code[5];
    bool littleEndian;
    int bytes;
    int rate;
    // The name as ffprobe prints it. What follows "pcm_" is also the name of ffmpeg's raw format,
    // which the test relies on.
    const char* ffprobeCodec;
};

// Holds no state; it only ties the table of rows below to the TEST_P body, which runs once for
// each row.
class PcmFormats : public testing::TestWithParam<PcmRow>
{
};

// Writes two tracks in the row's format, then takes the second one out again by ffmpeg and by
// CQTStreaming. Both must give the bytes that went in, so a wrong byte order, sign or sample size
// in the sound description shows up in one place or the other.
TEST_P(PcmFormats, ReadBackByFfmpegAndByTheLibrary)
{
    const PcmRow& row = GetParam();
    TempDir dir;
    MovieInput in;
    // At 2 bytes a pixel a 2vuy picture of this size is 4096 bytes. Being uncompressed, it needs
    // no encoder, which keeps the many rows quick.
    const int w = 64, h = 32;
    in.video = videoRecord(fourcc("2vuy"), w, h, 25000, 1000, 0);
    for (int i = 0; i < 5; ++i)
        in.frames.push_back(channelBytes(std::size_t(w * h * 2), unsigned(100 + i)));
    in.audio = audioRecord(fourcc(row.code), row.littleEndian, row.bytes, row.rate);
    in.audioTracks = 2;
    // Five frames at 25 a second last 0.2 s, a fifth of the rate: 9600 samples at 48 kHz and 19200
    // at 96 kHz.
    const std::size_t samples = std::size_t(row.rate) / 5; // the movie's 0.2 s
    for (unsigned t = 0; t < 2; ++t)
        in.channels.push_back(channelBytes(samples * std::size_t(row.bytes), t + 7));
    const std::string out = dir.file("pcm.mov");
    ASSERT_TRUE(writeMovie(out, in));

    auto p = probe(out);
    const std::string codec = row.ffprobeCodec;
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(p[stream(i, "codec_name")], codec);
        EXPECT_EQ(p[stream(i, "duration_ts")], std::to_string(samples));
    }
    const std::string raw = dir.file("t1.raw");
    // substr(4) cuts "pcm_" off, turning "pcm_s24le" into the output format "s24le". Track 1 is
    // taken and not track 0, so mixing up the tracks or their offsets would be noticed.
    ASSERT_EQ(run("ffmpeg -v error -y -i '" + out + "' -map 0:a:1 -c copy -f " + codec.substr(4) + " '" + raw
                  + "'"),
        0);
    EXPECT_TRUE(readFile(raw) == in.channels[1]);

    CQTStreaming r;
    ASSERT_TRUE(r.OpenForReading(out));
    CQTAudioConfiguration a;
    ASSERT_TRUE(r.GetConfiguration(a));
    EXPECT_EQ(movfile::fourccText(a.sampleType), row.code);
    // A sample of one byte has no byte order, and the reader reports such formats as little endian
    // whatever was asked for.
    EXPECT_EQ(a.littleEndian, row.bytes == 1 ? 1 : row.littleEndian);
    EXPECT_EQ(a.bytesPerSample, row.bytes);
    EXPECT_EQ(a.sampleRate, row.rate);
    EXPECT_EQ(a.channelsPerTrack, 1);
    Bytes back(samples * std::size_t(row.bytes));
    EXPECT_EQ(r.ReadAudioSamples(1, 0, unsigned(samples), back.data()), samples);
    EXPECT_TRUE(back == in.channels[1]);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(All, PcmFormats, testing::Values(
    PcmRow{"U8",        "u8  ", true,  1, 48000, "pcm_u8"},
    PcmRow{"S8",        "s8  ", true,  1, 48000, "pcm_s8"},
    PcmRow{"U16LE",     "u16b", true,  2, 48000, "pcm_u16le"},
    PcmRow{"U16BE",     "u16b", false, 2, 48000, "pcm_u16be"},
    PcmRow{"S16LE",     "s16b", true,  2, 48000, "pcm_s16le"},
    PcmRow{"S16BE",     "s16b", false, 2, 48000, "pcm_s16be"},
    PcmRow{"U24LE",     "u24b", true,  3, 48000, "pcm_u24le"},
    PcmRow{"U24BE",     "u24b", false, 3, 48000, "pcm_u24be"},
    PcmRow{"S24LE",     "in24", true,  3, 48000, "pcm_s24le"},
    PcmRow{"S24BE",     "in24", false, 3, 48000, "pcm_s24be"},
    PcmRow{"U32LE",     "u32b", true,  4, 48000, "pcm_u32le"},
    PcmRow{"U32BE",     "u32b", false, 4, 48000, "pcm_u32be"},
    PcmRow{"S32LE",     "in32", true,  4, 48000, "pcm_s32le"},
    PcmRow{"S32BE",     "in32", false, 4, 48000, "pcm_s32be"},
    PcmRow{"F32LE",     "23lf", true,  4, 48000, "pcm_f32le"},
    PcmRow{"F32BE",     "fl32", false, 4, 48000, "pcm_f32be"},
    PcmRow{"S16LE96k",  "s16b", true,  2, 96000, "pcm_s16le"},
    PcmRow{"S24LE96k",  "in24", true,  3, 96000, "pcm_s24le"}),
    [](const testing::TestParamInfo<PcmRow>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace

namespace {

// Makes input for tests that care about the file and not the pictures: uncompressed 64x32 frames
// of 4096 bytes and big-endian 24-bit sound of the same length. The sample count is cut to a whole
// number, so 3 frames give 4804 samples (4804.8) and 40 give 64064. With audioTracks 0 no channels
// are made.
MovieInput smallMovie(unsigned frames, unsigned audioTracks)
{
    MovieInput in;
    in.video = videoRecord(fourcc("2vuy"), 64, 32, 30000, 1001, 0);
    for (unsigned i = 0; i < frames; ++i)
        in.frames.push_back(channelBytes(64 * 32 * 2, i));
    in.audio = audioRecord(fourcc("in24"), false, 3, 48000);
    in.audioTracks = audioTracks;
    const std::size_t samples = std::size_t(frames) * 48000 * 1001 / 30000;
    for (unsigned t = 0; t < audioTracks; ++t)
        in.channels.push_back(channelBytes(samples * 3, 20 + t));
    return in;
}

// Where the moov lands: in the front reserve when it fits, else after the mdat.
struct LayoutRow
{
    const char* name;
    // The room asked for in front of the media; 0 asks for none.
    unsigned preallocate;
    unsigned frames;
    // The types of the top-level atoms in file order, joined by single spaces.
    const char* order;
};

class MovieLayoutOrder : public testing::TestWithParam<LayoutRow>
{
};

// Compares the sequence of top-level atoms with the row's, then makes sure both ffprobe and the
// library can read the movie, since a moov in the wrong place or with wrong chunk offsets would be
// of no use to a player.
TEST_P(MovieLayoutOrder, AtomsInOrderAndReadable)
{
    const LayoutRow& row = GetParam();
    TempDir dir;
    MovieInput in = smallMovie(row.frames, 4);
    in.preallocate = row.preallocate;
    const std::string out = dir.file("layout.mov");
    ASSERT_TRUE(writeMovie(out, in));
    std::string order;
    for (const TopAtom& a : topLevelAtoms(out)) {
        order += (order.empty() ? "" : " ") + a.type;
        // The mdat must have the 64-bit size form even in these tiny movies, as a 32-bit size
        // could not describe media beyond 4 GiB.
        if (a.type == "mdat") {
            EXPECT_TRUE(a.largeSize);
        }
    }
    // When the moov fits, free atoms fill the reserve around it and the mdat stays where it was.
    // When 400 frames need more than the reserve holds, the reserve remains as one free atom and
    // the moov goes to the end.
    EXPECT_EQ(order, row.order);
    auto p = probe(out);
    EXPECT_EQ(p["streams.stream.0.nb_frames"], std::to_string(row.frames));
    CQTStreaming r;
    ASSERT_TRUE(r.OpenForReading(out));
    EXPECT_EQ(r.GetNumberOfAudioTracks(), 4);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(All, MovieLayoutOrder, testing::Values(
    LayoutRow{"MoovInReserve",  CQTStreaming::kDefaultPreallocate, 40,   "ftyp free moov free mdat"},
    LayoutRow{"NoReserve",      0,                                 40,   "ftyp mdat moov"},
    LayoutRow{"ReserveTooSmall", 1,                                400,  "ftyp free mdat moov"}),
    [](const testing::TestParamInfo<LayoutRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST(MovieWriteCalls, CloseIsHarmlessWithoutOpenAndWhenRepeated)
{
    // On an object that never opened a file Close succeeds, as there is nothing to finish, while
    // calls that need an open file report failure.
    CQTStreaming s;
    EXPECT_TRUE(s.Close());
    EXPECT_TRUE(s.Close());
    EXPECT_FALSE(s.FlushToDisk());
    unsigned char byte = 0;
    EXPECT_FALSE(s.WriteVideoFrameToChunk(0, &byte, 1));
    EXPECT_FALSE(s.WriteAudioSamples(0, &byte, 1));
    EXPECT_FALSE(s.CreatingVideoChunk());

    TempDir dir;
    MovieInput in = smallMovie(3, 1);
    ASSERT_TRUE(writeMovie(dir.file("a.mov"), in));
    CQTStreaming w;
    // The second writer is set up without sound, so a single picture is enough to make its movie.
    in.audioTracks = 0;
    ASSERT_TRUE(setUpWriter(w, in));
    ASSERT_TRUE(w.WriteAtoms(dir.file("b.mov"), 480, 2));
    ASSERT_TRUE(w.WriteVideoFrameToChunk(0, in.frames[0].data(), unsigned(in.frames[0].size())));
    EXPECT_TRUE(w.Close());
    EXPECT_TRUE(w.Close());
    // Once closed, the writer refuses pictures. The frame count of 1 below shows that this one did
    // not reach the finished movie either.
    EXPECT_FALSE(w.WriteVideoFrameToChunk(0, in.frames[0].data(), unsigned(in.frames[0].size())));
    EXPECT_EQ(probe(dir.file("b.mov"))["streams.stream.0.nb_frames"], "1");
}

// A movie is only ever written into a file of its own: a file already at the path (a clip recorded before)
// stays byte for byte, with or without direct I/O, and the refusal is logged.
TEST(MovieWriteCalls, AnExistingFileIsNeverOverwritten)
{
    TempDir dir;
    MovieInput in = smallMovie(3, 1);
    ASSERT_TRUE(writeMovie(dir.file("clip.mov"), in));
    const Bytes before = readFile(dir.file("clip.mov"));
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct I/O" : "buffered");
        CQTStreaming w;
        in.audioTracks = 1;
        ASSERT_TRUE(setUpWriter(w, in));
        w.EnableDirectIO(direct);
        // The capture covers WriteAtoms alone and is ended before the first check on its text, so
        // the log holds only what the refusal printed.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(w.WriteAtoms(dir.file("clip.mov"), 480, 2));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("clip.mov: a file of that name exists, it is not overwritten"), std::string::npos)
            << log;
        // A refused start leaves the writer as if it had never been opened: pictures are turned
        // away and Close still succeeds.
        EXPECT_FALSE(w.WriteVideoFrameToChunk(0, in.frames[0].data(), unsigned(in.frames[0].size())));
        EXPECT_TRUE(w.Close());
        EXPECT_TRUE(readFile(dir.file("clip.mov")) == before);
        // Counts the directory's entries; 1 means that only the old clip is there and the refused
        // attempt left no temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // nothing left
    }
    EXPECT_EQ(probe(dir.file("clip.mov"))["streams.stream.0.nb_frames"], "3");
}

// A scan locks each movie it looks at and recovers one it can lock: were the take's file to appear
// under its name before its writer holds the lock, a scan at that moment would leave the take open to
// recovery while it is being written. The name appears once, given to the file with the lock already
// held (a link to the file made without a name), and nothing else is left in the directory.
TEST(MovieWriteCalls, TheTakeAppearsUnderItsNameAlreadyLocked)
{
    TempDir dir;
    // Nonblocking, so that the read loop below ends with an error once the queue is empty instead
    // of waiting for further events.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch has to be in place before WriteAtoms, or the event would be missed. IN_CREATE
    // reports a new file as well as a new link, and IN_MOVED_TO a file renamed into place, so the
    // two ways can be told apart.
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    MovieInput in = smallMovie(3, 1);
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct I/O" : "buffered");
        const std::string name = direct ? "direct.mov" : "buffered.mov";
        CQTStreaming w;
        ASSERT_TRUE(setUpWriter(w, in));
        w.EnableDirectIO(direct);
        ASSERT_TRUE(w.WriteAtoms(dir.file(name), 480, 2));
        std::vector<std::string> events;
        // Aligned for inotify_event because the records are read in place through a cast pointer.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
            // Records vary in length: a fixed header, then len bytes of name with its padding. The
            // step at the end of the loop must add both, or the next header would be read from the
            // middle of a name.
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // An event without a name has len 0 and no name bytes to look at. Other names in
                // the directory are ignored.
                if (e->len > 0 && e->name == name)
                    events.push_back(e->mask & IN_CREATE ? "named" : "renamed");
                p += sizeof(inotify_event) + e->len;
            }
        }
        // Exactly one event is wanted: an empty list would mean the take has no name yet, and a
        // second entry that the name was given again or replaced.
        EXPECT_EQ(events, (std::vector<std::string> {"named"}));
        // Asked while the writer is still open, since it is the writer's lock that makes recovery
        // answer InUse; after Close the answer would say nothing about the lock.
        EXPECT_EQ(CQTRecovery::Recover(dir.file(name)).outcome, CQTRecovery::Outcome::InUse);
        ASSERT_TRUE(w.WriteVideoFrameToChunk(0, in.frames[0].data(), unsigned(in.frames[0].size())));
        EXPECT_TRUE(w.Close());
    }
    ::close(watch);
    // Directory entries come in no fixed order, so the names are sorted before they are compared.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> {"buffered.mov", "direct.mov"}));
}

struct RefusedRow
{
    const char* name;
    unsigned video, audio, timecode;
    // False where the track counts alone are refused. In the other rows CreateTracks succeeds and
    // the refusal has to come from WriteAtoms.
    bool createTracks; // expected result
    unsigned codec; // video record's codec
    unsigned sampleType;
    const char* directory; // "" for the test's own
};

class MovieWriteRefused : public testing::TestWithParam<RefusedRow>
{
};

// A setup can be turned down in CreateTracks or later in WriteAtoms. Either way WriteAtoms must
// fail, even when the caller goes on after a failed CreateTracks as this test does, and no file
// may appear at the path.
TEST_P(MovieWriteRefused, NoFileIsStarted)
{
    const RefusedRow& row = GetParam();
    TempDir dir;
    CQTStreaming s;
    s.SetNumberOfVideoTracks(std::uint16_t(row.video));
    s.SetNumberOfAudioTracks(std::uint16_t(row.audio));
    s.SetNumberOfTimecodeTracks(std::uint16_t(row.timecode));
    ASSERT_EQ(s.CreateTracks(), row.createTracks);
    s.SetConfiguration(videoRecord(row.codec, 64, 32, 25000, 1000, 0));
    s.SetConfiguration(audioRecord(row.sampleType, true, 3, 48000));
    const std::string path = (*row.directory ? std::string(row.directory) : dir.path()) + "/x.mov";
    EXPECT_FALSE(s.WriteAtoms(path, 480, 2));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(s.Close());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(All, MovieWriteRefused, testing::Values(
    RefusedRow{"SeventeenAudioTracks", 1, 17, 1, false, fourcc("apch"), fourcc("in24"), ""},
    RefusedRow{"TwoVideoTracks",       2, 1,  1, false, fourcc("apch"), fourcc("in24"), ""},
    RefusedRow{"NoVideoCodec",         1, 1,  1, true,  0,              fourcc("in24"), ""},
    RefusedRow{"UnknownSampleCode",    1, 1,  1, true,  fourcc("apch"), fourcc("mp4a"), ""},
    RefusedRow{"MissingDirectory",     1, 1,  1, true,  fourcc("apch"), fourcc("in24"), "/nonexistent/dir"}),
    [](const testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST(MovieWriteCalls, VideoChunksCloseAfterOneBurstAndWhenSoundArrives)
{
    TempDir dir;
    MovieInput in = smallMovie(1, 2);
    CQTStreaming s;
    in.audioTracks = 2;
    ASSERT_TRUE(setUpWriter(s, in));
    ASSERT_TRUE(s.WriteAtoms(dir.file("c.mov"), 480, 2));
    Bytes frame = in.frames[0];
    // The sound held back is the burst being filled and what comes while a chunk is open: a chunk spans
    // one burst of 24000 sample frames at 48 kHz, half a second, 15 frames at 29.97.
    for (int i = 1; i <= 15; ++i) {
        ASSERT_TRUE(s.WriteVideoFrameToChunk(0, frame.data(), unsigned(frame.size())));
        // A frame lasts 1601.6 samples, so 14 frames make 22422.4 and the chunk stays open, while
        // 15 make 24024, pass the burst of 24000 and close it.
        EXPECT_EQ(s.CreatingVideoChunk(), i < 15) << i;
    }
    // The sixteenth picture opens a new chunk, which the sound calls below then meet.
    ASSERT_TRUE(s.WriteVideoFrameToChunk(0, frame.data(), unsigned(frame.size())));
    EXPECT_TRUE(s.CreatingVideoChunk());
    Bytes sound(3000 * 3);
    // 8999 bytes cannot be divided into samples of 3 bytes.
    EXPECT_FALSE(s.WriteAudioSamples(0, sound.data(), unsigned(sound.size()) - 1)); // not whole sample frames
    EXPECT_FALSE(s.WriteAudioSamples(2, sound.data(), unsigned(sound.size()))); // no such track
    // A refused call must change nothing, so the chunk is still open after both of them. Only the
    // valid sound that follows closes it.
    EXPECT_TRUE(s.CreatingVideoChunk());
    ASSERT_TRUE(s.WriteAudioSamples(0, sound.data(), unsigned(sound.size())));
    EXPECT_FALSE(s.CreatingVideoChunk());
    ASSERT_TRUE(s.WriteAudioSamples(1, sound.data(), unsigned(sound.size())));
    ASSERT_TRUE(s.WriteVideoFrameToChunk(0, frame.data(), unsigned(frame.size())));
    EXPECT_TRUE(s.CreatingVideoChunk());
    EXPECT_TRUE(s.Close());
    auto p = probe(dir.file("c.mov"));
    // 15 pictures in the first chunk, 1 in the second and 1 in the third. The sound is far shorter
    // than these pictures, and on an ordinary Close neither is cut to fit the other.
    EXPECT_EQ(p["streams.stream.0.nb_frames"], "17");
    EXPECT_EQ(p["streams.stream.2.duration_ts"], "3000");
}

} // namespace

namespace {

// Each picture coding: ffmpeg's frames stored by us decode to the same pictures in the same pixel format.
struct CodecRow
{
    const char* name;
    const char code[5];
    const char* encoder; // ffmpeg output options
    // For the uncompressed codings this is the size of one picture. For v210 a line is stored in
    // groups of 48 pixels and 128 bytes: 96 pixels need (96 + 47) / 48 = 2 groups, 256 bytes, and
    // 48 lines make 12288.
    int frameBytes; // 0: ProRes, split by the frame-size field
};

class VideoCodecs : public testing::TestWithParam<CodecRow>
{
};

// Lets ffmpeg encode a test picture into its own movie, takes the coded frames out, stores them
// with our writer and compares the two movies. The source movie is the measure, so no expected
// pixel formats or checksums need to be kept here.
TEST_P(VideoCodecs, DecodeLikeTheSource)
{
    const CodecRow& row = GetParam();
    TempDir dir;
    const std::string src = dir.file("src.mov"), raw = dir.file("v.raw");
    // The second command writes the coded frames one after the other with nothing between them,
    // which is why they have to be split again below. The && makes a failed encode fail the whole
    // step.
    ASSERT_EQ(run(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=s=96x48:r=24000/1001 -frames:v 6 ")
                  + row.encoder + " '" + src + "' && ffmpeg -v error -y -i '" + src
                  + "' -c copy -f rawvideo '" + raw + "'"),
        0);
    MovieInput in;
    in.video = videoRecord(fourcc(row.code), 96, 48, 24000, 1001, 0);
    // This local hides the stream() helper, so the keys further down are written out in full.
    Bytes stream = readFile(raw);
    if (row.frameBytes == 0) {
        in.frames = splitProResStream(stream);
    } else {
        // Cuts the data into pieces of equal size and drops an incomplete rest at the end. The
        // count of 6 checked afterwards catches a wrong frame size.
        for (std::size_t at = 0; at + std::size_t(row.frameBytes) <= stream.size();
             at += std::size_t(row.frameBytes))
            in.frames.emplace_back(stream.begin() + std::ptrdiff_t(at),
                stream.begin() + std::ptrdiff_t(at + std::size_t(row.frameBytes)));
    }
    ASSERT_EQ(in.frames.size(), 6u);
    const std::string out = dir.file("out.mov");
    ASSERT_TRUE(writeMovie(out, in));
    auto ours = probe(out), theirs = probe(src);
    EXPECT_EQ(ours["streams.stream.0.codec_tag_string"], row.code);
    EXPECT_EQ(ours["streams.stream.0.pix_fmt"], theirs["streams.stream.0.pix_fmt"]);
    EXPECT_EQ(ours["streams.stream.0.codec_name"], theirs["streams.stream.0.codec_name"]);
    EXPECT_EQ(videoFrameMd5(out), videoFrameMd5(src));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(All, VideoCodecs, testing::Values(
    CodecRow{"ProRes422",   "apcn", "-c:v prores_ks -profile:v 2", 0},
    CodecRow{"ProRes422LT", "apcs", "-c:v prores_ks -profile:v 1", 0},
    CodecRow{"ProRes4444",  "ap4h", "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le", 0},
    CodecRow{"YCbCr8",      "2vuy", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 96 * 48 * 2},
    CodecRow{"YCbCr10",     "v210", "-c:v v210", (96 + 47) / 48 * 128 * 48}),
    [](const testing::TestParamInfo<CodecRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST(MovieWriteCalls, FlushesMidRecordingLoseNothing)
{
    TempDir dir;
    MovieInput in;
    in.video = videoRecord(fourcc("apcn"), 64, 64, 25000, 1000, 0);
    in.audio = audioRecord(fourcc("in24"), true, 3, 48000);
    // Sizes run from 3001 to 3638 bytes, each different, so a frame stored at a wrong offset or
    // with its neighbour's size cannot pass. The bytes are not real ProRes; that does no harm,
    // because only our own reader takes them out and nothing decodes them.
    for (unsigned i = 0; i < 50; ++i)
        in.frames.push_back(channelBytes(3001 + i * 13, i)); // never a whole number of blocks
    CQTStreaming s;
    in.audioTracks = 1;
    ASSERT_TRUE(setUpWriter(s, in));
    const std::string out = dir.file("flushed.mov");
    ASSERT_TRUE(s.WriteAtoms(out, 480, 2));
    Bytes sound = channelBytes(1001 * 3 * 50, 77);
    for (unsigned i = 0; i < 50; ++i) {
        ASSERT_TRUE(s.WriteVideoFrameToChunk(0, in.frames[i].data(), unsigned(in.frames[i].size())));
        ASSERT_TRUE(s.WriteAudioSamples(0, sound.data() + i * 1001 * 3, 1001 * 3));
        // Flushes after frames 3, 10, 17 and so on to 45, seven times in all, with writing going
        // on after each. Bytes lost or written twice at these points would shift what follows.
        if (i % 7 == 3) {
            ASSERT_TRUE(s.FlushToDisk());
        }
    }
    ASSERT_TRUE(s.Close());

    CQTStreaming r;
    ASSERT_TRUE(r.OpenForReading(out));
    for (unsigned i = 0; i < 50; ++i) {
        Bytes frame(in.frames[i].size());
        unsigned char* data = nullptr;
        ASSERT_EQ(r.ReadVideoFrame(0, i, frame.data(), unsigned(frame.size()), data), frame.size());
        EXPECT_TRUE(frame == in.frames[i]) << i;
    }
    Bytes back(sound.size());
    EXPECT_EQ(r.ReadAudioSamples(0, 0, 1001 * 50, back.data()), 1001u * 50);
    EXPECT_TRUE(back == sound);
}

} // namespace

namespace {

// Runs a recording into a file size limit that stands in for a full disk. The writer has to report
// the failure and still leave a movie that opens, holding only whole frames that match what was
// written.
TEST(MovieWriteCalls, DiskFullMidRecordingKeepsAReadableMovieOfWhatWasWritten)
{
    TempDir dir;
    MovieInput in;
    in.video = videoRecord(fourcc("apcn"), 64, 64, 25000, 1000, 0);
    in.audio = audioRecord(fourcc("in24"), true, 3, 48000);
    in.frames = makeProResFrames(dir.path(), 64, 64, "25", 200, false, 2);
    ASSERT_EQ(in.frames.size(), 200u);
    Bytes sound = channelBytes(1920 * 3 * 200, 77);
    CQTStreaming s;
    in.audioTracks = 1;
    ASSERT_TRUE(setUpWriter(s, in));
    s.EnableDirectIO(false);
    const std::string out = dir.file("full.mov");
    unsigned written = 0;
    {
        // Room for the 480 KiB reserve and about 60 frames with their sound.
        rlim_t room = 480 * 1024;
        for (unsigned i = 0; i < 60; ++i)
            room += in.frames[i].size() + 1920 * 3;
        // The limit lasts as long as this object, to the end of the block. Close therefore runs
        // with the disk still full, while the reading and probing below do not.
        FileSizeLimit full(room);
        ASSERT_TRUE(s.WriteAtoms(out, 480, 2));
        // 90000 frames at 25 a second are 3600 seconds, the 01:00:00:00 expected below. It is set
        // after WriteAtoms, so the value must still find its way into the movie.
        s.SetStartingTimecode(90000);
        for (; written < 200; ++written) {
            // Sound is tried only if its picture was accepted, and a break skips the increment, so
            // written counts the passes that went through completely.
            if (!s.WriteVideoFrameToChunk(0, in.frames[written].data(), unsigned(in.frames[written].size()))
                || !s.WriteAudioSamples(0, sound.data() + written * 1920 * 3, 1920 * 3))
                break;
            // Flushes after each fifth frame, because a full disk may only be noticed when
            // buffered data is pushed out.
            if (written % 5 == 4 && !s.FlushToDisk())
                break;
        }
        EXPECT_LT(written, 200u); // the disk filled up
        EXPECT_FALSE(s.Close()); // the caller is told the movie is short
    }

    // What reached the disk is a movie: every frame in it is the one written, the sound as long.
    CQTStreaming r;
    ASSERT_TRUE(r.OpenForReading(out));
    const std::map<std::string, std::string> info = probe(out);
    const unsigned frames = unsigned(std::stoul(info.at("streams.stream.0.nb_frames")));
    // Of the roughly 60 frames there is room for, more than 40 must survive: losing the latest
    // part is accepted, losing most of the take is not.
    EXPECT_GT(frames, 40u);
    EXPECT_LE(frames, written);
    for (unsigned i = 0; i < frames; ++i) {
        Bytes frame(in.frames[i].size());
        unsigned char* data = nullptr;
        ASSERT_EQ(r.ReadVideoFrame(0, i, frame.data(), unsigned(frame.size()), data), frame.size());
        EXPECT_TRUE(frame == in.frames[i]) << i;
    }
    EXPECT_EQ(info.at("streams.stream.0.codec_name"), "prores");
    EXPECT_EQ(info.at("streams.stream.0.tags.timecode"), "01:00:00:00");
    // The sound of the last frame is left out, so the check allows the sound to end up to one
    // frame, 1920 samples, before the picture.
    const std::size_t samples = std::size_t(frames - 1) * 1920;
    Bytes back(samples * 3);
    EXPECT_EQ(r.ReadAudioSamples(0, 0, unsigned(samples), back.data()), samples);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), sound.begin()));
}

// Sound reaches the file in bursts of 24000 sample frames a track after the pictures it belongs to, as the
// recorder writes it: a disk that fills up cuts the pictures ahead of the sound, and may cut between two
// tracks' bursts. The movie keeps the pictures the sound covers and every track ends with them, in step.
TEST(MovieWriteCalls, DiskFullLeavesEveryTrackAsLongAsThePictures)
{
    TempDir dir;
    MovieInput in;
    in.video = videoRecord(fourcc("apcn"), 64, 64, 25000, 1000, 0);
    in.audio = audioRecord(fourcc("in24"), true, 3, 48000);
    in.frames = makeProResFrames(dir.path(), 64, 64, "25", 200, false, 2);
    ASSERT_EQ(in.frames.size(), 200u);
    constexpr unsigned kFrameSamples = 1920;
    // A burst is 24000 sample frames, half a second or 12.5 pictures at 25 a second, so bursts and
    // pictures do not line up each time.
    constexpr unsigned kBurst = CQTStreaming::kAudioBurstFrames;
    const Bytes sound[2]
        = {channelBytes(kFrameSamples * 3 * 200, 5), channelBytes(kFrameSamples * 3 * 200, 9)};
    // With 2 the limit leaves room for two bursts of both tracks, and with 3 for three and a half
    // burst of one track more. The pictures allowed for are 37 (37.5 cut down) and 50, those that
    // arrive before the next burst is due.
    for (rlim_t burstsBefore : {2, 3}) {
        SCOPED_TRACE(burstsBefore);
        CQTStreaming s;
        in.audioTracks = 2;
        ASSERT_TRUE(setUpWriter(s, in));
        s.EnableDirectIO(false);
        const std::string out = dir.file("full" + std::to_string(burstsBefore) + ".mov");
        {
            // Room for the reserve, the pictures of a few bursts and the bursts, and half a burst more:
            // the second row's cut falls between the two tracks' bursts.
            rlim_t room
                = 480 * 1024 + burstsBefore * 2 * kBurst * 3 + (burstsBefore == 3 ? kBurst * 3 / 2 : 0);
            for (unsigned i = 0; i < (burstsBefore + 1) * kBurst / kFrameSamples; ++i)
                room += in.frames[i].size();
            FileSizeLimit full(room);
            ASSERT_TRUE(s.WriteAtoms(out, 480, 2));
            s.SetStartingTimecode(90000);
            // Sample frames that are due but not yet written. soundAt below is where the next
            // burst begins in the sound, also in sample frames.
            unsigned fill = 0;
            unsigned soundAt = 0;
            bool failed = false;
            for (unsigned i = 0; i < 200 && !failed; ++i) {
                failed = !s.WriteVideoFrameToChunk(0, in.frames[i].data(), unsigned(in.frames[i].size()));
                fill += kFrameSamples;
                // After 13 pictures fill is 24960, so a burst goes out and 960 remain; 12 more
                // pictures bring it to exactly 24000 and the next burst goes out after picture 25.
                if (fill >= kBurst) {
                    // The write stands before "|| failed", so the second track is still offered
                    // its burst when the first has failed and an earlier failure is not forgotten.
                    for (unsigned t = 0; t < 2; ++t)
                        failed = !s.WriteAudioSamples(
                                     t, const_cast<unsigned char*>(sound[t].data()) + soundAt * 3, kBurst * 3)
                            || failed;
                    fill -= kBurst;
                    soundAt += kBurst;
                }
                failed = failed || (i % 5 == 4 && !s.FlushToDisk());
            }
            // Without a failure the limit was never reached and the checks below would prove
            // nothing.
            EXPECT_TRUE(failed);
            EXPECT_FALSE(s.Close());
        }

        CQTStreaming r;
        ASSERT_TRUE(r.OpenForReading(out));
        const std::map<std::string, std::string> info = probe(out);
        const unsigned frames = unsigned(std::stoul(info.at("streams.stream.0.nb_frames")));
        // Integer division makes this 12, the whole pictures that a single burst covers.
        EXPECT_GE(frames, kBurst / kFrameSamples);
        for (unsigned t = 0; t < 2; ++t) {
            Bytes back(std::size_t(kFrameSamples) * 200 * 3);
            // Asks for the sound of 200 pictures, more than the movie holds, so the returned count
            // shows where the track really ends. A movie of 25 pictures must give 48000 from both
            // tracks.
            EXPECT_EQ(r.ReadAudioSamples(t, 0, kFrameSamples * 200, back.data()), frames * kFrameSamples)
                << t;
            // Compares only the part that was filled, at 3 bytes a sample. Each track has its own
            // sound, so swapped tracks would be noticed.
            EXPECT_TRUE(std::equal(
                back.begin(), back.begin() + std::ptrdiff_t(frames) * kFrameSamples * 3, sound[t].begin()));
        }
    }
}

} // namespace
