// stm.movie as the recorder uses it: loaded by the framework from its plug-in directory and driven
// through the DaxStream front end and its worker thread.
#include "audiorepack.h"
#include "dax.h"
#include "daxplugininterface.h"
#include "daxstream.h"
#include "stmtestsupport.h"

#include <gtest/gtest.h>

#include <map>

using stmtest::Bytes;

namespace {

// The stream answers by signal, so the helpers connect first, start the operation and then run the
// event loop until the answer is in. The temporary directory belongs to one test and holds its
// movies.
class StreamPath : public testing::Test
{
protected:
    void SetUp() override { stmtest::initFrameworkWithPlugins(); }

    // Opens and waits for the engine's answer.
    static int openAndWait(DaxStream& stream, int mode)
    {
        // -1 means no answer yet and -2 that open() itself returned false; anything else is the
        // engine's error value, 0 for success. Callers therefore compare with 0.
        int result = -1;
        QObject::connect(
            &stream, &DaxStream::openIsDone, [&](int, const DaxError& e) { result = e.value(); });
        if (!stream.open(mode))
            return -2;
        EXPECT_TRUE(stmtest::waitUntil([&] { return result != -1; }));
        return result;
    }
    static void closeAndWait(DaxStream& stream)
    {
        bool closed = false;
        QObject::connect(&stream, &DaxStream::closeIsDone, [&] { closed = true; });
        stream.close();
        EXPECT_TRUE(stmtest::waitUntil([&] { return closed; }));
    }

    movtest::TempDir dir;
};

TEST_F(StreamPath, FrameworkLoadsThePluginFromItsDirectory)
{
    const DaxPluginItem* item = Dax::plugins()->items().value("stm.movie");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->state(), DaxPluginItem::Initialized) << item->error().toStdString();
}

// Drives the whole recording through the stream, including the frames waited out, the invalid one
// and the pair of fields, and expects result 0 for each of them. What was really stored is judged
// afterwards from the file.
TEST_F(StreamPath, RecordThroughTheStreamWorker)
{
    stmtest::Recording rec = stmtest::makeRecording(dir.path());
    const QString path = QString::fromStdString(dir.file("rec.mov"));
    DaxStream stream;
    stream.setDesc(path);
    stream.setType(DaxId(DaxIdZelQT));
    stream.setInfo(rec.info);
    ASSERT_EQ(openAndWait(stream, DaxStream::Write), 0);

    // Results are kept by frame number, so the wait below ends when every frame has its own
    // answer, in whatever order they come.
    std::map<int, int> results;
    QObject::connect(
        &stream, &DaxStream::writeIsDone, [&](int n, const DaxError& e, void*) { results[n] = e.value(); });
    for (std::size_t i = 0; i < rec.frames.size(); ++i)
        stream.write(int(i), rec.frames[i]);
    ASSERT_TRUE(stmtest::waitUntil([&] { return results.size() == rec.frames.size(); }));
    for (const auto& [n, result] : results)
        EXPECT_EQ(result, 0) << n;
    // The movie is closed before ffprobe and ffmpeg read it, and after the last write has been
    // answered.
    closeAndWait(stream);
    stmtest::checkRecordedMovie(path.toStdString(), rec);
}

TEST_F(StreamPath, PlayAnFfmpegMovieChosenByItsDescriptor)
{
    const std::string path = dir.file("ff.mov");
    ASSERT_EQ(movtest::run(
                  "ffmpeg -v error -y -f lavfi -i testsrc2=s=1280x720:r=30000/1001 -f lavfi -i sine=r=48000 "
                  "-t 0.5 -c:v prores_ks -profile:v 1 -c:a pcm_s24le -timecode 01:00:00:00 '"
                  + path + "'"),
        0);
    auto kv = movtest::probe(path);
    DaxStream stream;
    stream.setDesc(QString::fromStdString(path));
    // No type is named here, so the engine has to be found from the descriptor, the path ending in
    // .mov.
    stream.setAutoType();
    ASSERT_EQ(openAndWait(stream, DaxStream::Read), 0);
    // A 720-line movie at 29.97 plays at 59.94, each stored frame twice.
    const DaxStreamInfo info = stream.info();
    // With 15 stored frames the stream must report a length of 30.
    EXPECT_EQ(std::to_string(info.length()), std::to_string(2 * std::stoi(kv["streams.stream.0.nb_frames"])));
    EXPECT_EQ(info.vids().value(0).frameRate().numerator(), 60000);
    EXPECT_EQ(info.vids().value(0).frameRate().denominator(), 1001);
    EXPECT_EQ(info.auds().value(0).dataType().value(), DaxIdPCM_S24LE);

    std::map<int, DaxFrame> frames;
    QObject::connect(&stream, &DaxStream::readIsDone,
        [&](int n, const DaxFrame& f, const DaxError& e, void*) { frames[n] = e.isOk() ? f : DaxFrame(); });
    for (int n = 0; n < 6; ++n)
        stream.read(n);
    ASSERT_TRUE(stmtest::waitUntil([&] { return frames.size() == 6; }));
    // A frame at 59.94 lasts 48000 * 1001 / 60000 = 800.8 samples. Five frames make 4004, which is
    // four blocks of 801 and one of 800; the sixth entry begins the next group.
    const int blocks[] = {801, 801, 800, 801, 801, 801};
    for (int n = 0; n < 6; ++n) {
        const DaxTimecode tc = frames[n].meta().valueFor(DaxId(DaxIdTimecode)).value<DaxTimecode>();
        // The movie starts at one hour, non-drop, so at 60 labels a second frame 3 must be 216003.
        EXPECT_EQ(tc.toFrameNumber(), 3600 * 60 + n) << n;
        EXPECT_EQ(tc.fps(), 60);
        EXPECT_EQ(frames[n].auds().value(0).samples(), blocks[n]) << n;
        // Clearing the lowest bit pairs the frames: 0 and 1 compare with 0, 2 and 3 with 2, 4 and
        // 5 with 4.
        EXPECT_TRUE(stmtest::pictureBytes(frames[n]) == stmtest::pictureBytes(frames[n & ~1])) << n;
    }
    // Without this, one picture repeated throughout, or frames with no picture at all, would pass
    // the comparison above.
    EXPECT_FALSE(stmtest::pictureBytes(frames[1]) == stmtest::pictureBytes(frames[2]));
    closeAndWait(stream);
}

// Record N frames through the stream, play them back through another: every picture, timecode and sample,
// the sound starting and ending as the board's 16-channel frame.
TEST_F(StreamPath, RoundTrip)
{
    const int frames = 45;
    const DaxVideoRate fps(30000, 1001);
    const DaxAudioDesc sound = stmtest::pcmDesc(DaxIdPCM_S24LE, 8, 48000, fps);
    const QString path = QString::fromStdString(dir.file("trip.mov"));
    std::vector<DaxFrame> written;
    std::vector<std::vector<qint32>> hardware;
    // A fixed seed gives the same data on every run. Picture bytes come from the top of the value
    // because the low bits of such a generator repeat after a short period.
    quint32 seed = 1;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int n = 0; n < frames; ++n) {
        // Sizes vary from 30000 to 32999 bytes, so a stored size or offset applied to the wrong
        // frame shows up. The content is random and is compared as bytes, not decoded.
        Bytes picture(30000 + next() % 3000);
        for (auto& b : picture)
            b = std::uint8_t(next() >> 24);
        const int samples = int(sound.frameSampleBlock(n).count);
        std::vector<qint32> hw(std::size_t(samples) * 16, 0);
        for (int s = 0; s < samples; ++s)
            for (int c = 0; c < 8; ++c)
                hw[std::size_t(s) * 16 + c] = qint32(next() & 0xFFFFFF00u);
        // Eight channels of three bytes make 24 bytes a sample.
        Bytes pcm(std::size_t(samples) * 24);
        ASSERT_TRUE(audioRepack(16, 8, DaxIdPCM_S32LE, DaxIdPCM_S24LE, hw.data(), pcm.data(), samples));
        DaxFrame frame = stmtest::pictureFrame(picture);
        stmtest::addAudio(frame, sound, pcm, samples);
        stmtest::addTimecode(frame, DaxTimecode(1234 + n, 30, true));
        written.push_back(frame);
        hardware.push_back(hw);
    }
    {
        // The scope ends the recorder's life before the player opens the same file.
        DaxStream recorder;
        recorder.setDesc(path);
        recorder.setType(DaxId(DaxIdZelQT));
        recorder.setInfo(
            stmtest::writeInfo(stmtest::imageDesc(DaxIdProRes4444, 3840, 2160, 30000, 1001), sound));
        ASSERT_EQ(openAndWait(recorder, DaxStream::Write), 0);
        int done = 0;
        QObject::connect(&recorder, &DaxStream::writeIsDone, [&](int, const DaxError& e, void*) {
            EXPECT_TRUE(e.isOk());
            ++done;
        });
        for (int n = 0; n < frames; ++n)
            recorder.write(n, written[n]);
        ASSERT_TRUE(stmtest::waitUntil([&] { return done == frames; }));
        closeAndWait(recorder);
    }

    DaxStream player;
    player.setDesc(path);
    player.setAutoType();
    ASSERT_EQ(openAndWait(player, DaxStream::Read), 0);
    // Unlike the 720-line movie, this one must play one frame for each frame stored.
    ASSERT_EQ(player.info().length(), frames);
    std::map<int, DaxFrame> played;
    QObject::connect(
        &player, &DaxStream::readIsDone, [&](int n, const DaxFrame& f, const DaxError& e, void*) {
            EXPECT_TRUE(e.isOk()) << n;
            played[n] = f;
        });
    for (int n = 0; n < frames; ++n)
        player.read(n);
    ASSERT_TRUE(stmtest::waitUntil([&] { return int(played.size()) == frames; }));
    for (int n = 0; n < frames; ++n) {
        EXPECT_TRUE(stmtest::pictureBytes(played[n]) == stmtest::pictureBytes(written[n])) << n;
        const DaxTimecode tc = played[n].meta().valueFor(DaxId(DaxIdTimecode)).value<DaxTimecode>();
        // Labels 1234 to 1278 lie within the first minute, before drop-frame counting skips its
        // first numbers at 1800.
        EXPECT_EQ(tc.toString(), DaxTimecode(1234 + n, 30, true).toString()) << n;
        const DaxAudio block = played[n].auds().value(0);
        // This has to hold before repacking, because the sample count decides how much is written
        // into hw.
        ASSERT_EQ(block.samples(), int(hardware[n].size() / 16)) << n;
        // Filled with -1 so that the eight unused channels match only if the repacking really
        // writes zeros there.
        std::vector<qint32> hw(hardware[n].size(), -1);
        ASSERT_TRUE(audioRepack(
            8, 16, DaxIdPCM_S24LE, DaxIdPCM_S32LE, block.buffer().buffer(), hw.data(), block.samples()));
        EXPECT_TRUE(hw == hardware[n]) << n;
    }
    closeAndWait(player);
}

} // namespace
