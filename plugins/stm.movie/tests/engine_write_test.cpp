// Recording through the engine: the movie's settings, the starting timecode, pictures and sound.
#include "engine.h"
#include "stmtestsupport.h"

#include "movfile/qtfourcc.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <filesystem>

#include <cerrno>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using movfile::fourcc;
using movtest::FileSizeLimit;
using namespace stm_movie;
using stmtest::Bytes;

namespace {

// Fixture of the recording tests. A test opens an engine with mode 2, writes frames, closes it and
// then checks the movie in two ways: through the engine's own reading (storedFrames) and through
// ffmpeg (extractTracks), so that a mistake common to the engine's writer and reader can still
// show. The close has to come first, as it finishes the movie. Fault switches let a test make the
// movie library refuse a chosen step.
class EngineWrite : public testing::Test
{
protected:
    void SetUp() override
    {
        stmtest::initFramework();
        stmtest::MovfileFaults::reset();
    }
    // The switches are static, so one left on by a test that an ASSERT ended early would reach the
    // next test.
    void TearDown() override { stmtest::MovfileFaults::reset(); }

    // Opens a movie for writing from a copy of info.
    static DaxError openWrite(Engine& engine, const QString& path, DaxStreamInfo info)
    {
        return engine.open(path, 2, info);
    }

    // Pictures in the movie, as the engine reads it back (-1: it does not open).
    static int storedFrames(const QString& path)
    {
        // The reader is closed before the result is looked at, after a refused open too. A movie
        // without pictures gives 0, which callers must tell from -1.
        Engine reader;
        DaxStreamInfo info;
        const DaxError result = reader.open(path, 1, info);
        reader.close();
        return result.isOk() ? info.length() : -1;
    }

    QString moviePath(const char* name = "clip.mov") const { return QString::fromStdString(dir.file(name)); }

    // Each channel of a mono-track movie as ffmpeg extracts it.
    std::vector<Bytes> extractTracks(const QString& path, int tracks, const char* format)
    {
        // One ffmpeg run with an output for each track: -map 0:a:0 picks the first, and -c copy
        // keeps the stored samples as they are. With two tracks the outputs are t0 and t1.
        std::string cmd = "ffmpeg -v error -y -i '" + path.toStdString() + "'";
        for (int i = 0; i < tracks; ++i)
            cmd += " -map 0:a:" + std::to_string(i) + " -c copy -f " + format + " '"
                + dir.file("t" + std::to_string(i)) + "'";
        EXPECT_EQ(movtest::run(cmd), 0);
        std::vector<Bytes> out;
        for (int i = 0; i < tracks; ++i)
            out.push_back(movtest::readFile(dir.file("t" + std::to_string(i))));
        return out;
    }

    movtest::TempDir dir;
};

TEST_F(EngineWrite, RecordingIsReadByFfprobeWithEveryPictureAndSample)
{
    stmtest::LogCapture log;
    stmtest::Recording rec = stmtest::makeRecording(dir.path());
    const QString path = moviePath();
    Engine engine;
    ASSERT_EQ(engine.open(path, 2, rec.info).value(), 0);
    for (std::size_t i = 0; i < rec.frames.size(); ++i)
        ASSERT_EQ(engine.write(int(i), rec.frames[i]).value(), 0) << i;
    engine.close();

    // The starting frame stays readable after the close. 107892 is 01:00:00;00 in drop-frame
    // counting at 30.
    EXPECT_EQ(engine.startFrame(), 107892);
    EXPECT_TRUE(engine.dropFrame());
    const QString text = log.text();
    EXPECT_EQ(text.count(QStringLiteral("Waiting for the first frame")), 2);
    EXPECT_EQ(text.count(QStringLiteral("Starting Timecode: 01:00:00;00/30 DF 107892")), 1);
    EXPECT_FALSE(text.contains(QStringLiteral("finishing the movie failed")));
    stmtest::checkRecordedMovie(path.toStdString(), rec);
}

// One row of a setup and the track records the open must settle from it. If the open is refused
// the records are not compared, so those rows hold zeros. The effective rate can be left unset;
// the time scale then comes from the picture's own rate, 30000/1001 in that row.
struct OpenCase
{
    const char* name;
    DaxImageDesc image;
    DaxAudioDesc audio;
    DaxVideoRate effective;
    int result;
    const char* logged; // a line the open must log, or null
    // Video record when the open succeeds.
    unsigned timeScale, frameDuration, timecodeRate, depth;
    // Stays 0 for a progressive picture even if its description names a dominance; an interlaced
    // picture without one is refused.
    int fieldDominance;
    // Audio record.
    int tracks;
    // The four characters of the code as text, blanks included: 8-bit sound is u8 and two spaces.
    const char* sampleType;
    int littleEndian, bytesPerSample;
};

using stmtest::imageDesc;
using stmtest::pcmDesc;
// Must stay above the table: objects at namespace scope are initialised in the order of their
// definition in the file, and the rows copy this value.
const DaxVideoRate k2997(30000, 1001);

// clang-format off
const OpenCase kOpenCases[] = {
    {"HQInterlacedEightChannels", imageDesc(203, 1920, 1080, 30000, 1001, 1, 1), pcmDesc(408, 8, 48000, k2997), k2997,
        0, nullptr, 30000, 1001, 30, 24, 1, 8, "in24", 1, 3},
    {"Rate30IsNotInTheTimescaleTable", imageDesc(202, 1920, 1080, 30, 1), pcmDesc(405, 2, 48000, k2997), DaxVideoRate(30000, 1000),
        0, "Unable to set the timescale for frame rate 30", 30, 1, 30, 24, 0, 2, "s16b", 0, 2},
    {"Rate24Over1IsNotStandard", imageDesc(206, 1920, 1080, 24, 1), DaxAudioDesc(), DaxVideoRate(24, 1),
        0, "Unable to set the timescale for frame rate 24", 24, 1, 24, 32, 0, 0, "", 0, 0},
    {"NoEffectiveRate", imageDesc(230, 720, 486, 30000, 1001), pcmDesc(400, 1, 48000, k2997), DaxVideoRate(),
        0, "Unhandled PCM_U8", 30000, 1001, 30, 8, 0, 1, "u8  ", 1, 1},
    {"ProgressiveIgnoresDominance", imageDesc(231, 1920, 1080, 25000, 1000, 0, 2), pcmDesc(404, 2, 48000, DaxVideoRate(25, 1)), DaxVideoRate(25000, 1000),
        0, nullptr, 25000, 1000, 25, 24, 0, 2, "s16b", 1, 2},
    {"ScanMode3GoesOn", imageDesc(204, 1280, 720, 60000, 1001, 3, 0), DaxAudioDesc(), DaxVideoRate(60000, 1001),
        0, "unsupported scan mode: 3", 60000, 1001, 60, 24, 0, 0, "", 0, 0},
    {"Float32LEKeepsItsCode", imageDesc(205, 1920, 1080, 24000, 1001, 2, 2), pcmDesc(414, 2, 48000, DaxVideoRate(24000, 1001)), DaxVideoRate(24000, 1001),
        0, "Unhandled PCM_Float32LE", 24000, 1001, 24, 24, 2, 2, "23lf", 1, 4},
    {"InterlacedWithoutDominance", imageDesc(203, 1920, 1080, 30000, 1001, 1, 0), DaxAudioDesc(), k2997,
        22, "unsupported interlace dominance: 0", 0, 0, 0, 0, 0, 0, "", 0, 0},
    {"DNxHDIsNotWritten", imageDesc(220, 1920, 1080, 30000, 1001), DaxAudioDesc(), k2997,
        22, "unsupported data format: 220", 0, 0, 0, 0, 0, 0, "", 0, 0},
    {"NoPicture", DaxImageDesc(), DaxAudioDesc(), DaxVideoRate(),
        22, "unsupported data format: 0", 0, 0, 0, 0, 0, 0, "", 0, 0},
    {"SeventeenChannels", imageDesc(203, 1920, 1080, 30000, 1001, 1, 1), pcmDesc(408, 17, 48000, k2997), k2997,
        22, "17 audio channels, at most 16", 0, 0, 0, 0, 0, 0, "", 0, 0},
};
// clang-format on

class OpenForWrite : public EngineWrite, public testing::WithParamInterface<OpenCase>
{
};

TEST_P(OpenForWrite, SettlesTheTrackRecords)
{
    const OpenCase& c = GetParam();
    stmtest::LogCapture log;
    DaxStreamInfo info = stmtest::writeInfo(c.image, c.audio, QStringLiteral("R1"));
    info.setEffectiveFrameRate(c.effective);
    Engine engine;
    const QString path = moviePath();
    EXPECT_EQ(engine.open(path, 2, info).value(), c.result);
    if (c.logged) {
        EXPECT_EQ(log.count(QString::fromLatin1(c.logged)), 1) << log.text().toStdString();
    }
    // Closed before the checks, so the mode and the settled records must outlast the close.
    // storedFrames below needs the finished movie as well.
    engine.close();
    if (c.result != 0) {
        // A refused open leaves mode 0 and no file behind, not even an empty one.
        EXPECT_EQ(engine.mode(), 0);
        EXPECT_FALSE(std::filesystem::exists(path.toStdString()));
        return;
    }
    EXPECT_EQ(engine.mode(), 2);
    const CQTVideoConfiguration& v = engine.videoConfig();
    EXPECT_EQ(v.width, c.image.width());
    EXPECT_EQ(v.height2, c.image.height());
    EXPECT_EQ(v.timeScale, c.timeScale);
    EXPECT_EQ(v.frameDuration, c.frameDuration);
    EXPECT_EQ(v.timecodeRate, c.timecodeRate);
    EXPECT_EQ(v.depth, c.depth);
    EXPECT_EQ(v.fieldDominance, c.fieldDominance);
    EXPECT_EQ(v.vendor, fourcc("appl"));
    EXPECT_EQ(v.reelName, "R1");
    EXPECT_EQ(engine.audioTracks(), c.tracks);
    // Without sound there is no audio record to compare. With it a track holds one channel, so
    // eight channels give eight tracks.
    if (c.tracks != 0) {
        const CQTAudioConfiguration& a = engine.audioConfig();
        EXPECT_EQ(movfile::fourccText(a.sampleType), c.sampleType);
        EXPECT_EQ(a.littleEndian, c.littleEndian);
        EXPECT_EQ(a.bytesPerSample, c.bytesPerSample);
        EXPECT_EQ(a.channelsPerTrack, 1);
        EXPECT_EQ(a.sampleRate, 48000);
    }
    // An empty movie is still a movie.
    EXPECT_EQ(storedFrames(path), 0);
}

INSTANTIATE_TEST_SUITE_P(Setups, OpenForWrite, testing::ValuesIn(kOpenCases),
    [](const auto& info) { return std::string(info.param.name); });

struct TimecodeCase
{
    const char* name;
    int height;
    DaxVideoRate picture, effective;
    // Matters for 720-line pictures, where two frames in a row carry the same digits. Digits 3
    // start at 86400 + 2 when no frame came before, but at 86400 + 3 when a waited-out frame
    // already had them and the first real frame is the second of the pair.
    int waitedDigits; // frame digits of a frame waited out first, or -1
    DaxTimecode first; // invalid: none
    int startFrame;
    bool dropFrame;
    const char* logged;
};

// clang-format off
const TimecodeCase kTimecodeCases[] = {
    {"From720pDigits3", 720, DaxVideoRate(60000, 1001), DaxVideoRate(24000, 1001), -1,
        DaxTimecode(1, 0, 0, 3, 60, 0), 86400 + 2, false, "01:00:00:02/24 NDF"},
    {"From720pSecondOfAPair", 720, DaxVideoRate(60000, 1001), DaxVideoRate(24000, 1001), 3,
        DaxTimecode(1, 0, 0, 3, 60, 0), 86400 + 3, false, nullptr},
    {"From720pDigits29", 720, DaxVideoRate(60000, 1001), DaxVideoRate(24000, 1001), 29,
        DaxTimecode(1, 0, 0, 29, 60, 0), 86400 + 23, false, nullptr},
    {"From1080At59_94To23_98", 1080, DaxVideoRate(60000, 1001), DaxVideoRate(24000, 1001), -1,
        DaxTimecode(0, 0, 10, 59, 60, 0), 240 + 23, false, nullptr},
    {"From1080At59_94Digits9", 1080, DaxVideoRate(60000, 1001), DaxVideoRate(24000, 1001), -1,
        DaxTimecode(0, 0, 0, 9, 60, 0), 3, false, nullptr},
    {"SameRatesKeepDigits", 1080, DaxVideoRate(30000, 1001), DaxVideoRate(30000, 1001), -1,
        DaxTimecode(1, 0, 0, 0, 30, DaxTimecode::DropFrame), 107892, true, "01:00:00;00/30 DF 107892"},
    {"PictureRateWithoutDenominator", 1080, DaxVideoRate(30000, 0), DaxVideoRate(30000, 1001), -1,
        DaxTimecode(0, 0, 1, 7, 30, 0), 37, false, nullptr},
    {"PictureRateBelowOne", 1080, DaxVideoRate(1, 2), DaxVideoRate(30000, 1001), -1,
        DaxTimecode(0, 0, 1, 7, 30, 0), 37, false, nullptr},
    {"NoTimecode", 1080, DaxVideoRate(25, 1), DaxVideoRate(25, 1), -1,
        DaxTimecode(), 0, false, "First frame didn't have valid timecode metadata, assuming zero"},
};
// clang-format on

class StartingTimecode : public EngineWrite, public testing::WithParamInterface<TimecodeCase>
{
};

TEST_P(StartingTimecode, TakenFromTheFirstRealFrame)
{
    const TimecodeCase& c = GetParam();
    stmtest::LogCapture log;
    // The zeros for the rate are replaced on the next line, which lets a row pass a fraction such
    // as 30000/0 as it is.
    DaxImageDesc image = imageDesc(203, c.height == 720 ? 1280 : 1920, c.height, 0, 0, 0, 0);
    image.setFrameRate(c.picture);
    DaxStreamInfo info = stmtest::writeInfo(image, DaxAudioDesc());
    info.setEffectiveFrameRate(c.effective);
    Engine engine;
    ASSERT_EQ(engine.open(moviePath(), 2, info).value(), 0);
    const Bytes picture(5000, 7);
    // The invalid flag keeps this frame from starting the movie, yet its digits matter, as they
    // decide whether the next frame is the second of a pair.
    if (c.waitedDigits >= 0) {
        DaxFrame waited = stmtest::pictureFrame(picture);
        stmtest::addFlag(waited, DaxIdInvalidFrame);
        stmtest::addTimecode(waited, DaxTimecode(0, 0, 0, c.waitedDigits, 60, 0));
        EXPECT_EQ(engine.write(0, waited).value(), 0);
    }
    DaxFrame first = stmtest::pictureFrame(picture);
    if (c.first.isValid())
        stmtest::addTimecode(first, c.first);
    // Index 1 is the first write in the rows without a waited frame. The start hangs on the first
    // frame that is not flagged invalid, not on index 0.
    EXPECT_EQ(engine.write(1, first).value(), 0);
    // Later timecode is never looked at.
    DaxFrame second = stmtest::pictureFrame(picture);
    stmtest::addTimecode(second, DaxTimecode(5, 0, 0, 0, 30, 0));
    EXPECT_EQ(engine.write(2, second).value(), 0);
    EXPECT_EQ(engine.startFrame(), c.startFrame);
    EXPECT_EQ(engine.dropFrame(), c.dropFrame);
    if (c.logged) {
        EXPECT_EQ(log.count(QString::fromLatin1(c.logged)), 1) << log.text().toStdString();
    }
    engine.close();
}

INSTANTIATE_TEST_SUITE_P(Rules, StartingTimecode, testing::ValuesIn(kTimecodeCases),
    [](const auto& info) { return std::string(info.param.name); });

// Both timecodes sit in one frame with different numbers, so the starting frame tells which was
// taken. The losing one is added first.
TEST_F(EngineWrite, CameraTimecodeWinsOverTimecode)
{
    DaxStreamInfo info = stmtest::writeInfo(imageDesc(203, 1920, 1080, 25000, 1000), DaxAudioDesc());
    Engine engine;
    ASSERT_EQ(engine.open(moviePath(), 2, info).value(), 0);
    DaxFrame frame = stmtest::pictureFrame(Bytes(3000, 1));
    stmtest::addTimecode(frame, DaxTimecode(100, 25, false), DaxIdTimecode);
    stmtest::addTimecode(frame, DaxTimecode(200, 25, false), DaxIdCameraTimecode);
    EXPECT_EQ(engine.write(0, frame).value(), 0);
    EXPECT_EQ(engine.startFrame(), 200);
    engine.close();
}

// The order of the writes matters: what a flag does depends on whether the movie has started and
// whether a field is waiting. Of the seven writes one returns 22, and two pictures are in the
// movie at the end.
TEST_F(EngineWrite, PictureFlagsAndEmptyPictures)
{
    stmtest::LogCapture log;
    DaxStreamInfo info = stmtest::writeInfo(imageDesc(203, 1920, 1080, 25000, 1000), DaxAudioDesc());
    Engine engine;
    ASSERT_EQ(engine.open(moviePath(), 2, info).value(), 0);
    // Before the start an empty invalid frame is only waited out.
    DaxFrame empty;
    stmtest::addFlag(empty, DaxIdInvalidFrame);
    EXPECT_EQ(engine.write(0, empty).value(), 0);
    // This picture without flags starts the movie, and from here on the same empty frame that gave
    // 0 gives 22.
    EXPECT_EQ(engine.write(1, stmtest::pictureFrame(Bytes(1000, 1))).value(), 0);
    // After it the buffer is tested first.
    EXPECT_EQ(engine.write(2, empty).value(), 22);
    EXPECT_EQ(log.count(QStringLiteral("Frame 2: given empty buffer")), 1);
    // A first field with no second field waiting is dropped.
    DaxFrame first = stmtest::pictureFrame(Bytes(1000, 2));
    stmtest::addFlag(first, DaxIdValidFirstField);
    EXPECT_EQ(engine.write(3, first).value(), 0);
    EXPECT_EQ(log.count(QStringLiteral("Dropping frame: Second field is not ready")), 1);
    // Invalid wins over the field flags, and second field over first field.
    DaxFrame both = stmtest::pictureFrame(Bytes(1000, 3));
    stmtest::addFlag(both, DaxIdInvalidFrame);
    stmtest::addFlag(both, DaxIdValidSecondField);
    EXPECT_EQ(engine.write(4, both).value(), 0);
    DaxFrame fields = stmtest::pictureFrame(Bytes(1000, 4));
    stmtest::addFlag(fields, DaxIdValidSecondField);
    stmtest::addFlag(fields, DaxIdValidFirstField);
    EXPECT_EQ(engine.write(5, fields).value(), 0);
    EXPECT_EQ(engine.write(6, stmtest::pictureFrame(Bytes(1000, 5))).value(), 0);
    engine.close();
    EXPECT_EQ(storedFrames(moviePath()), 2);
}

// Two channels of 16-bit sound at 25 frames per second, blocks of the given sizes.
struct SoundRun
{
    // A regular frame of this format has 48000 / 25 = 1920 sample frames: 7680 bytes interleaved,
    // 3840 in a mono track.
    DaxAudioDesc desc = pcmDesc(DaxIdPCM_S16LE, 2, 48000, DaxVideoRate(25, 1));
    std::vector<DaxFrame> frames;
    std::vector<Bytes> tracks = std::vector<Bytes>(2);
    // Position of the next block, in sample frames. It runs on from one add to the next, so the
    // blocks form one continuous sound whatever their sizes.
    quint64 next = 0;

    void add(int samples)
    {
        const Bytes bytes = stmtest::samplesFor(2, 2, next, samples);
        next += samples;
        DaxFrame frame = stmtest::pictureFrame(Bytes(2000, std::uint8_t(frames.size())));
        stmtest::addAudio(frame, desc, bytes, samples);
        frames.push_back(frame);
        // Builds the expected mono tracks by taking the channels apart. Sample s of channel c
        // starts at byte (s * 2 + c) * 2: for s = 3 and c = 1 that is byte 14.
        for (int s = 0; s < samples; ++s)
            for (int c = 0; c < 2; ++c)
                tracks[c].insert(
                    tracks[c].end(), bytes.begin() + (s * 2 + c) * 2, bytes.begin() + (s * 2 + c) * 2 + 2);
    }
};

TEST_F(EngineWrite, SoundIsSplitIntoMonoTracksInBurstsAndTheRestAtClose)
{
    SoundRun run;
    // Sizes chosen away from the regular 1920: 60000 alone is more than two bursts of 24000, 1 is
    // the smallest block that holds sound, and the sum of 88761 is no multiple of 24000, so a rest
    // is left for the close.
    for (int samples : {1920, 60000, 23000, 1920, 1, 1920})
        run.add(samples);
    Engine engine;
    ASSERT_EQ(openWrite(engine, moviePath(), stmtest::writeInfo(imageDesc(203, 1920, 1080, 25, 1), run.desc))
                  .value(),
        0);
    for (std::size_t i = 0; i < run.frames.size(); ++i)
        EXPECT_EQ(engine.write(int(i), run.frames[i]).value(), 0);
    engine.close();
    const auto tracks = extractTracks(moviePath(), 2, "s16le");
    EXPECT_TRUE(tracks[0] == run.tracks[0]);
    EXPECT_TRUE(tracks[1] == run.tracks[1]);
}

TEST_F(EngineWrite, RawSoundDumpHoldsTheInterleavedBlocks)
{
    const std::string dump = dir.file("raw.pcm");
    // Through Qt, whose lock the log writer's time formatting takes too.
    qputenv("DAX_QUICKTIME_RAW_AUDIO_FILE", QByteArray::fromStdString(dump));
    // With an empty mask the mode checked at the end is the one the engine asks for. A common mask
    // of 022 would turn 0666 into 0644 too and hide the difference.
    const mode_t mask = ::umask(0);
    SoundRun run;
    for (int i = 0; i < 30; ++i)
        run.add(1920);
    Engine engine;
    const DaxError opened
        = openWrite(engine, moviePath(), stmtest::writeInfo(imageDesc(203, 1920, 1080, 25, 1), run.desc));
    ::umask(mask);
    // The mask and the variable belong to the whole process, so both are put back right after the
    // open and before an ASSERT can end the test.
    qunsetenv("DAX_QUICKTIME_RAW_AUDIO_FILE");
    ASSERT_EQ(opened.value(), 0);
    Bytes expected;
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        EXPECT_EQ(engine.write(int(i), run.frames[i]).value(), 0);
        const Bytes block = stmtest::audioBytes(run.frames[i]);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    engine.close();
    EXPECT_TRUE(movtest::readFile(dump) == expected);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(dump.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// breakIt gets a frame that has a picture but no sound yet, and the description of the valid
// blocks to deviate from. A row that adds nothing is thus the case of missing sound.
struct BrokenSound
{
    const char* name;
    std::function<void(DaxFrame&, const DaxAudioDesc&)> breakIt;
};

class InvalidSound : public EngineWrite, public testing::WithParamInterface<BrokenSound>
{
};

// The broken block is the 13th frame, the one whose write ends the first video chunk (half a second) and
// drains the queue.
TEST_P(InvalidSound, RefusedAndTheTracksKeepTheValidSound)
{
    constexpr int kChunkEnd = 12;
    stmtest::LogCapture log;
    SoundRun run;
    for (int i = 0; i < 30; ++i)
        run.add(1920);
    Engine engine;
    ASSERT_EQ(openWrite(engine, moviePath(), stmtest::writeInfo(imageDesc(203, 1920, 1080, 25, 1), run.desc))
                  .value(),
        0);
    SoundRun valid;
    for (int i = 0; i < 30; ++i) {
        DaxFrame frame = run.frames[i];
        if (i == kChunkEnd) {
            frame = stmtest::pictureFrame(Bytes(2000, 9));
            GetParam().breakIt(frame, run.desc);
            // The write as a whole reports 22, yet the frame's picture is kept: the movie still
            // has 30 pictures.
            EXPECT_EQ(engine.write(i, frame).value(), 22);
            continue;
        }
        valid.add(1920);
        EXPECT_EQ(engine.write(i, run.frames[i]).value(), 0) << i;
    }
    engine.close();
    EXPECT_EQ(log.count(QStringLiteral("Frame %1: given invalid audio").arg(kChunkEnd)), 1);
    // The broken frame's picture is stored; none of its sound is.
    EXPECT_EQ(storedFrames(moviePath()), 30);
    SoundRun expected;
    for (int i = 0; i < 30; ++i)
        if (i != kChunkEnd)
            expected.add(1920);
    const auto tracks = extractTracks(moviePath(), 2, "s16le");
    for (int c = 0; c < 2; ++c) {
        Bytes want;
        // The refused block is cut out, not replaced by silence. Bytes 46080 to 49919 of the track
        // are skipped and the 14th block follows the 12th directly, which leaves 29 blocks.
        for (int i = 0; i < 30; ++i) {
            if (i == kChunkEnd)
                continue;
            want.insert(want.end(), run.tracks[c].begin() + i * 3840, run.tracks[c].begin() + (i + 1) * 3840);
        }
        EXPECT_TRUE(tracks[c] == want) << c;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Blocks, InvalidSound, testing::Values(
    BrokenSound{"NoBlock", [](DaxFrame&, const DaxAudioDesc&) {}},
    BrokenSound{"NoSamples", [](DaxFrame& f, const DaxAudioDesc& d) { stmtest::addAudio(f, d, Bytes(), 0); }},
    BrokenSound{"OtherChannelCount", [](DaxFrame& f, const DaxAudioDesc& d) {
        // The buffer has the right size for three channels, 1920 x 3 x 2 bytes, so the channel
        // count is the one thing wrong.
        DaxAudioDesc three = d; three.setChans(3); stmtest::addAudio(f, three, Bytes(1920 * 6, 1), 1920); }},
    BrokenSound{"OtherFormat", [](DaxFrame& f, const DaxAudioDesc& d) {
        // Again the size fits the claimed format, 1920 x 2 x 4 bytes; it is the format that
        // differs from the movie's.
        DaxAudioDesc s32 = d; s32.setDataType(DaxId(DaxIdPCM_S32LE)); stmtest::addAudio(f, s32, Bytes(1920 * 8, 1), 1920); }},
    BrokenSound{"ShortBuffer", [](DaxFrame& f, const DaxAudioDesc& d) {
        // A correct block of 7680 bytes is made first and then claims 1921 samples, which would
        // need 7684.
        stmtest::addAudio(f, d, Bytes(1920 * 4, 1), 1920); f.auds()[0].setSamples(1921); }}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(EngineWrite, RefusedBurstKeepsEveryTrackTheSameLength)
{
    stmtest::LogCapture log;
    SoundRun run;
    for (int i = 0; i < 30; ++i)
        run.add(1920);
    Engine engine;
    ASSERT_EQ(openWrite(engine, moviePath(), stmtest::writeInfo(imageDesc(203, 1920, 1080, 25, 1), run.desc))
                  .value(),
        0);
    // Tracks count from 0, so this is the second channel's. One burst is refused: a single write
    // of the 30 gives 22 and one line is logged.
    stmtest::MovfileFaults::refuseAudioTrack = 1;
    std::vector<int> results;
    for (int i = 0; i < 30; ++i)
        results.push_back(engine.write(i, run.frames[i]).value());
    engine.close();
    EXPECT_EQ(std::count(results.begin(), results.end(), 22), 1);
    EXPECT_EQ(log.count(QStringLiteral("WriteAudioSamples failed.  Track 1,")), 1);

    // Track 1 holds silence in place of its refused burst, and the rest of its sound in step.
    const auto tracks = extractTracks(moviePath(), 2, "s16le");
    ASSERT_EQ(tracks[0].size(), tracks[1].size());
    EXPECT_TRUE(tracks[0] == run.tracks[0]);
    // The refused burst of 24000 samples becomes 48000 zero bytes, half a second of silence.
    // Leaving it out instead would shift the rest of the track against track 0.
    Bytes want(24000 * 2, 0);
    want.insert(want.end(), run.tracks[1].begin() + 24000 * 2, run.tracks[1].end());
    EXPECT_TRUE(tracks[1] == want);
}

TEST_F(EngineWrite, FailureToFinishTheMovieIsReported)
{
    stmtest::LogCapture log;
    Engine engine;
    ASSERT_EQ(
        openWrite(engine, moviePath(), stmtest::writeInfo(imageDesc(203, 1920, 1080, 25, 1), DaxAudioDesc()))
            .value(),
        0);
    EXPECT_EQ(engine.write(0, stmtest::pictureFrame(Bytes(1000, 1))).value(), 0);
    // A flush that works comes first, to show that the 22 below comes from the switch.
    EXPECT_EQ(engine.flush().value(), 0);
    stmtest::MovfileFaults::refuseFlush = true;
    EXPECT_EQ(engine.flush().value(), 22);
    // Switched off again so that the close meets its own fault and not a failing flush. The close
    // is judged by the log, where the expressions ask for a separate letter E ahead of the
    // message.
    stmtest::MovfileFaults::refuseFlush = false;
    stmtest::MovfileFaults::refuseClose = true;
    engine.close();
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\bE\\b.*flush to disk failed"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\bE\\b.*finishing the movie failed"))))
        << text.toStdString();
}

// A medium that fills up during a take: the failed writes are reported as they happen, and the movie is
// finished with what reached the medium, its tracks in step; the close reports no failure of its own.
TEST_F(EngineWrite, AFullMediumFinishesTheMovieWithWhatReachedIt)
{
    stmtest::LogCapture log;
    SoundRun run;
    // A hundred frames carry 768000 bytes of sound and 200000 of pictures, far more than the
    // 250000 left after the reserve, so the limit is met in mid-take.
    for (int i = 0; i < 100; ++i)
        run.add(1920);
    Engine engine;
    const QString path = moviePath();
    ASSERT_EQ(
        openWrite(engine, path, stmtest::writeInfo(imageDesc(203, 1920, 1080, 25, 1), run.desc)).value(), 0);
    // A set keeps the distinct codes, so the check depends neither on how many writes fail nor on
    // which: some succeed, some give EFBIG, and no other code may turn up.
    std::set<int> results;
    {
        // Room for the 480 KiB front reserve, about two bursts of sound and the pictures they cover.
        FileSizeLimit full(480 * 1024 + 250000);
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
            results.insert(engine.write(int(i), run.frames[i]).value());
            // A flush after each tenth frame makes the full medium show in the log as a failed
            // flush too. Its result is not used, as the take goes on.
            if (i % 10 == 9)
                engine.flush();
        }
        // Still under the size limit, so the movie has to be finished without any further room.
        engine.close();
    }
    // A refused write gives the medium's error, and the library's line is in the unit's log.
    EXPECT_EQ(results, (std::set<int> {0, EFBIG}));
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\bE\\b.*write failed: File too large"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("flush to disk failed"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("finishing the movie failed"))) << text.toStdString();
    // How much sound was stored depends on where the limit fell, so the tracks are not compared
    // with the run. They must hold something and be equally long.
    const auto tracks = extractTracks(path, 2, "s16le");
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_GT(tracks[0].size(), 0u);
    EXPECT_EQ(tracks[0].size(), tracks[1].size());
}

// A movie that cannot be created gives the errno of the step that failed, the library's line in the
// unit's log: EEXIST for a name that is taken, by a link to nowhere too (the recorder moves on to the next
// name then), the medium's error for the rest, never read as the engine's own refusal (22).
struct CreateFailure
{
    const char* name;
    const char* file; // in the test's directory
    int naming; // the medium's errno for naming the new file, 0: none
    // The code the open must give. EEXIST, ENOENT and EIO come through unchanged, but EINVAL is
    // 22, the same number as the engine's own refusal, so it is given as -22 to keep the two
    // apart.
    int error;
    const char* logged;
};

class OpenRefused : public EngineWrite, public testing::WithParamInterface<CreateFailure>
{
};

TEST_P(OpenRefused, GivesTheErrnoAndLogsTheCause)
{
    const CreateFailure& row = GetParam();
    // The link's target does not exist. Creating the movie through the link would make that file,
    // which the last check of the test rules out.
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling.mov").c_str()), 0);
    stmtest::LogCapture log;
    Engine engine;
    const QString path = QString::fromStdString(dir.file(row.file));
    stmtest::MovfileFaults::refuseNaming = row.naming;
    const DaxError result
        = openWrite(engine, path, stmtest::writeInfo(imageDesc(203, 1920, 1080, 25, 1), DaxAudioDesc()));
    stmtest::MovfileFaults::reset();
    EXPECT_EQ(result.value(), row.error);
    EXPECT_NE(result.value(), int(DaxError::Invalid));
    engine.close();
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\bE\\b.*movfile.*%1").arg(row.logged))))
        << text.toStdString();
    EXPECT_NE(::access(dir.file("nowhere").c_str(), F_OK), 0);
}

// The first two causes are set up in the file system, by the link and by a directory that is not
// there; the last two come from the fault switch.
INSTANTIATE_TEST_SUITE_P(Causes, OpenRefused,
    testing::Values(CreateFailure {"LinkToNowhere", "dangling.mov", 0, EEXIST, "a file of that name exists"},
        CreateFailure {"NoDirectory", "gone/clip.mov", 0, ENOENT, "create failed: No such file or directory"},
        CreateFailure {"MediumFails", "clip.mov", EIO, EIO, "create failed: Input/output error"},
        CreateFailure {
            "MediumRefusesTheArgument", "clip.mov", EINVAL, -EINVAL, "create failed: Invalid argument"}),
    [](const auto& info) { return std::string(info.param.name); });

// An open engine serves one direction: reading from a writer and writing to a reader both give 22.
// Flushing a reader returns 0, so a caller need not know the mode to flush.
TEST_F(EngineWrite, EngineOpenForReadingRefusesWrites)
{
    SoundRun run;
    run.add(1920);
    {
        Engine writer;
        ASSERT_EQ(
            openWrite(writer, moviePath(), stmtest::writeInfo(imageDesc(203, 1920, 1080, 25, 1), run.desc))
                .value(),
            0);
        EXPECT_EQ(writer.write(0, run.frames[0]).value(), 0);
        DaxFrame frame;
        EXPECT_EQ(writer.read(0, frame).value(), 22);
        writer.close();
    }
    Engine reader;
    DaxStreamInfo info;
    ASSERT_EQ(reader.open(moviePath(), 1, info).value(), 0);
    EXPECT_EQ(reader.write(0, run.frames[0]).value(), 22);
    EXPECT_EQ(reader.flush().value(), 0);
    reader.close();
}

} // namespace
