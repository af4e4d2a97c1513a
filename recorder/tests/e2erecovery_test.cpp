// The recorder killed mid-take (kill -9, as a power cut leaves it): the take has no index, and the next
// start's media scan gives it one from what reached the medium, so that it opens in ffprobe and plays.
#include "moviecheck.h"
#include "moxsystemtest.h"
#include "recordertestsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kRing = 16; // the 1080i scenario's ProRes ring

void pause(std::chrono::milliseconds time)
{
    recordertest::waitUntil([] { return false; }, time);
}

std::string problemsOf(const moviecheck::Report& report)
{
    std::string out;
    for (const std::string& p : report.problems)
        out += "\n  " + p;
    return out;
}

// Frames the board's ProRes decoder played out, from its play log.
qsizetype decoderFrames(const QString& playLog)
{
    QFile file(playLog);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count("ProResDecoderTrack tick");
}

struct KillCase
{
    const char* name;
    std::chrono::milliseconds at; // from the take's first bytes on the medium
};

class MoxPowerCut : public MoxSystemTest, public testing::WithParamInterface<KillCase>
{
};

TEST_P(MoxPowerCut, TakeKilledMidwayIsRecoveredAtTheNextStartAndPlays)
{
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    ASSERT_TRUE(system.command(eTransportCommand_Record));
    ASSERT_TRUE(system.waitState(eTransportState_Record));
    QString movie;
    ASSERT_TRUE(recordertest::waitUntil(
        [&] {
            const QStringList movies = system.movies();
            if (!movies.isEmpty() && QFileInfo(movies.first()).size() > 0)
                movie = movies.first();
            return !movie.isEmpty();
        },
        30s));
    QElapsedTimer take;
    take.start();
    pause(GetParam().at);
    const double killedAt = double(take.elapsed()) / 1000.0;
    system.killMox();

    // The index is written when the take ends: without it, nothing reads the movie.
    std::vector<moviecheck::ProbeStream> streams;
    std::string error;
    EXPECT_FALSE(moviecheck::probe(movie.toStdString(), streams, error));

    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    EXPECT_EQ(system.movies(), QStringList {movie});
    const QRegularExpression logged(QRegularExpression::escape(QFileInfo(movie).fileName())
        + QStringLiteral(": recovered a movie without index: (\\d+) pictures"));
    // The recovery runs beside the transport: its line comes when it is done.
    QRegularExpressionMatch line;
    ASSERT_TRUE(recordertest::waitUntil(
        [&] {
            line = logged.match(system.moxLog());
            return line.hasMatch();
        },
        60s))
        << "no recovery in the log";

    // Pictures and sound up to within a second of the kill, every track as long as the pictures, the
    // sound counters unbroken and starting with the first picture's board frame.
    const moviecheck::Report report = moviecheck::check(movie.toStdString(), kRing);
    EXPECT_TRUE(report.problems.empty()) << report.error << problemsOf(report);
    EXPECT_EQ(report.unreadable, 0);
    EXPECT_EQ(report.videoFrames, line.captured(1).toLongLong());
    EXPECT_GT(report.videoSeconds(), killedAt - 1.0) << "killed at " << killedAt << " s";
    EXPECT_LT(report.videoSeconds(), killedAt + 0.5) << "killed at " << killedAt << " s";
    ASSERT_EQ(report.audio.size(), 8u);
    for (const moviecheck::AudioTrack& track : report.audio) {
        EXPECT_EQ(track.breaks, 0);
        EXPECT_GT(double(track.samples) / track.sampleRate, killedAt - 1.0);
    }
    std::fprintf(stderr, "killed at %.2f s: %lld pictures (%.2f s), %lld samples per track\n", killedAt,
        static_cast<long long>(report.videoFrames), report.videoSeconds(),
        static_cast<long long>(report.audio.front().samples));

    // It is a clip again: cued and played to its end, where the transport pauses.
    const std::string name = QFileInfo(movie).fileName().toStdString();
    // It is listed right after its recovery's line: the cue is given again until it is.
    EXPECT_TRUE(recordertest::waitUntil(
        [&] {
            std::string current;
            system.config()->GetString(eParamID_ClipName, current);
            if (current == name)
                return true;
            system.config()->SetString(eParamID_GotoClipName, name);
            pause(500ms);
            return false;
        },
        20s));
    const qsizetype playedBefore = decoderFrames(system.playLog());
    // A Play that comes while the cue's mode change is pending is refused: it is given again.
    ASSERT_TRUE(recordertest::waitUntil(
        [&] { return system.command(eTransportCommand_Play) && system.waitState(eTransportState_Play, 2s); },
        30s));
    ASSERT_TRUE(system.waitState(eTransportState_Paused, 60s));
    EXPECT_TRUE(recordertest::waitUntil(
        [&] { return decoderFrames(system.playLog()) - playedBefore >= report.videoFrames; }, 10s));
    EXPECT_EQ(system.shutdown(), 0);
}

INSTANTIATE_TEST_SUITE_P(KilledAt, MoxPowerCut,
    testing::Values(KillCase {"ThreeSeconds", 3s}, KillCase {"TwentySeconds", 20s}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
