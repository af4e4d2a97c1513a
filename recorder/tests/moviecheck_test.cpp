// The movie checks on small movies made here with libavformat from the board's own ProRes pictures and
// counting sound: a clean movie passes, and each kind of fault is named.
#include "moviecheck.h"

#include "grv4sim.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Writes short movies with chosen faults and checks that exactly the expected problems come back.
// Each MovieRow describes one movie; writeMovie muxes it from simulated board pictures and
// counting sound, and the parameterized test runs probe and check on the file and compares the
// report with the row. A separate test feeds in a file that is no movie. The ring size is shared
// by the writer and the check, and has to be the same for both.
constexpr int kRing = 4;
constexpr int kSamplesPerFrame = 960;  // 48 kHz at 50 fps

// The defaults describe a movie without faults, so a case sets only the fields that make it
// differ, plus the problems it expects.
struct MovieRow
{
    const char* name;
    int frames = 12;
    int droppedPicture = -1;   // this picture is left out
    int soundFrames = 12;      // frames of sound written
    int gapTrack = -1;         // this track skips counts at sample 2000
    int bits = 24;
    int soundOffset = 0; // the first sample's count
    std::vector<int> black; // these pictures are black (the input was lost)
    std::vector<std::string> problems;  // a piece of each expected problem, in order
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the row.
void PrintTo(const MovieRow& row, std::ostream* out)
{
    *out << row.name;
}

// Returns false as soon as a step fails; the flag is carried through the loops so that the cleanup
// at the end still runs.
bool writeMovie(const std::string& path, const MovieRow& row)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mov", path.c_str()) < 0)
        return false;
    AVStream* video = avformat_new_stream(out, nullptr);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_PRORES;
    video->codecpar->codec_tag = MKTAG('a', 'p', 'c', 'o');
    video->codecpar->width = 1280;
    video->codecpar->height = 720;
    // Only a wish: writing the header may replace the time base. That is why the time stamps below
    // are rescaled to whatever the stream holds by then.
    video->time_base = {1, 50};
    video->avg_frame_rate = {50, 1};
    // The mov muxer turns this tag into a timecode track, which the test reads back through
    // ffprobe.
    av_dict_set(&video->metadata, "timecode", "01:00:00:00", 0);
    std::vector<AVStream*> sound;
    for (int t = 0; t < 2; ++t) {
        AVStream* s = avformat_new_stream(out, nullptr);
        s->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        s->codecpar->codec_id = row.bits == 16 ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_PCM_S24LE;
        s->codecpar->sample_rate = 48000;
        s->codecpar->ch_layout = AV_CHANNEL_LAYOUT_MONO;
        s->codecpar->bits_per_coded_sample = row.bits;
        s->time_base = {1, 48000};
        sound.push_back(s);
    }
    bool ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    // Counts pictures written, not loop steps. With picture 5 left out, picture 6 gets time 5,
    // while its sound stays at frame 6.
    int64_t written = 0;
    for (int i = 0; ok && i < row.frames; ++i) {
        // Leaves out the picture alone; the sound of that step is still written, so the movie ends
        // up with more sound than picture.
        if (i != row.droppedPicture) {
            const bool lost = std::find(row.black.begin(), row.black.end(), i) != row.black.end();
            const std::string picture = lost
                ? grv4sim::proResStillFrame(GRV4_VideoFormat_1280x720p_5000, 4, {grv4sim::PictureKind::Black})
                : grv4sim::proResRingFrame(GRV4_VideoFormat_1280x720p_5000, 4, kRing, i % kRing);
            ok = !picture.empty() && av_new_packet(packet, static_cast<int>(picture.size())) == 0;
            if (!ok)
                break;
            std::memcpy(packet->data, picture.data(), picture.size());
            packet->stream_index = video->index;
            // A lost picture leaves no hole in time: the next one takes its place.
            packet->pts = packet->dts = av_rescale_q(written++, AVRational {1, 50}, video->time_base);
            packet->duration = av_rescale_q(1, AVRational {1, 50}, video->time_base);
            packet->flags |= AV_PKT_FLAG_KEY;
            // Takes over the packet's data and leaves the packet blank, so the same one can be
            // filled again for the sound.
            ok = av_interleaved_write_frame(out, packet) == 0;
        }
        for (int t = 0; ok && t < 2 && i < row.soundFrames; ++t) {
            const int bytes = row.bits / 8;
            ok = av_new_packet(packet, kSamplesPerFrame * bytes) == 0;
            for (int n = 0; ok && n < kSamplesPerFrame; ++n) {
                int64_t sample = int64_t(i) * kSamplesPerFrame + n + row.soundOffset;
                // The count goes from 1999 to 2010 and then runs on evenly, which makes a single
                // break, at sample 2000.
                if (t == row.gapTrack && sample >= 2000)
                    sample += 10;
                // As the board's 32-bit sample (count above the channel byte) stored with its top bits.
                const uint32_t board = grv4sim::audioCounterSample(static_cast<uint64_t>(sample), static_cast<unsigned>(t));
                // Stores the top bytes with the lowest first. For 24 bits the shifts are 8, 16 and
                // 24, which drops just the channel byte; for 16 bits they are 16 and 24, which
                // loses the low 8 bits of the count as well.
                for (int b = 0; b < bytes; ++b)
                    packet->data[n * bytes + b] = static_cast<uint8_t>(board >> (32 - 8 * bytes + 8 * b));
            }
            packet->stream_index = sound[static_cast<size_t>(t)]->index;
            packet->pts = packet->dts = av_rescale_q(int64_t(i) * kSamplesPerFrame, AVRational {1, 48000},
                                                     sound[static_cast<size_t>(t)]->time_base);
            packet->duration = av_rescale_q(kSamplesPerFrame, AVRational {1, 48000}, sound[static_cast<size_t>(t)]->time_base);
            ok = ok && av_interleaved_write_frame(out, packet) == 0;
        }
    }
    av_packet_free(&packet);
    // The trailer holds the index of the movie and may only follow a header that was written,
    // hence the test of the flag first.
    ok = ok && av_write_trailer(out) == 0;
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

class MovieCheck : public testing::TestWithParam<MovieRow>
{};

TEST_P(MovieCheck, FindsWhatIsWrongAndNothingElse)
{
    const MovieRow& row = GetParam();
    // The case name and process number keep tests that run at the same time from sharing a file.
    const std::string path = testing::TempDir() + "/moviecheck_" + row.name + "_" + std::to_string(::getpid()) + ".mov";
    ASSERT_TRUE(writeMovie(path, row));

    std::vector<moviecheck::ProbeStream> streams;
    std::string error;
    ASSERT_TRUE(moviecheck::probe(path, streams, error)) << error;
    // An absent stream comes back as an empty map, and at() then throws, which fails the test.
    const moviecheck::ProbeStream video = moviecheck::firstStream(streams, "video");
    EXPECT_EQ(video.at("codec_name"), "prores");
    EXPECT_EQ(video.at("width"), "1280");
    EXPECT_EQ(video.at("r_frame_rate"), "50/1");
    EXPECT_EQ(video.at("tag:timecode"), "01:00:00:00");
    EXPECT_EQ(moviecheck::firstStream(streams, "audio").at("sample_rate"), "48000");

    const moviecheck::Report report = moviecheck::check(path, kRing);
    // Removed before the report is compared, so a failed expectation below leaves no file behind.
    std::remove(path.c_str());
    EXPECT_EQ(report.videoFrames, row.frames - (row.droppedPicture >= 0 ? 1 : 0));
    EXPECT_EQ(report.unreadable, 0);
    EXPECT_EQ(report.blackPictures, int64_t(row.black.size()));
    EXPECT_EQ(report.scans[0], report.videoFrames); // 720p: progressive
    ASSERT_FALSE(report.bands.empty());
    // Holds as long as no case drops or blackens picture 0, which carries ring index 0.
    EXPECT_EQ(report.bands.front(), 0);
    ASSERT_EQ(report.audio.size(), 2u);
    // A 16-bit case needs an offset that is a multiple of 256, since the low 8 bits of the count
    // are not stored.
    EXPECT_EQ(report.audio[0].firstCounter, row.soundOffset);
    EXPECT_EQ(report.audio[0].samples, int64_t(row.soundFrames) * kSamplesPerFrame);
    // Comparing the number first makes an unexpected extra problem fail the test, and keeps the
    // loop below within both lists.
    ASSERT_EQ(report.problems.size(), row.problems.size()) << testing::PrintToString(report.problems);
    for (size_t i = 0; i < row.problems.size(); ++i)
        EXPECT_NE(report.problems[i].find(row.problems[i]), std::string::npos) << report.problems[i];
}

// The name becomes part of the test name and the file name, so it may hold only letters, digits
// and underscores.
MovieRow row(const char* name)
{
    MovieRow r;
    r.name = name;
    return r;
}

INSTANTIATE_TEST_SUITE_P(Movies, MovieCheck,
    testing::Values(
        row("Clean"),
        [] {
            MovieRow r = row("DroppedPicture");
            // The ring indexes run 0 1 2 3 0 and then 2, as the picture with index 1 is gone. The
            // 11 pictures last 10560 samples, 960 fewer than each track holds.
            r.droppedPicture = 5;
            r.problems = {"1 pictures do not follow the one before (first: picture 5, band 2 after 0)",
                "sound track 1 holds 11520 samples, the 11 pictures", "sound track 2 holds 11520 samples"};
            return r;
        }(),
        [] {
            MovieRow r = row("SoundGap");
            // Track index 1 is the second track, reported as number 2. Its length and first count
            // are unchanged, so nothing else is reported.
            r.gapTrack = 1;
            r.problems = {"sound track 2: 1 samples break the count (first at sample 2000)"};
            return r;
        }(),
        [] {
            MovieRow r = row("ShortSound");
            // 11 times 960 is 10560 samples against the 11520 that 12 pictures need.
            r.soundFrames = 11;
            r.problems = {"sound track 1 holds 10560 samples, the 12 pictures last 11520.0",
                "sound track 2 holds 10560 samples"};
            return r;
        }(),
        [] {
            MovieRow r = row("LostPictures");
            // Picture 3 had band 3, so 0 is expected next, but picture 6 has 6 % 4 = 2. The
            // message shows -1 because it quotes the black picture just before.
            r.black = {4, 5};
            r.problems = {"2 pictures do not show the input (2 black, 0 test signal, 0 unreadable)",
                "1 pictures do not follow the one before (first: picture 6, band 2 after -1)"};
            return r;
        }(),
        [] {
            MovieRow r = row("SoundOneFrameLate");
            // Both tracks start at count 960, so they agree with each other; only the comparison
            // with the first picture's band fails.
            r.soundOffset = kSamplesPerFrame;
            r.problems = {"sound starts at board frame 1 (ring index 1), the first picture at ring index 0"};
            return r;
        }(),
        [] {
            MovieRow r = row("SoundBetweenFrames");
            // Count 100 lies between the starts of frame 0 at 0 and frame 1 at 960.
            r.soundOffset = 100;
            r.problems = {"the first sound sample (count 100) begins no board frame"};
            return r;
        }(),
        [] {
            MovieRow r = row("SixteenBitSound");
            // The count read back has its low 8 bits at 0 and so is never one more than the last:
            // all 11520 samples but the first are breaks. It starts at 0, which still matches the
            // first picture.
            r.bits = 16;
            r.problems = {"sound track 1 has 16-bit samples", "sound track 1: 11519 samples break",
                "sound track 2 has 16-bit samples", "sound track 2: 11519 samples break"};
            return r;
        }()),
    [](const testing::TestParamInfo<MovieRow>& info) { return std::string(info.param.name); });

TEST(MovieCheckFile, UnreadableFileIsReportedNotCrashedOn)
{
    const std::string path = testing::TempDir() + "/moviecheck_junk_" + std::to_string(::getpid()) + ".mov";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a movie", f);
    std::fclose(f);
    std::vector<moviecheck::ProbeStream> streams;
    std::string error;
    // ffprobe ends with a nonzero status for such a file, which makes the probe fail.
    EXPECT_FALSE(moviecheck::probe(path, streams, error));
    const moviecheck::Report report = moviecheck::check(path, kRing);
    EXPECT_FALSE(report.error.empty());
    // A file that cannot be read has to show in both places, the error and the problem list.
    EXPECT_FALSE(report.problems.empty());
    std::remove(path.c_str());
}

} // namespace
