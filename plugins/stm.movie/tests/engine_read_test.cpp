// Playback through the engine: ffmpeg-made and self-made movies, 720-line cadences, sound blocks and
// the round trip of a recording.
#include "audiorepack.h"
#include "engine.h"
#include "craftedmovie.h"
#include "stmtestsupport.h"

#include "movfile/qtfourcc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <random>

using namespace stm_movie;
using stmtest::Bytes;

namespace {

// Shared fixture of the playback tests. A typical test makes a movie in its temporary directory,
// opens it with mode 1, reads frames by index and compares them with a reference that does not
// come from the reading engine: ffprobe's values, the stream copied out by ffmpeg, or the bytes
// once handed to a writing engine. Results are codes, where 0 is success and 22 the engine's
// refusal.
class EngineRead : public testing::Test
{
protected:
    void SetUp() override { stmtest::initFramework(); }

    // Uses EXPECT_EQ because a googletest ASSERT cannot stand in a function that returns a value.
    // After a failed ffmpeg run the path is still returned and the test goes on.
    std::string ffmpeg(const std::string& name, const std::string& args)
    {
        const std::string path = dir.file(name);
        EXPECT_EQ(movtest::run("ffmpeg -v error -y " + args + " '" + path + "'"), 0) << args;
        return path;
    }
    // Gets the reference pictures past the engine: ffmpeg copies the video stream without recoding
    // it, and the raw stream is then cut into coded pictures. Element n is stored picture n,
    // whatever played index it appears at.
    std::vector<Bytes> storedPictures(const std::string& path)
    {
        const std::string raw = path + ".video";
        EXPECT_EQ(
            movtest::run("ffmpeg -v error -y -i '" + path + "' -map 0:v -c copy -f rawvideo '" + raw + "'"),
            0);
        return movtest::splitProResStream(movtest::readFile(raw));
    }
    // Takes the fraction form ffprobe prints: "30000/1001" gives about 29.97. The argument must
    // hold a slash, as both halves are cut around it.
    static double rateOf(const std::string& fraction)
    {
        const auto slash = fraction.find('/');
        return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
    }

    movtest::TempDir dir;
};

TEST_F(EngineRead, FfmpegMovieAgreesWithFfprobe)
{
    // 0.48 s at 25 frames a second is 12 pictures and 23040 sample frames, which is 12 blocks of
    // 1920. The setfield filter and the ildct and ilme flags make the coding interlaced with the
    // top field first, which the scan mode and field checks rely on.
    const std::string path = ffmpeg("ff.mov",
        "-f lavfi -i testsrc2=s=720x576:r=25 -f lavfi -i sine=f=440:r=48000 -t 0.48 -vf setfield=tff "
        "-flags +ildct+ilme -c:v prores_ks -profile:v 2 -c:a pcm_s16le -ac 2 -timecode 10:00:00:00");
    auto kv = movtest::probe(path);
    const std::vector<Bytes> pictures = storedPictures(path);
    ASSERT_EQ(
        movtest::run("ffmpeg -v error -y -i '" + path + "' -map 0:a -c copy -f s16le '" + path + ".pcm'"), 0);
    const Bytes sound = movtest::readFile(path + ".pcm");

    Engine engine;
    DaxStreamInfo info;
    ASSERT_EQ(engine.open(QString::fromStdString(path), 1, info).value(), 0);
    ASSERT_EQ(info.vids().size(), 1);
    const DaxImageDesc image = info.vids()[0];
    EXPECT_EQ(image.width(), 720);
    EXPECT_EQ(image.height(), 576);
    EXPECT_EQ(image.aspectRatio().numerator(), 720);
    EXPECT_EQ(image.aspectRatio().denominator(), 576);
    EXPECT_DOUBLE_EQ(image.frameRate().toDouble(), rateOf(kv["streams.stream.0.r_frame_rate"]));
    EXPECT_EQ(image.scanMode(), DaxImageDesc::Interlaced);
    // The pictures are coded top field first (their ProRes header says so): field order 1.
    ASSERT_EQ(pictures[0][20] >> 2 & 3, 1);
    EXPECT_EQ(image.fieldDominance(), DaxImageDesc::FieldOrder1);
    EXPECT_EQ(image.dataType().value(), DaxIdProRes422);
    EXPECT_EQ(info.offset(), 0);
    EXPECT_EQ(std::to_string(info.length()), kv["streams.stream.0.nb_frames"]);
    ASSERT_EQ(info.auds().size(), 1);
    const DaxAudioDesc audio = info.auds()[0];
    EXPECT_EQ(audio.dataType().value(), DaxIdPCM_S16LE);
    EXPECT_EQ(audio.chans(), 2);
    EXPECT_EQ(audio.sampleRate().numerator(), 48000);
    EXPECT_EQ(kv["streams.stream.0.tags.timecode"], "10:00:00:00");
    // Ten hours are 36000 s, times 25 is frame 900000.
    EXPECT_EQ(engine.startFrame(), 900000);
    EXPECT_EQ(engine.timecodeRate(), 25);

    for (int n = 0; n < info.length(); ++n) {
        DaxFrame frame;
        ASSERT_EQ(engine.read(n, frame).value(), 0) << n;
        EXPECT_TRUE(stmtest::pictureBytes(frame) == pictures[n]) << n;
        const DaxTimecode tc = frame.meta().valueFor(DaxId(DaxIdTimecode)).value<DaxTimecode>();
        EXPECT_EQ(tc.toString().toStdString(), DaxTimecode(900000 + n, 25, false).toString().toStdString());
        const DaxAudioDesc::SampleBlock block = audio.frameSampleBlock(n);
        ASSERT_EQ(frame.auds().size(), 1);
        EXPECT_EQ(frame.auds()[0].samples(), 1920);
        // A sample frame is two channels of two bytes, hence the 4: frame 1 starts at sample 1920,
        // byte 7680 of the reference.
        const auto from = sound.begin() + std::ptrdiff_t(block.firstSample * 4);
        EXPECT_TRUE(stmtest::audioBytes(frame) == Bytes(from, from + block.count * 4)) << n;
    }
    DaxFrame frame;
    // Valid indexes are 0 to length - 1, here 0 to 11. The nearest index on either side is
    // refused, and the frame must come back empty.
    EXPECT_EQ(engine.read(-1, frame).value(), 22);
    EXPECT_EQ(engine.read(info.length(), frame).value(), 22);
    EXPECT_TRUE(frame.vids().isEmpty() && frame.auds().isEmpty() && frame.meta().isEmpty());
    engine.close();
}

// One row for a movie's coded rate and how it must play. Cadence 0 plays the stored frames one to
// one, 1 shows each twice, and 2 shows them two and three times in turn, which takes 23.976 to
// 59.94.
struct CadenceCase
{
    const char* name;
    const char* rate;
    int frames;
    // Counted in played frames, not stored ones: six stored frames at cadence 2 give 2+3+2+3+2+3 =
    // 15, five at cadence 1 give 10.
    int length;
    // Compared number by number just for converted movies. With cadence 0 the test looks at the
    // quotient, so 15 and 1 stand for any equal fraction.
    int timeScale, frameDuration;
    int cadence;
    std::vector<int> stored; // stored frames of n = 0, 1, ...
    // The movie's 01:00:00:00 counted at the playback rate: for a 23.976 movie 3600 s times 60,
    // not times 24. The row at 15 frames a second still counts 54000 frames although its
    // timecodeRate is 0.
    int startFrame, timecodeRate;
};

class Cadence : public EngineRead, public testing::WithParamInterface<CadenceCase>
{
};

TEST_P(Cadence, Line720MoviesPlayAtTwiceTheirRate)
{
    const CadenceCase& c = GetParam();
    const std::string path = ffmpeg("p720.mov",
        std::string("-f lavfi -i testsrc2=s=1280x720:r=") + c.rate + " -frames:v " + std::to_string(c.frames)
            + " -c:v prores_ks -profile:v 0 -timecode 01:00:00:00");
    const std::vector<Bytes> pictures = storedPictures(path);
    Engine engine;
    DaxStreamInfo info;
    ASSERT_EQ(engine.open(QString::fromStdString(path), 1, info).value(), 0);
    EXPECT_EQ(info.length(), c.length);
    // Converted movies get a fixed time scale; the others keep the library's.
    if (c.cadence != 0) {
        EXPECT_EQ(info.vids()[0].frameRate().numerator(), c.timeScale);
        EXPECT_EQ(info.vids()[0].frameRate().denominator(), c.frameDuration);
    }
    EXPECT_NEAR(info.vids()[0].frameRate().toDouble(), double(c.timeScale) / c.frameDuration, 1e-9);
    EXPECT_EQ(engine.readCadence(), c.cadence);
    EXPECT_EQ(engine.startFrame(), c.startFrame);
    EXPECT_EQ(engine.timecodeRate(), c.timecodeRate);
    // Played index n must return the bytes of stored picture stored[n]. At cadence 2 the indexes
    // 2, 3 and 4 give picture 1, so a repeat is the same coded picture again.
    for (std::size_t n = 0; n < c.stored.size(); ++n) {
        DaxFrame frame;
        ASSERT_EQ(engine.read(int(n), frame).value(), 0);
        EXPECT_TRUE(stmtest::pictureBytes(frame) == pictures[c.stored[n]]) << n;
    }
    DaxFrame last;
    // The last played index must land on the last stored picture: at cadence 2 index 14 gives
    // picture 5.
    ASSERT_EQ(engine.read(c.length - 1, last).value(), 0);
    EXPECT_TRUE(stmtest::pictureBytes(last) == pictures.back());
    engine.close();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rates, Cadence, testing::Values(
    CadenceCase{"At23_976", "24000/1001", 6, 15, 60000, 1001, 2, {0, 0, 1, 1, 1, 2, 2, 3, 3, 3}, 3600 * 60, 60},
    CadenceCase{"At25", "25", 5, 10, 50000, 1000, 1, {0, 0, 1, 1, 2, 2}, 3600 * 50, 50},
    CadenceCase{"At29_97", "30000/1001", 5, 10, 60000, 1001, 1, {0, 0, 1, 1}, 3600 * 60, 60},
    // Rates that are not standard television rates play as they are.
    CadenceCase{"At15", "15", 5, 5, 15, 1, 0, {0, 1, 2, 3, 4}, 3600 * 15, 0},
    CadenceCase{"At59_94", "60000/1001", 5, 5, 60000, 1001, 0, {0, 1, 2}, 3600 * 60, 60}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(EngineRead, RefusesMoviesItCannotPlay)
{
    stmtest::LogCapture log;
    const std::string soundOnly = ffmpeg("a.mov", "-f lavfi -i sine=r=48000 -t 0.2 -c:a pcm_s16le");
    // One frame a second needs 48000 samples a frame: more than a track buffer holds.
    const std::string slow = ffmpeg("slow.mov",
        "-f lavfi -i testsrc2=s=320x240:r=1 -f lavfi -i sine=r=48000 -frames:v 2 -c:v prores_ks -c:a "
        "pcm_s16le -shortest");
    // Both movies are refused with the same code, so the log lines after the loop are what tells
    // the causes apart. The engine is closed after a refused open too.
    for (const std::string& path : {soundOnly, slow}) {
        Engine engine;
        DaxStreamInfo info;
        EXPECT_EQ(engine.open(QString::fromStdString(path), 1, info).value(), 22) << path;
        engine.close();
    }
    const QString text = log.text();
    EXPECT_EQ(text.count(
                  QStringLiteral("%1: File contains no video tracks").arg(QString::fromStdString(soundOnly))),
        1);
    EXPECT_EQ(text.count(QStringLiteral("exceed the track buffer of 24000")), 1);
}

// A picture coding without a type of its own is no error: the data type is 0 and the frames still
// read. The movie has neither sound nor timecode, and both must be absent from the frame rather
// than present as silence or a zero timecode.
TEST_F(EngineRead, UnknownPictureCodingOpensWithoutType)
{
    const std::string path
        = ffmpeg("mjpeg.mov", "-f lavfi -i testsrc2=s=320x240:r=25 -frames:v 3 -c:v mjpeg");
    Engine engine;
    DaxStreamInfo info;
    ASSERT_EQ(engine.open(QString::fromStdString(path), 1, info).value(), 0);
    EXPECT_EQ(info.vids()[0].dataType().value(), 0);
    EXPECT_EQ(info.length(), 3);
    EXPECT_TRUE(info.auds().isEmpty());
    DaxFrame frame;
    EXPECT_EQ(engine.read(2, frame).value(), 0);
    EXPECT_TRUE(frame.auds().isEmpty());
    EXPECT_FALSE(frame.meta().contains(DaxId(DaxIdTimecode)));
    engine.close();
}

// Sound as the board delivers it: 16 channels of 32-bit words, of which the recording keeps 8 at 24 bits.
TEST_F(EngineRead, RoundTripOfPicturesTimecodeAndSound)
{
    // Forty frames are eight turns of the five-frame sound cadence at 29.97, each turn 8008 sample
    // frames long.
    const int frames = 40;
    const DaxVideoRate fps(30000, 1001);
    const DaxAudioDesc sound = stmtest::pcmDesc(DaxIdPCM_S24LE, 8, 48000, fps);
    DaxStreamInfo info
        = stmtest::writeInfo(stmtest::imageDesc(DaxIdProRes422HQ, 1920, 1080, 30000, 1001, 1, 2), sound);
    const QString path = QString::fromStdString(dir.file("trip.mov"));

    std::mt19937 gen(7);
    std::vector<Bytes> pictures;
    std::vector<std::vector<qint32>> hardware;
    {
        // The writer is closed within this block, so the movie is finished before the reader opens
        // the same path.
        Engine writer;
        ASSERT_EQ(writer.open(path, 2, info).value(), 0);
        for (int n = 0; n < frames; ++n) {
            // Sizes vary from 20000 to 24999 bytes, so a wrong size or offset in the movie's
            // tables shows up as a byte mismatch.
            Bytes picture(20000 + gen() % 5000);
            for (auto& b : picture)
                b = std::uint8_t(gen());
            pictures.push_back(picture);
            const int samples = int(sound.frameSampleBlock(n).count);
            // Channels 9 to 16 stay zero, which the expansion from 8 back to 16 channels must
            // produce again.
            std::vector<qint32> hw(std::size_t(samples) * 16, 0);
            // The low byte is cleared because 24-bit storage drops it: 0x12345600 is stored as
            // 0x123456 and expands to the same word, while 0x12345678 could not come back.
            for (int s = 0; s < samples; ++s)
                for (int c = 0; c < 8; ++c)
                    hw[std::size_t(s) * 16 + c] = qint32(gen() & 0xFFFFFF00u);
            hardware.push_back(hw);
            Bytes pcm(std::size_t(samples) * 8 * 3);
            ASSERT_TRUE(audioRepack(16, 8, DaxIdPCM_S32LE, DaxIdPCM_S24LE, hw.data(), pcm.data(), samples));
            DaxFrame frame = stmtest::pictureFrame(picture);
            stmtest::addAudio(frame, sound, pcm, samples);
            // Drop-frame counting at 30 skips two labels in 54 of an hour's 60 minutes, so
            // 01:00:00;00 is frame 108000 - 108 = 107892.
            stmtest::addTimecode(frame, DaxTimecode(107892 + n, 30, true));
            ASSERT_EQ(writer.write(n, frame).value(), 0);
        }
        writer.close();
    }

    Engine reader;
    DaxStreamInfo played;
    ASSERT_EQ(reader.open(path, 1, played).value(), 0);
    EXPECT_EQ(played.length(), frames);
    EXPECT_EQ(played.vids()[0].fieldDominance(), DaxImageDesc::FieldOrder2);
    EXPECT_EQ(played.auds()[0].dataType().value(), DaxIdPCM_S24LE);
    EXPECT_EQ(played.auds()[0].chans(), 8);
    EXPECT_EQ(reader.audioTracks(), 8);
    // A frame lasts 48000 x 1001 / 30000 = 1601.6 samples. Rounding the running ends 1601.6,
    // 3203.2, 4804.8, 6406.4 and 8008 gives these five block sizes.
    const int pattern[] = {1602, 1601, 1602, 1601, 1602};
    for (int n = 0; n < frames; ++n) {
        DaxFrame frame;
        ASSERT_EQ(reader.read(n, frame).value(), 0) << n;
        EXPECT_TRUE(stmtest::pictureBytes(frame) == pictures[n]) << n;
        const DaxTimecode tc = frame.meta().valueFor(DaxId(DaxIdTimecode)).value<DaxTimecode>();
        EXPECT_EQ(tc.toFrameNumber(), 107892 + n);
        EXPECT_TRUE(tc.isDropFrame());
        const DaxAudio block = frame.auds().value(0);
        ASSERT_EQ(block.samples(), pattern[n % 5]) << n;
        // Filled with -1 so that a channel the expansion leaves out cannot pass for the expected
        // zero.
        std::vector<qint32> hw(std::size_t(block.samples()) * 16, -1);
        ASSERT_TRUE(audioRepack(
            8, 16, DaxIdPCM_S24LE, DaxIdPCM_S32LE, block.buffer().buffer(), hw.data(), block.samples()));
        EXPECT_TRUE(hw == hardware[n]) << n;
    }
    reader.close();
}

// A movie's sound ends where its recording's cadence ends. At 29.97 a take may begin anywhere in the
// 1602/1601 cadence, so its sound can end one sample frame before the reader's own cadence says: that is
// no shortfall. Any other short read is.
struct SoundEndRow
{
    const char* name;
    DaxVideoRate fps;
    int frames;
    int phase; // the writer's blocks are the reader's from this frame on
    int lastShort; // sample frames left out of the last block
    // With phase 1 at 29.97 the writer's six blocks add up to 9609 samples, while the reader's
    // cadence asks for 9610. The reader's last block starts at 8008, so it gets 1601 of the 1602
    // it wants.
    int lastBlock; // what the reader gives for the last frame
    bool warned;
};

// Googletest finds this through argument-dependent lookup, so it must stay in the namespace of
// SoundEndRow. It prints a failing row by its name instead of its raw bytes.
void PrintTo(const SoundEndRow& row, std::ostream* out)
{
    *out << row.name;
}

class SoundEnd : public EngineRead, public testing::WithParamInterface<SoundEndRow>
{
};

TEST_P(SoundEnd, OnlyARealShortfallIsReported)
{
    const SoundEndRow& row = GetParam();
    const DaxAudioDesc sound = stmtest::pcmDesc(DaxIdPCM_S16LE, 2, 48000, row.fps);
    const QString path = QString::fromStdString(dir.file("end.mov"));
    {
        Engine writer;
        DaxStreamInfo info = stmtest::writeInfo(
            stmtest::imageDesc(DaxIdProRes422HQ, 1920, 1080, row.fps.numerator(), row.fps.denominator()), sound);
        ASSERT_EQ(writer.open(path, 2, info).value(), 0);
        for (int n = 0; n < row.frames; ++n) {
            int samples = int(sound.frameSampleBlock(n + row.phase).count);
            if (n == row.frames - 1)
                samples -= row.lastShort;
            DaxFrame frame = stmtest::pictureFrame(Bytes(1000, std::uint8_t(n)));
            stmtest::addAudio(frame, sound, stmtest::samplesFor(2, 2, 0, samples), samples);
            ASSERT_EQ(writer.write(n, frame).value(), 0);
        }
        writer.close();
    }
    // Made after the writer has closed, so just the reader's lines are searched.
    stmtest::LogCapture log;
    Engine reader;
    DaxStreamInfo info;
    ASSERT_EQ(reader.open(path, 1, info).value(), 0);
    DaxFrame last;
    for (int i = 0; i < 3; ++i) { // a still at the end reads the last frame again and again
        last = DaxFrame();
        ASSERT_EQ(reader.read(row.frames - 1, last).value(), 0);
    }
    EXPECT_EQ(last.auds().value(0).samples(), row.lastBlock);
    // Looks for the line's presence, not a count, as the same frame is read three times. At 25
    // frames a second the blocks are all 1920 samples, so no cadence explains even one missing
    // sample.
    EXPECT_EQ(log.text().contains(QStringLiteral("ReadAudioSample returned")), row.warned) << log.text().toStdString();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EngineRead, SoundEnd, testing::Values(
    SoundEndRow {"CadenceBegunOneFrameLater2997", DaxVideoRate(30000, 1001), 6, 1, 0, 1601, false},
    SoundEndRow {"TwoSamplesMissing2997",         DaxVideoRate(30000, 1001), 6, 0, 2, 1600, true},
    SoundEndRow {"OneSampleMissing25",            DaxVideoRate(25, 1),       6, 0, 1, 1919, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace

namespace {

// A stored size near 2^32 (read from removable media) must not wrap the read buffer's size.
TEST_F(EngineRead, AbsurdFrameSizeIsRefusedBeforeAnyBuffer)
{
    stmtest::LogCapture log;
    const QString path = QString::fromStdString(dir.file("huge.mov"));
    {
        Engine writer;
        DaxStreamInfo info
            = stmtest::writeInfo(stmtest::imageDesc(DaxIdProRes422, 1920, 1080, 25, 1), DaxAudioDesc());
        ASSERT_EQ(writer.open(path, 2, info).value(), 0);
        ASSERT_EQ(writer.write(0, stmtest::pictureFrame(Bytes(5000, 1))).value(), 0);
        writer.close();
    }
    // One picture: the video track's sample table holds one constant size, patched to 0xFFFFF000, and the
    // file made long enough (sparse) for the picture to fit inside it.
    Bytes movie = movtest::readFile(path.toStdString());
    const Bytes stsz = {'s', 't', 's', 'z'};
    auto at = std::search(movie.begin(), movie.end(), stsz.begin(), stsz.end());
    ASSERT_NE(at, movie.end());
    // The match is at the table's type; 4 bytes of type and 4 of version and flags come before the
    // constant size.
    const std::size_t field = std::size_t(at - movie.begin()) + 8;
    // Makes sure that the video track's table was found: 5000 is 0x00001388 in big-endian order,
    // so the third byte is 0x13.
    ASSERT_EQ(movie[field + 2], 5000 >> 8);
    movie[field] = 0xFF, movie[field + 1] = 0xFF, movie[field + 2] = 0xF0, movie[field + 3] = 0x00;
    movtest::writeFile(path.toStdString(), movie);
    // 0x110000000 is 4563402752 bytes, more than the patched size of 4294963200. The picture thus
    // fits in the file, and the refusal has to come from the size itself, not from a read past the
    // end.
    std::filesystem::resize_file(path.toStdString(), 0x110000000ull);

    Engine reader;
    DaxStreamInfo info;
    ASSERT_EQ(reader.open(path, 1, info).value(), 0);
    DaxFrame frame;
    EXPECT_EQ(reader.read(0, frame).value(), 22);
    EXPECT_TRUE(frame.vids().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Frame 0 returned a size of 4294963200 bytes, refused")), 1)
        << log.text().toStdString();
    reader.close();
}

} // namespace

namespace {

// One row: a crafted movie, the code its open must give and, if that is 0, the length and the
// labels of the first two frames. A refused row leaves the other values unread.
struct HostileCase
{
    const char* name;
    movtest::CraftedMovie movie;
    int result;
    int length;
    QString firstTimecode; // empty: frames carry no timecode
    QString secondTimecode;
};

// Finds a movie by its exact name. A name that is not in the list gives a default-constructed
// movie, so a new row has to use a name from hostileMovies().
movtest::CraftedMovie hostile(const char* name)
{
    for (const movtest::NamedCraft& c : movtest::hostileMovies())
        if (std::string(c.name) == name)
            return c.movie;
    return {};
}

// A default movie apart from its first frame number. A drop-frame day has 24 x 107892 = 2589408
// frames, so a start of 2589407 is the last label and the next frame wraps to midnight.
movtest::CraftedMovie startingAt(std::uint32_t start)
{
    movtest::CraftedMovie m;
    m.timecodeStart = start;
    return m;
}

class HostileMovies : public EngineRead, public testing::WithParamInterface<HostileCase>
{
};

// What a movie on a medium claims never reaches past what a stream can number or a day can label.
TEST_P(HostileMovies, OpenAndReadSafely)
{
    const HostileCase& c = GetParam();
    const std::string path = dir.file("hostile.mov");
    movtest::writeFile(path, movtest::craftMovie(c.movie));
    Engine engine;
    DaxStreamInfo info;
    ASSERT_EQ(engine.open(QString::fromStdString(path), 1, info).value(), c.result);
    if (c.result != 0)
        return;
    EXPECT_EQ(info.length(), c.length);
    const QString expected[2] = {c.firstTimecode, c.secondTimecode};
    // Two frames are enough to see a label roll over. A missing timecode is turned into an empty
    // string, which is how a row says that it expects none.
    for (int n = 0; n < 2; ++n) {
        DaxFrame frame;
        ASSERT_EQ(engine.read(n, frame).value(), 0);
        const QVariant tc = frame.meta().valueFor(DaxId(DaxIdTimecode));
        EXPECT_EQ(tc.isValid() ? tc.value<DaxTimecode>().toString() : QString(), expected[n]) << n;
    }
    DaxFrame frame;
    EXPECT_EQ(engine.read(INT_MAX, frame).value(), 22);
    engine.close();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Crafted, HostileMovies, testing::Values(
    HostileCase{"TwoBillionFrames", hostile("two-billion-frames"), 22, 0, {}, {}},
    HostileCase{"HugeTimeScale", hostile("huge-timescale"), 22, 0, {}, {}},
    HostileCase{"MaximalStartTimecode", hostile("maximal-start-timecode"), 0, 6, {}, {}},
    // The last label of a drop-frame day, then midnight.
    HostileCase{"LastFrameOfTheDay", startingAt(2589407), 0, 6, "23:59:59;29", "00:00:00;00"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
