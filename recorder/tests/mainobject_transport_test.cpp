// The recorder driven as the panel drives it: transport commands through the configuration service, the
// test device capturing a black test signal, movies written and read by stm.movie.
#include "mainobjectfixture.h"

#include "vtrobject.h"

#include "daxplaylist.h"
#include "mirex/fileutils.h"

#include "paramstore/paramids.h"

#include <QFile>
#include <QProcess>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using recordertest::LogCapture;
using recordertest::MainObjectTest;
using recordertest::waitUntil;

class TransportTest : public MainObjectTest
{
protected:
    void startRecorder()
    {
        makeMainObject();
        setMediaFree(50.0);
        setParam(eParamID_TakeNumber, 1u);
        setParam(eParamID_VideoSignalGenMode, 1u); // black: recording needs no input
        setParam(eParamID_MediaDirectory, mediaDir.path());
        ASSERT_TRUE(waitUntil([&] {
            return mo->mediaManager()->activePath() == mediaDir.path()
                && mo->vtr()->state().videoSignalGenMode().isValid();
        }));
        ASSERT_TRUE(waitForMode(VtrMode::StandbyOff));
    }

    bool waitForMode(VtrMode::Value mode)
    {
        return waitUntil(
            [&] { return mo->vtr()->state().mode().value() == mode && !mo->vtr()->hasPendingModeChange(); });
    }

    // Sends a transport command as the panel does and returns the transport state published first.
    quint32 command(quint32 value)
    {
        setParam(eParamID_TransportState, 8u); // never written by the recorder
        setParam(eParamID_TransportCommand, value);
        quint32 published = 8;
        waitUntil([&] { return (published = getUInt(eParamID_TransportState)) != 8; });
        setParam(eParamID_TransportCommand, 0u);
        return published;
    }

    double speedAfter(quint32 value)
    {
        command(value);
        waitUntil([&] { return !mo->vtr()->hasPendingModeChange(); });
        return mo->vtr()->state().speed();
    }

    static QStringList entryNames(const DaxPlayList& list)
    {
        QStringList names;
        for (const DaxPlayListEntry& entry : list)
            names << entry.name();
        return names;
    }

    // Records for a while under the naming scheme's next name and stops; the name.
    QString recordClip(std::chrono::milliseconds length)
    {
        const QString before = mo->currentClip();
        // Stopped at once; Record once the first frame has gone to the movie.
        EXPECT_EQ(command(3), 1u);
        EXPECT_TRUE(waitForParam(eParamID_TransportState, 2u));
        // The name is chosen when the first frame opens the movie.
        EXPECT_TRUE(waitUntil([&] { return mo->currentClip() != before; }));
        const QString name = mo->currentClip();
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(mediaDir.filePath(name)); })) << qPrintable(name);
        waitUntil([] { return false; }, length);
        EXPECT_EQ(command(4), 1u);
        EXPECT_TRUE(waitForMode(VtrMode::StandbyOff));
        EXPECT_TRUE(waitUntil([&] { return entryNames(mo->playListInUse()).contains(name); }));
        return name;
    }
};

TEST_F(TransportTest, RecordStopAndPlayThroughTheService)
{
    startRecorder();
    const QString first = recordClip(800ms);
    EXPECT_EQ(first, QStringLiteral("Clip1TK1.mov"));
    EXPECT_EQ(getString(eParamID_GangRecordClipName), QStringLiteral("Clip1TK1"));

    // ffprobe reads the movie the recorder wrote.
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets",
            "-of", "csv=p=0", mediaDir.filePath(first)});
    ASSERT_TRUE(ffprobe.waitForFinished(30000));
    const int frames = QString::fromLatin1(ffprobe.readAllStandardOutput()).trimmed().toInt();
    EXPECT_GT(frames, 5);

    const QString second = recordClip(400ms);
    EXPECT_EQ(second, QStringLiteral("Clip1TK2.mov"));
    EXPECT_EQ(entryNames(mo->playListInUse()), (QStringList {first, second}));
    // The stop left the new clip's first frame for the next playback of all clips.
    EXPECT_EQ(mo->initialFrame(), mo->playListInUse().firstFrameOfEntry(1));

    dispatch(eParamID_PlayMedia, 1u);
    EXPECT_EQ(command(1), 3u);
    ASSERT_TRUE(waitForMode(VtrMode::Play));
    EXPECT_EQ(mo->initialFrame(), -1);

    // Fast forward climbs 2, 4, 8, 16 and stays; rewind starts its own ladder.
    EXPECT_EQ(speedAfter(5), 2.0);
    EXPECT_EQ(speedAfter(5), 4.0);
    EXPECT_EQ(speedAfter(5), 8.0);
    EXPECT_EQ(speedAfter(5), 16.0);
    EXPECT_EQ(speedAfter(5), 16.0);
    EXPECT_EQ(speedAfter(6), -2.0);
    EXPECT_EQ(speedAfter(6), -4.0);

    // Stop while playing stills, stop again goes to standby.
    EXPECT_EQ(command(4), 15u);
    EXPECT_EQ(mo->vtr()->state().speed(), 0.0);

    // Next and previous clip cue the playlist stream; the current clip follows its frames. The
    // second clip is current, so next wraps round to the first.
    EXPECT_EQ(mo->currentClip(), second);
    setParam(eParamID_TransportCommand, 9u);
    EXPECT_TRUE(waitUntil([&] { return mo->currentClip() == first; }));
    setParam(eParamID_TransportCommand, 0u);
    setParam(eParamID_TransportCommand, 10u);
    EXPECT_TRUE(waitUntil([&] { return mo->currentClip() == second; }));

    EXPECT_EQ(command(4), 1u);
    EXPECT_TRUE(waitForMode(VtrMode::StandbyOff));
}

// Previous clip while all clips play, more than a second into a clip that is not the first: that clip
// starts again from its first frame, the first clip of the playlist is not played.
TEST_F(TransportTest, PreviousClipRestartsTheClipPlayingInAPlaylist)
{
    startRecorder();
    const QString first = recordClip(400ms);
    const QString second = recordClip(2500ms);
    dispatch(eParamID_PlayMedia, 1u);
    const int start = mo->playListInUse().firstFrameOfEntry(1);
    ASSERT_GT(start, 0);
    // The stop left the second clip's first frame for this playback.
    EXPECT_EQ(command(1), 3u);
    ASSERT_TRUE(waitForMode(VtrMode::Play));
    const int rate = mo->vtr()->currentTimecodeFrameRate();
    ASSERT_GT(rate, 0);
    ASSERT_TRUE(waitUntil([&] { return mo->vtr()->currentFrameNumber() >= start + rate + 5; }));
    EXPECT_EQ(mo->currentClip(), second);

    setParam(eParamID_TransportCommand, 10u);
    int lowest = mo->vtr()->currentFrameNumber();
    bool firstPlayed = false;
    EXPECT_TRUE(waitUntil([&] {
        const int frame = mo->vtr()->currentFrameNumber();
        lowest = qMin(lowest, frame);
        firstPlayed = firstPlayed || mo->currentClip() == first;
        return frame < start + rate / 2;
    }));
    EXPECT_GE(lowest, start);
    EXPECT_FALSE(firstPlayed);
    EXPECT_EQ(mo->currentClip(), second);
    EXPECT_GT(mo->vtr()->state().speed(), 0.0);
    setParam(eParamID_TransportCommand, 0u);
}

// With a camera model selected the camera starts and stops recordings: a stop pressed while recording
// is refused until the selection is cleared.
TEST_F(TransportTest, StopInRecordIsRefusedWhileACameraIsSelected)
{
    startRecorder();
    command(3);
    ASSERT_TRUE(waitForParam(eParamID_TransportState, 2u));
    ASSERT_TRUE(waitForMode(VtrMode::Record));
    setParam(eParamID_CameraData, 2u);
    ASSERT_TRUE(waitUntil([&] { return mo->vtr()->state().cameraInput().isValid(); }));
    LogCapture log;
    setParam(eParamID_TransportCommand, 4u);
    EXPECT_TRUE(
        log.waitFor(QStringLiteral("Ignoring stop command while in record due to camera data input")));
    EXPECT_FALSE(mo->vtr()->hasPendingModeChange());
    EXPECT_TRUE(mo->vtr()->state().mode().isInModeRecord());
    setParam(eParamID_TransportCommand, 0u);

    setParam(eParamID_CameraData, 0u);
    ASSERT_TRUE(waitUntil([&] { return !mo->vtr()->state().cameraInput().isValid(); }));
    EXPECT_EQ(command(4), 1u);
    EXPECT_TRUE(waitForMode(VtrMode::StandbyOff));
}

// Playback from a medium that goes (the media daemon clears MediaDirectory for a pulled card) ends as a
// take does, with the reason; stilled too. A slot changed to an empty one (MediaLoading up
// meanwhile) leaves it be, as a change to another medium does.
TEST_F(TransportTest, PlaybackEndsWhenItsMediumGoes)
{
    startRecorder();
    recordClip(1500ms);
    // Playing, or stilled by Stop.
    const auto play = [&](bool still) {
        command(1);
        if (!waitForMode(VtrMode::Play))
            return false;
        if (still)
            command(4);
        return waitUntil([&] {
            return !mo->vtr()->hasPendingModeChange() && (!still || mo->vtr()->state().speed() == 0.0);
        });
    };
    ASSERT_TRUE(play(true));
    alarms.clear();
    setParam(eParamID_MediaLoading, 1u);
    setParam(eParamID_MediaDirectory, QString());
    setParam(eParamID_MediaLoading, 0u);
    ASSERT_TRUE(waitUntil([&] { return getString(eParamID_ClipName) == QStringLiteral("N/A"); }));
    EXPECT_TRUE(mo->vtr()->state().mode().isInModePlay() && !mo->vtr()->hasPendingModeChange());
    EXPECT_TRUE(alarmsWithId(DaxIdAlarmRecordInhibited).empty());
    setParam(eParamID_MediaDirectory, mediaDir.path());
    ASSERT_TRUE(waitUntil([&] { return getString(eParamID_ClipName) != QStringLiteral("N/A"); }));
    mo->vtr()->standbyOff();
    ASSERT_TRUE(waitForMode(VtrMode::StandbyOff));

    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        ASSERT_TRUE(play(paused));
        alarms.clear();
        setParam(eParamID_MediaDirectory, QString());
        EXPECT_TRUE(waitForMode(VtrMode::StandbyOff));
        EXPECT_TRUE(waitForParam(eParamID_TransportState, 1u));
        EXPECT_TRUE(waitUntil([&] { return getString(eParamID_ClipName) == QStringLiteral("N/A"); }));
        const auto raised = alarmsWithId(DaxIdAlarmRecordInhibited);
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].msg(), QStringLiteral("No Media"));
        setParam(eParamID_MediaDirectory, mediaDir.path());
        ASSERT_TRUE(waitUntil([&] { return getString(eParamID_ClipName) != QStringLiteral("N/A"); }));
    }
}

// New media while playing: the lists are read again and the transport goes back to the frame it was on.
TEST_F(TransportTest, MediaUpdateWhilePlayingReloadsTheListsAndCuesBackToTheFrame)
{
    startRecorder();
    recordClip(1500ms);
    dispatch(eParamID_PlayMedia, 1u);
    EXPECT_EQ(command(1), 3u);
    ASSERT_TRUE(waitForMode(VtrMode::Play));
    ASSERT_TRUE(waitUntil([&] { return mo->vtr()->currentFrameNumber() >= 5; }));
    EXPECT_EQ(command(4), 15u); // still
    ASSERT_TRUE(waitUntil([&] { return !mo->vtr()->hasPendingModeChange(); }));
    const int frame = mo->vtr()->currentFrameNumber();
    ASSERT_GT(frame, 0);

    // A movie arrives on the medium; the media scan lists it and the media are reported updated.
    makeMovie(QStringLiteral("Later.mov"), 3);
    zel::media::ClipFinder finder(client->configObject(), cachePrefix);
    ASSERT_GE(finder.scanMedia(mediaDir.path().toStdString()), 0);
    LogCapture log;
    dispatch(eParamID_MediaUpdated, 1u);
    EXPECT_TRUE(log.waitFor(QStringLiteral("Media has been updated...")));
    EXPECT_TRUE(
        waitUntil([&] { return entryNames(mo->playListInUse()).contains(QStringLiteral("Later.mov")); }));
    EXPECT_TRUE(waitUntil([&] {
        return !mo->vtr()->hasPendingModeChange() && mo->vtr()->currentFrameNumber() == frame;
    })) << mo->vtr()->currentFrameNumber()
        << " after " << frame;
    EXPECT_TRUE(mo->vtr()->state().mode().isInModePlay());

    EXPECT_EQ(command(4), 1u);
    EXPECT_TRUE(waitForMode(VtrMode::StandbyOff));
}

// However a recording ends, its movie joins the clip list once it has closed, with its first frame left
// for the next playback of all clips; an end the operator did not ask for raises the alarm that says why.
class RecordEnd;

struct RecordEndRow
{
    const char* name;
    void (RecordEnd::*end)();
    const char* alarm; // the record-inhibited alarm's text, none when null
    bool listed = true; // the take is added to the clip list (not when its medium has gone)
    bool mediumGone = false; // the media daemon cleared MediaDirectory
};

void PrintTo(const RecordEndRow& row, std::ostream* out)
{
    *out << row.name;
}

class RecordEnd : public TransportTest, public testing::WithParamInterface<RecordEndRow>
{
public:
    void stopCommand() { EXPECT_EQ(command(4), 1u); }
    void mediumFull() { setMediaFree(5.0); }
    void mediumUnmounted() { setMediaFree(50.0, false); }
    void mediaDirectoryRemoved()
    {
        const QByteArray media = mediaDir.path().toLocal8Bit();
        mo->mediaManager()->setStatFs([media](const QByteArray& path, MediaManager::FsStats& stats) {
            stats = MediaManager::FsStats {1000, 500, {1}};
            return !path.startsWith(media);
        });
    }
    // The media daemon's answer to the card pulled from the slot.
    void mediaDirectoryCleared() { setParam(eParamID_MediaDirectory, QString()); }
    // The same, once the take has ended by itself and its movie is closed and listed.
    void mediaDirectoryClearedAfterTheClose()
    {
        const QString take = mo->currentClip();
        transportStopsByItself();
        ASSERT_TRUE(waitUntil([&] { return entryNames(mo->playListInUse()).contains(take); }));
        mediaDirectoryCleared();
    }
    // Loss of video, a dropped frame, a read failure, the camera or the timecode trigger.
    void transportStopsByItself() { mo->vtr()->standbyOff(); }
};

TEST_P(RecordEnd, AddsTheClipAndTellsWhy)
{
    const RecordEndRow& row = GetParam();
    startRecorder();
    const QString first = recordClip(400ms);

    EXPECT_EQ(command(3), 1u);
    ASSERT_TRUE(waitForParam(eParamID_TransportState, 2u));
    ASSERT_TRUE(waitUntil([&] { return mo->currentClip() != first; }));
    const QString name = mo->currentClip();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(mediaDir.filePath(name)); })) << qPrintable(name);
    waitUntil([] { return false; }, 400ms);
    alarms.clear();
    (this->*row.end)();
    ASSERT_TRUE(waitForMode(VtrMode::StandbyOff));

    if (row.listed) {
        ASSERT_TRUE(waitUntil([&] {
            return entryNames(mo->playListInUse()) == QStringList {first, name};
        })) << qPrintable(entryNames(mo->playListInUse()).join(QLatin1Char(' ')));
        EXPECT_EQ(mo->initialFrame(), mo->playListInUse().firstFrameOfEntry(1));
    }
    // A medium gone names no clip, whether the take's close came before its clear or after.
    if (row.mediumGone) {
        EXPECT_TRUE(waitUntil([&] { return getString(eParamID_ClipName) == QStringLiteral("N/A"); }))
            << qPrintable(getString(eParamID_ClipName));
    }
    const auto raised = alarmsWithId(DaxIdAlarmRecordInhibited);
    if (row.alarm) {
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].level(), DaxAlarm::Error);
        EXPECT_EQ(raised[0].msg(), QString::fromLatin1(row.alarm));
    } else {
        EXPECT_TRUE(raised.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(MainObject, RecordEnd,
    testing::Values(RecordEndRow {"StopCommand", &RecordEnd::stopCommand, nullptr},
        RecordEndRow {"MediumFull", &RecordEnd::mediumFull, "Media Full"},
        RecordEndRow {"MediumUnmounted", &RecordEnd::mediumUnmounted, "No Media"},
        RecordEndRow {"MediaDirectoryRemoved", &RecordEnd::mediaDirectoryRemoved, "No Media"},
        RecordEndRow {"MediaDirectoryCleared", &RecordEnd::mediaDirectoryCleared, "No Media", false, true},
        RecordEndRow {"MediaDirectoryClearedAfterTheClose", &RecordEnd::mediaDirectoryClearedAfterTheClose,
            nullptr, true, true},
        RecordEndRow {"TransportStopsByItself", &RecordEnd::transportStopsByItself, nullptr}),
    [](const testing::TestParamInfo<RecordEndRow>& info) { return std::string(info.param.name); });

} // namespace
