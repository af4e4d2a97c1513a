// The recorder end to end where it meets what is already on the medium and the end of its process: a
// restart with reset parameters over a medium holding a clip, SIGTERM while recording in the foreground,
// and a LUT file through the recorder and the device plug-in to the board's LUT widgets.
#include "moviecheck.h"
#include "moxsystemtest.h"
#include "recordertestsupport.h"

#include "mirex/media_cache.h"
#include "msgschema/config.pb.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kRing = 16; // the 1080i scenario's ProRes ring

void pause(std::chrono::milliseconds time)
{
    recordertest::waitUntil([] { return false; }, time);
}

QByteArray digest(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

std::string problemsOf(const moviecheck::Report& report)
{
    std::string out;
    for (const std::string& p : report.problems)
        out += "\n  " + p;
    return out;
}

class MoxSafety : public MoxSystemTest
{
protected:
    // Starts recording and waits for the movie's first bytes; the movie.
    QString startRecording()
    {
        const QStringList before = system.movies();
        EXPECT_TRUE(system.command(eTransportCommand_Record));
        EXPECT_TRUE(system.waitState(eTransportState_Record));
        QString made;
        EXPECT_TRUE(recordertest::waitUntil(
            [&] {
                for (const QString& movie : system.movies())
                    if (!before.contains(movie) && QFileInfo(movie).size() > 0)
                        made = movie;
                return !made.isEmpty();
            },
            30s));
        return made;
    }

    // Records for about `time` and stops; the new movie, once it is closed.
    QString record(std::chrono::milliseconds time)
    {
        const QString movie = startRecording();
        pause(time);
        EXPECT_TRUE(system.command(eTransportCommand_Stop));
        EXPECT_TRUE(system.waitState(eTransportState_Stopped));
        std::vector<moviecheck::ProbeStream> streams;
        std::string error;
        EXPECT_TRUE(recordertest::waitUntil(
            [&] { return moviecheck::probe(movie.toStdString(), streams, error); }, 10s))
            << error;
        return movie;
    }
};

// After a parameter reset the naming scheme gives the name of a clip on the medium again (take 1): the
// recorder takes the next free take, the old clip stays byte for byte, and both are listed.
TEST_F(MoxSafety, RestartWithResetParametersKeepsTheClipOnTheMedium)
{
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    const QString first = record(2s);
    ASSERT_EQ(QFileInfo(first).fileName(), QStringLiteral("Clip1TK1.mov"));
    EXPECT_EQ(system.shutdown(), 0);
    const QByteArray before = digest(first);
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(system.set(eParamID_TakeNumber, 1));
    ASSERT_TRUE(system.set(eParamID_PlayMedia, 0));
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    const QString second = record(2s);
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("Clip1TK2.mov"));
    EXPECT_EQ(digest(first), before);

    zel::media::MediaCache cache((system.shmPrefix() + QStringLiteral("NewCache")).toStdString());
    std::vector<std::string> listed;
    for (const zel::media::Clip& clip : cache.GetClips())
        listed.push_back(clip.getName());
    EXPECT_EQ(listed, (std::vector<std::string> {"Clip1TK1.mov", "Clip1TK2.mov"}));
    // The clip of the earlier run can be cued.
    ASSERT_TRUE(system.config()->SetString(eParamID_GotoClipName, "Clip1TK1.mov"));
    EXPECT_TRUE(recordertest::waitUntil(
        [&] {
            std::string current;
            system.config()->GetString(eParamID_ClipName, current);
            return current == "Clip1TK1.mov";
        },
        10s));
    EXPECT_EQ(system.shutdown(), 0);
    EXPECT_EQ(digest(first), before);
}

// SIGTERM in the foreground mode is the orderly quit: the recording is stopped and closed, and the movie
// holds every picture and sound sample up to the stop.
TEST_F(MoxSafety, SigtermWhileRecordingInTheForegroundLeavesAWholeMovie)
{
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    const QString movie = startRecording();
    ASSERT_FALSE(movie.isEmpty());
    pause(3s);
    EXPECT_EQ(system.signalMox(SIGTERM), 0);
    EXPECT_EQ(system.movies(), QStringList {movie});

    const moviecheck::Report report = moviecheck::check(movie.toStdString(), kRing);
    EXPECT_TRUE(report.problems.empty()) << report.error << problemsOf(report);
    EXPECT_GT(report.videoFrames, 60);
    EXPECT_EQ(report.unreadable, 0);
    ASSERT_EQ(report.audio.size(), 8u);
    for (const moviecheck::AudioTrack& track : report.audio)
        EXPECT_EQ(track.breaks, 0);
}

// Two quit requests 30 ms apart while recording: the second ends the shutdown at once instead of leaving
// it to spin until its time limit; the state published is the end, and the movie is whole.
struct QuitRow
{
    const char* name;
    int first; // a signal, or 0 for TransportCommand 15
    int second;
};

void PrintTo(const QuitRow& row, std::ostream* out)
{
    *out << row.name;
}

class MoxSecondQuit : public MoxSafety, public testing::WithParamInterface<QuitRow>
{
};

TEST_P(MoxSecondQuit, EndsTheShutdownAtOnceAndPublishesTheEnd)
{
    const QuitRow& row = GetParam();
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    const QString movie = startRecording();
    ASSERT_FALSE(movie.isEmpty());
    pause(2s);
    if (row.first)
        system.sendSignal(row.first);
    else
        ASSERT_TRUE(system.command(eTransportCommand_Shutdown));
    pause(30ms);
    system.sendSignal(row.second);
    EXPECT_EQ(system.waitForExit(), 0);
    // Not left to its time limit: how long the orderly end takes depends on the machine's load.
    EXPECT_FALSE(system.moxLog().contains(QStringLiteral("Shutdown did not complete")))
        << system.moxLog().toStdString();
    EXPECT_EQ(system.get(eParamID_TransportState), 20u);
    EXPECT_EQ(system.get(eParamID_RecorderRunning), 0u);

    const moviecheck::Report report = moviecheck::check(movie.toStdString(), kRing);
    EXPECT_TRUE(report.problems.empty()) << report.error << problemsOf(report);
    EXPECT_GT(report.videoFrames, 30);
}

INSTANTIATE_TEST_SUITE_P(Requests, MoxSecondQuit,
    testing::Values(QuitRow {"TwoSigterms", SIGTERM, SIGTERM}, QuitRow {"TwoSigints", SIGINT, SIGINT},
        QuitRow {"CommandThenSigterm", 0, SIGTERM}),
    [](const testing::TestParamInfo<QuitRow>& info) { return std::string(info.param.name); });

// One LUT layout from file to board: the red, green and blue columns of the file reach the board's LUT
// widgets as channels 2, 0 and 1, every value in place, 65535 as -1.
TEST_F(MoxSafety, LutFileReachesTheBoardChannelByChannel)
{
    const QString path = system.root() + QStringLiteral("/ramps.lut");
    std::vector<int> red, green, blue;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int level = 0; level < 1024; ++level) {
            red.push_back(level == 0 ? -1 : level);
            green.push_back(1023 - level);
            blue.push_back(level * 7 % 1024);
            file.write(QByteArray::number(level == 0 ? 65535 : red.back()) + ' '
                + QByteArray::number(green.back()) + ' ' + QByteArray::number(blue.back()) + '\n');
        }
    }
    zel::config::DataFile lutFile;
    lutFile.set_path(path.toStdString());
    ASSERT_TRUE(system.config()->SetData(eParamID_LUTFile, lutFile.SerializeAsString()));
    ASSERT_TRUE(system.set(eParamID_LUTEnable, 1)); // the input LUT
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();

    const auto text = [](const std::vector<int>& values) {
        std::string out = "ok ";
        for (size_t i = 0; i < values.size(); ++i)
            out += (i ? "," : "") + std::to_string(values[i]);
        return out;
    };
    const struct
    {
        int channel;
        std::string values;
    } channels[] = {{2, text(red)}, {0, text(green)}, {1, text(blue)}};
    // The device loads the table when it sets up for the input.
    ASSERT_TRUE(recordertest::waitUntil(
        [&] {
            const std::string answer = system.board("setting lut[4] LoadLUT.0.1.values");
            return answer.rfind("ok ", 0) == 0 && answer.size() > 3;
        },
        30s));
    for (int widget = 0; widget < 5; ++widget) {
        for (const auto& c : channels) {
            const std::string command = "setting lut[" + std::to_string(widget) + "] LoadLUT.0."
                + std::to_string(c.channel) + ".values";
            EXPECT_EQ(system.board(command), c.values) << command;
        }
    }
    EXPECT_EQ(system.shutdown(), 0);
}

} // namespace
