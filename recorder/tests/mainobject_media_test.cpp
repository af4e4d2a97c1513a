// The controller's media side: clip lists and navigation, stream descriptors, record inhibit, rollover
// and LUT loading.
#include "mainobjectfixture.h"

#include "configupdater.h"
#include "mainobject_p.h"
#include "vtrobject.h"

#include "daximagelut.h"
#include "daxplaylist.h"

#include "mirex/fileutils.h"
#include "mirex/media_cache.h"
#include "movietestsupport.h"

#include "msgschema/config.pb.h"
#include "paramstore/paramids.h"

#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using recordertest::LogCapture;
using recordertest::MainObjectTest;
using recordertest::waitUntil;

QStringList entryNames(const DaxPlayList& list)
{
    QStringList names;
    for (const DaxPlayListEntry& entry : list)
        names << entry.name();
    return names;
}

class ClipsTest : public MainObjectTest
{
protected:
    // Clips A (3 frames), B (5) and C (2), oldest first.
    void makeThreeClips()
    {
        makeMainObject();
        makeMovie(QStringLiteral("A.mov"), 3, 30);
        makeMovie(QStringLiteral("B.mov"), 5, 20);
        makeMovie(QStringLiteral("C.mov"), 2, 10);
        scanMedia();
    }
};

TEST_F(ClipsTest, ListsClipsInTimeOrderAndMakesTheLastOneCurrent)
{
    makeThreeClips();
    const DaxPlayList list = mo->playListInUse();
    EXPECT_EQ(entryNames(list), (QStringList {"A.mov", "B.mov", "C.mov"}));
    EXPECT_EQ(list.at(1).length(), 5);
    EXPECT_EQ(list.at(1).desc().toString(), mediaDir.filePath(QStringLiteral("B.mov")));
    EXPECT_EQ(list.firstFrameOfEntry(2), 8);
    EXPECT_EQ(mo->currentClip(), QStringLiteral("C.mov"));
    EXPECT_EQ(mo->findCurrentClipIndex(), 2);
}

TEST_F(ClipsTest, NextAndPreviousWrapAroundTheList)
{
    makeThreeClips();
    mo->gotoClipByRelativeIndex(1);
    EXPECT_EQ(mo->currentClip(), QStringLiteral("A.mov"));
    EXPECT_EQ(getUInt(eParamID_PlaylistIndex), 0u);
    mo->gotoClipByRelativeIndex(-1); // stopped: goes back rather than restarting
    EXPECT_EQ(mo->currentClip(), QStringLiteral("C.mov"));
    dispatch(eParamID_TransportCommand, 10u);
    EXPECT_EQ(mo->currentClip(), QStringLiteral("B.mov"));
    dispatch(eParamID_GotoClipName, QStringLiteral("A.mov"));
    EXPECT_EQ(mo->currentClip(), QStringLiteral("A.mov"));
}

TEST_F(ClipsTest, NavigationFailuresChangeNothing)
{
    makeMainObject();
    LogCapture log;
    mo->gotoClipByRelativeIndex(1); // no media directory: empty lists
    EXPECT_TRUE(log.waitFor(QStringLiteral("Go to relative clip index 1: List is empty")));

    makeMovie(QStringLiteral("A.mov"), 3, 30);
    makeMovie(QStringLiteral("B.mov"), 3, 20);
    scanMedia();
    mo->setCurrentClip(QStringLiteral("Elsewhere.mov"));
    mo->gotoClipByRelativeIndex(1);
    EXPECT_TRUE(log.waitFor(QStringLiteral("Failed to find current clip index")));
    mo->gotoClipByIndex(99);
    EXPECT_TRUE(log.waitFor(QStringLiteral("Go to playlist index 99 failed: Entry invalid")));
    mo->gotoClipByName(QStringLiteral("Z.mov"));
    EXPECT_TRUE(log.waitFor(QStringLiteral("Can't goto clip: 'Z.mov' not found")));
    EXPECT_EQ(mo->currentClip(), QStringLiteral("Elsewhere.mov"));
}

TEST_F(ClipsTest, RecordedClipIsAddedWithItsFirstFrame)
{
    makeThreeClips();
    makeMovie(QStringLiteral("D.mov"), 4);
    EXPECT_EQ(mo->addLastRecordedClip(QStringLiteral("D.mov")), 10);
    EXPECT_EQ(entryNames(mo->playListInUse()).size(), 4);
    EXPECT_EQ(getUInt(eParamID_PlaylistIndex), 3u);
    EXPECT_EQ(mo->addLastRecordedClip(QStringLiteral("Missing.mov")), 0);
}

// A record another program left in the shared list that cannot play is not in the playlist: the
// recorded clip's position and first frame are its place in the playlist, not in the clip list.
TEST_F(ClipsTest, RecordedClipPositionSkipsRecordsLeftOutOfThePlaylist)
{
    makeThreeClips();
    zel::media::ClipFinder finder(client->configObject(), cachePrefix);
    ASSERT_TRUE(finder.cache.UpdateClips([](zel::media::ClipList& clips) {
        zel::media::Clip& huge = *clips.insert(clips.begin(), zel::media::Clip());
        std::strcpy(huge.name, "Huge.mov");
        huge.frameCount = 0x80000000u;
        return true;
    }));
    mo->updateAllClips();
    ASSERT_EQ(entryNames(mo->playListInUse()).size(), 3);
    makeMovie(QStringLiteral("D.mov"), 4);
    EXPECT_EQ(mo->addLastRecordedClip(QStringLiteral("D.mov")), 10);
    EXPECT_EQ(getUInt(eParamID_PlaylistIndex), 3u);
}

// The recorder fills the shared clip cache itself: the clips on a medium are listed as soon as it is the
// media directory, after a media update, and a recorded clip stays listed through a reload.
TEST_F(ClipsTest, ClipsOnTheMediumAreListedWithoutAnOutsideScan)
{
    makeMainObject();
    makeMovie(QStringLiteral("A.mov"), 3, 30);
    makeMovie(QStringLiteral("B.mov"), 5, 20);
    dispatch(eParamID_MediaDirectory, mediaDir.path());
    EXPECT_EQ(entryNames(mo->playListInUse()), (QStringList {"A.mov", "B.mov"}));

    makeMovie(QStringLiteral("C.mov"), 2, 10);
    dispatch(eParamID_MediaUpdated, 1u);
    EXPECT_EQ(entryNames(mo->playListInUse()), (QStringList {"A.mov", "B.mov", "C.mov"}));

    makeMovie(QStringLiteral("D.mov"), 4);
    EXPECT_EQ(mo->addLastRecordedClip(QStringLiteral("D.mov")), 10);
    mo->updateAllClips();
    EXPECT_EQ(entryNames(mo->playListInUse()), (QStringList {"A.mov", "B.mov", "C.mov", "D.mov"}));
}

// The scan that serves the transport does not wait for a recovery: the take is listed once it is done.
TEST_F(ClipsTest, TakeLeftWithoutIndexIsListedOnceRecovered)
{
    makeMainObject();
    makeMovie(QStringLiteral("A.mov"), 3, 30);
    makeMovie(QStringLiteral("base.mov"), 4);
    ASSERT_TRUE(movtest::writeKilledTake(mediaDir.filePath(QStringLiteral("base.mov")).toStdString(),
        mediaDir.filePath(QStringLiteral("K.mov")).toStdString()));
    QFile::remove(mediaDir.filePath(QStringLiteral("base.mov")));
    LogCapture log;
    dispatch(eParamID_MediaDirectory, mediaDir.path());
    EXPECT_EQ(entryNames(mo->playListInUse()), (QStringList {"A.mov"}));
    EXPECT_TRUE(waitUntil([&] { return entryNames(mo->playListInUse()).contains(QStringLiteral("K.mov")); },
        std::chrono::seconds(20)));
    EXPECT_TRUE(log.waitFor(QStringLiteral("K.mov: recovered a movie without index: 4 pictures")));
    EXPECT_EQ(mo->playListInUse().at(1).length(), 4);
}

// The media daemon deletes clips and tells the recorder through a media update: a deleted current clip
// gives way to the one after it (the first when it was the last), and to "N/A" with none left; Play then
// names no deleted clip.
TEST_F(ClipsTest, ADeletedCurrentClipGivesWayToTheNextClip)
{
    makeThreeClips();
    mo->setCurrentClip(QStringLiteral("B.mov"));
    const auto remove = [&](const char* name) {
        ASSERT_TRUE(QFile::remove(mediaDir.filePath(QString::fromLatin1(name))));
        dispatch(eParamID_MediaUpdated, 1u);
    };
    remove("B.mov");
    EXPECT_EQ(entryNames(mo->playListInUse()), (QStringList {"A.mov", "C.mov"}));
    EXPECT_EQ(mo->currentClip(), QStringLiteral("C.mov"));
    remove("C.mov");
    EXPECT_EQ(mo->currentClip(), QStringLiteral("A.mov"));
    EXPECT_EQ(getString(eParamID_ClipName), QStringLiteral("A.mov"));
    // Another clip going leaves the current one.
    makeMovie(QStringLiteral("D.mov"), 2);
    dispatch(eParamID_MediaUpdated, 1u);
    remove("D.mov");
    EXPECT_EQ(mo->currentClip(), QStringLiteral("A.mov"));
    remove("A.mov");
    EXPECT_TRUE(mo->playListInUse().isEmpty());
    EXPECT_EQ(getString(eParamID_ClipName), QStringLiteral("N/A"));
    LogCapture log;
    QVariant desc;
    int frame = -1;
    emit mo->vtr()->requestPlaybackStreamDesc(desc, frame);
    EXPECT_FALSE(desc.isValid());
    EXPECT_TRUE(log.waitFor(QStringLiteral("Current clip is empty")));
}

// Clip records come from the shared cache, which any program writes. A clip claiming more frames than a
// stream numbers is left out; a list of day-long clips ends where the next clip would pass that range,
// and what it keeps plays.
TEST(CreatePlayList, StaysWithinWhatAStreamNumbers)
{
    constexpr unsigned kDayAt5994 = 5178816;
    std::list<zel::media::Clip> clips;
    const auto add = [&](const char* name, unsigned frames) {
        zel::media::Clip& clip = clips.emplace_back();
        std::strncpy(clip.name, name, sizeof clip.name - 1);
        clip.frameCount = frames;
    };
    add("huge.mov", 0x80000000u);
    for (int i = 0; i < 500; ++i)
        add(qPrintable(QStringLiteral("day%1.mov").arg(i)), kDayAt5994);
    LogCapture log;
    const DaxPlayList list = createPlayList(QStringLiteral("/media"), clips);
    ASSERT_EQ(list.size(), 414);
    EXPECT_EQ(list.first().name(), QStringLiteral("day0.mov"));
    EXPECT_EQ(list.length(), 414 * int(kDayAt5994));
    EXPECT_EQ(list.firstFrameOfEntry(413), 413 * int(kDayAt5994));
    EXPECT_TRUE(log.waitFor(
        QStringLiteral("Clip huge.mov claims 2147483648 frames, more than a stream can play: left out")));
    EXPECT_TRUE(log.waitFor(QStringLiteral("Playlist ends before clip day414.mov")));
}

// A record without a name or without frames makes an entry no stream can open: it is left out, so
// every entry of the list plays.
TEST(CreatePlayList, LeavesOutRecordsThatCannotPlay)
{
    std::list<zel::media::Clip> clips(3);
    std::strcpy(std::next(clips.begin())->name, "empty.mov");
    std::strcpy(clips.back().name, "a.mov");
    clips.front().frameCount = 10;
    clips.back().frameCount = 5;
    LogCapture log;
    const DaxPlayList list = createPlayList(QStringLiteral("/media"), clips);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().name(), QStringLiteral("a.mov"));
    EXPECT_TRUE(list.first().isValid());
    EXPECT_TRUE(log.waitFor(QStringLiteral("Clip '' of 10 frames cannot play: left out")));
    EXPECT_TRUE(log.waitFor(QStringLiteral("Clip 'empty.mov' of 0 frames cannot play: left out")));
}

class DescriptorTest : public MainObjectTest
{
protected:
    QVariant recordDesc(const QVariant& supplied = QVariant())
    {
        QVariant desc = supplied;
        emit mo->vtr()->requestRecordStreamDesc(desc);
        return desc;
    }
};

TEST_F(DescriptorTest, RecordNameComesFromTheNamingSchemeAndIsPublished)
{
    makeMainObject();
    dispatch(eParamID_MediaDirectory, mediaDir.path());
    setParam(eParamID_TakeNumber, 4u);
    const QVariant desc = recordDesc();
    EXPECT_EQ(desc.toString(), mediaDir.filePath(QStringLiteral("Clip1TK4.mov")));
    EXPECT_EQ(getString(eParamID_GangRecordClipName), QStringLiteral("Clip1TK4"));
    EXPECT_EQ(mo->currentClip(), QStringLiteral("Clip1TK4.mov"));
    EXPECT_EQ(getUInt(eParamID_TakeNumber), 5u);
    const auto cleared = alarmsWithId(DaxIdAlarmClipExists);
    ASSERT_FALSE(cleared.empty());
    EXPECT_EQ(cleared.back().level(), DaxAlarm::Clear);
}

TEST_F(DescriptorTest, CameraNamesAreUsedOnlyWhenSafe)
{
    makeMainObject();
    dispatch(eParamID_MediaDirectory, mediaDir.path());
    EXPECT_EQ(
        recordDesc(QStringLiteral("A001_C002")).toString(), mediaDir.filePath(QStringLiteral("A001_C002")));
    EXPECT_EQ(getString(eParamID_GangRecordClipName), QStringLiteral("A001_C002"));
    EXPECT_EQ(recordDesc(QStringLiteral("X.mov")).toString(), mediaDir.filePath(QStringLiteral("X.mov")));
    EXPECT_EQ(getString(eParamID_GangRecordClipName), QStringLiteral("X"));
    // A name that would leave the media directory falls back to the naming scheme.
    const QString fallback = recordDesc(QStringLiteral("../../etc/x")).toString();
    EXPECT_TRUE(fallback.startsWith(mediaDir.path() + QStringLiteral("/Clip1TK"))) << qPrintable(fallback);
}

// A file on the medium is never recorded over, whether it is a listed clip or not (a movie left without
// its index, a file of another unit): the scheme's next take, or the clip-exists alarm and no descriptor.
TEST_F(DescriptorTest, NamesTakenOnTheMediumAreNeverGiven)
{
    makeMainObject();
    dispatch(eParamID_MediaDirectory, mediaDir.path());
    for (const char* name : {"Clip1TK4.mov", "Clip1TK5.mov", "A001_C002"}) {
        QFile file(mediaDir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie");
    }
    setParam(eParamID_TakeNumber, 4u);
    EXPECT_EQ(recordDesc().toString(), mediaDir.filePath(QStringLiteral("Clip1TK6.mov")));
    EXPECT_EQ(getUInt(eParamID_TakeNumber), 7u);

    alarms.clear();
    EXPECT_FALSE(recordDesc(QStringLiteral("A001_C002")).isValid());
    const auto raised = alarmsWithId(DaxIdAlarmClipExists);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].level(), DaxAlarm::Error);
    EXPECT_EQ(raised[0].msg(), QStringLiteral("Clip A001_C002 already exists"));

    // A movie that appears under the chosen name before the stream opens it: the writer refuses the file
    // and the recorder raises the alarm.
    alarms.clear();
    const QString desc = recordDesc().toString();
    ASSERT_EQ(desc, mediaDir.filePath(QStringLiteral("Clip1TK7.mov")));
    QFile late(desc);
    ASSERT_TRUE(late.open(QIODevice::WriteOnly));
    emit mo->vtr()->streamIsOpen(DaxError(DaxError::Invalid), DaxStreamInfo());
    const auto late1902 = alarmsWithId(DaxIdAlarmClipExists);
    ASSERT_FALSE(late1902.empty());
    EXPECT_EQ(late1902.back().level(), DaxAlarm::Error);
    EXPECT_EQ(late1902.back().msg(), QStringLiteral("Clip Clip1TK7.mov already exists"));
    for (const char* name : {"Clip1TK4.mov", "Clip1TK5.mov", "A001_C002"}) {
        QFile file(mediaDir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("not a movie")) << name;
    }
}

// A link to nowhere takes its name as a file does (the movie writer never replaces an entry): the
// scheme moves past it, a camera name of one is refused, and one that appears under the chosen name
// before the stream opens raises the alarm.
TEST_F(DescriptorTest, ALinkToNowhereTakesItsName)
{
    makeMainObject();
    dispatch(eParamID_MediaDirectory, mediaDir.path());
    const QByteArray nowhere = mediaDir.filePath(QStringLiteral("nowhere")).toLocal8Bit();
    const auto dangle = [&](const char* name) {
        return ::symlink(
            nowhere.constData(), mediaDir.filePath(QLatin1String(name)).toLocal8Bit().constData());
    };
    ASSERT_EQ(dangle("Clip1TK4.mov"), 0);
    ASSERT_EQ(dangle("B001_C001"), 0);
    setParam(eParamID_TakeNumber, 4u);
    EXPECT_EQ(recordDesc().toString(), mediaDir.filePath(QStringLiteral("Clip1TK5.mov")));

    alarms.clear();
    EXPECT_FALSE(recordDesc(QStringLiteral("B001_C001")).isValid());
    ASSERT_EQ(alarmsWithId(DaxIdAlarmClipExists).size(), 1u);

    alarms.clear();
    const QString desc = recordDesc().toString();
    ASSERT_EQ(desc, mediaDir.filePath(QStringLiteral("Clip1TK6.mov")));
    ASSERT_EQ(dangle("Clip1TK6.mov"), 0);
    emit mo->vtr()->streamIsOpen(DaxError(EEXIST), DaxStreamInfo());
    const auto raised = alarmsWithId(DaxIdAlarmClipExists);
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised.back().msg(), QStringLiteral("Clip Clip1TK6.mov already exists"));
}

TEST_F(DescriptorTest, NoDescriptorWithoutMediaOrName)
{
    makeMainObject();
    EXPECT_FALSE(recordDesc().isValid());
    EXPECT_FALSE(recordDesc(QStringLiteral("A001_C002")).isValid());
    EXPECT_TRUE(alarmsWithId(DaxIdAlarmClipExists).empty());

    dispatch(eParamID_MediaDirectory, mediaDir.path());
    setParam(eParamID_CustomClipNameEnable, 1u);
    setParam(eParamID_CustomClipName, QStringLiteral("a/b"));
    const QString before = getString(eParamID_GangRecordClipName);
    EXPECT_FALSE(recordDesc().isValid());
    const auto raised = alarmsWithId(DaxIdAlarmClipExists);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].level(), DaxAlarm::Error);
    EXPECT_TRUE(raised[0].msg().startsWith(QStringLiteral("Clip "))) << qPrintable(raised[0].msg());
    EXPECT_EQ(getString(eParamID_GangRecordClipName), before);
}

TEST_F(DescriptorTest, PlaybackDescriptorFollowsPlayMedia)
{
    makeMainObject();
    makeMovie(QStringLiteral("A.mov"), 3, 30);
    makeMovie(QStringLiteral("B.mov"), 5, 20);
    scanMedia();
    auto playbackDesc = [&](int& frame) {
        QVariant desc;
        frame = 0;
        emit mo->vtr()->requestPlaybackStreamDesc(desc, frame);
        return desc;
    };
    int frame = 0;
    dispatch(eParamID_PlayMedia, 0u);
    mo->setCurrentClip(QStringLiteral("A.mov"));
    EXPECT_EQ(playbackDesc(frame).toString(), mediaDir.filePath(QStringLiteral("A.mov")));
    EXPECT_EQ(frame, 0);

    dispatch(eParamID_PlayMedia, 1u);
    const QVariant all = playbackDesc(frame);
    ASSERT_TRUE(all.canConvert<DaxPlayList>());
    EXPECT_EQ(entryNames(all.value<DaxPlayList>()), (QStringList {"A.mov", "B.mov"}));
    EXPECT_EQ(frame, 0);

    LogCapture log;
    dispatch(eParamID_PlayMedia, 7u);
    EXPECT_FALSE(playbackDesc(frame).isValid());
    EXPECT_EQ(frame, 0);
    EXPECT_TRUE(log.waitFor(QStringLiteral("Generate playback stream desc failed: Unhandled value 7")));
    dispatch(eParamID_PlayMedia, 0u);
    setParam(eParamID_ClipName, QStringLiteral("N/A"));
    EXPECT_FALSE(playbackDesc(frame).isValid());
    EXPECT_TRUE(log.waitFor(QStringLiteral("Generate playback stream desc failed: Current clip is empty")));
}

struct InhibitRow
{
    const char* name;
    double percentFree;
    bool mounted;
    bool readOnly;
    int reason;
};

void PrintTo(const InhibitRow& row, std::ostream* os)
{
    *os << row.name;
}

class RecordInhibit : public MainObjectTest, public testing::WithParamInterface<InhibitRow>
{
};

TEST_P(RecordInhibit, ComesFromTheActiveMedium)
{
    makeMainObject();
    dispatch(eParamID_MediaDirectory, mediaDir.path());
    readOnly = GetParam().readOnly;
    setMediaFree(GetParam().percentFree, GetParam().mounted);
    DaxId reason;
    emit mo->vtr()->requestRecordInhibit(reason);
    EXPECT_EQ(reason.value(), GetParam().reason);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(MainObject, RecordInhibit, testing::Values(
    InhibitRow{"Free11", 11.0, true, false, 0},
    InhibitRow{"Free10", 10.0, true, false, DaxIdRecordInhibitMediaFull},
    InhibitRow{"OnRootFileSystem", 50.0, false, false, DaxIdRecordInhibitNoMedia},
    InhibitRow{"ReadOnly", 50.0, true, true, DaxIdRecordInhibitMediaReadOnly},
    // Space freed on a read-only medium would not help: that is the reason shown.
    InhibitRow{"ReadOnlyAndFull", 5.0, true, true, DaxIdRecordInhibitMediaReadOnly}),
    [](const testing::TestParamInfo<InhibitRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(MainObjectTest, RecordInhibitWithoutMediaDirectoryAndTheFailureAlarmTexts)
{
    makeMainObject();
    DaxId reason;
    emit mo->vtr()->requestRecordInhibit(reason);
    EXPECT_EQ(reason.value(), int(DaxIdRecordInhibitNoMedia));

    for (const auto& [id, text] :
        {std::pair {2003, "Media Full"}, std::pair {2004, "No Media"}, std::pair {2005, "Media Read Only"},
            std::pair {2000, "No Input"}, std::pair {1234, "Record Inhibited"}}) {
        alarms.clear();
        DaxId failed(id);
        emit mo->vtr()->recordFailedToStart(failed);
        const auto raised = alarmsWithId(DaxIdAlarmRecordInhibited);
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].level(), DaxAlarm::Error);
        EXPECT_EQ(raised[0].msg(), QString::fromLatin1(text));
    }
}

class RolloverTest : public MainObjectTest
{
protected:
    // A rollover marked in progress on the media manager, from the media directory to the other drive.
    void startMarkedRollover()
    {
        makeMainObject();
        setMediaFree(50.0);
        dispatch(eParamID_MediaDirectory, mediaDir.path());
        dispatch(eParamID_RolloverPath, rolloverDir.path());
        dispatch(eParamID_RolloverEnable, 1u);
        mo->setCurrentClip(QStringLiteral("Clip001.mov"));
        ASSERT_TRUE(mo->mediaManager()->markRolloverInProgress());
        QVariant desc;
        emit mo->vtr()->requestRecordStreamDesc(desc);
        ASSERT_EQ(desc.toString(), rolloverDir.filePath(QStringLiteral("Clip001+1.mov")));
        // Not published before the media daemon confirms.
        EXPECT_EQ(mo->currentClip(), QStringLiteral("Clip001.mov"));
    }
};

TEST_F(RolloverTest, CompletesWhenCloseAndOpenHaveArrivedInEitherOrder)
{
    for (bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "close first" : "open first");
        startMarkedRollover();
        if (closeFirst)
            emit mo->vtr()->streamIsClosed();
        else
            emit mo->vtr()->streamIsOpen(DaxError(), DaxStreamInfo());
        EXPECT_TRUE(mo->mediaManager()->isRolloverInProgress());
        if (closeFirst)
            emit mo->vtr()->streamIsOpen(DaxError(), DaxStreamInfo());
        else
            emit mo->vtr()->streamIsClosed();
        EXPECT_FALSE(mo->mediaManager()->isRolloverInProgress());
        EXPECT_EQ(mo->mediaManager()->activePath(), rolloverDir.path());
        // The storage-in-use value 3 is written too, but the service's database refuses it (range 0..2).

        dispatch(eParamID_RolloverPath, QString()); // the media daemon's confirmation
        EXPECT_EQ(mo->currentClip(), QStringLiteral("Clip001+1.mov"));
        mo.reset();
    }
}

TEST_F(RolloverTest, DuplicateNoticesAreIgnoredAndAFailedOpenFailsTheRollover)
{
    startMarkedRollover();
    LogCapture log;
    emit mo->vtr()->streamIsClosed();
    emit mo->vtr()->streamIsClosed();
    EXPECT_TRUE(log.waitFor(QStringLiteral("In rollover, got close after clip 1 is already closed!")));
    EXPECT_TRUE(mo->mediaManager()->isRolloverInProgress());

    alarms.clear();
    emit mo->vtr()->streamIsOpen(DaxError(DaxError::Invalid), DaxStreamInfo());
    EXPECT_FALSE(mo->mediaManager()->isRolloverInProgress());
    EXPECT_EQ(mo->mediaManager()->activePath(), mediaDir.path());
    EXPECT_EQ(alarmsWithId(DaxIdAlarmRecordInhibited).size(), 1u);
    dispatch(eParamID_RolloverPath, QString());
    EXPECT_EQ(mo->currentClip(), QStringLiteral("Clip001.mov"));
}

TEST_F(RolloverTest, RolloverNameSkipsFilesOnTheRolloverMedium)
{
    makeMainObject();
    setMediaFree(50.0);
    dispatch(eParamID_MediaDirectory, mediaDir.path());
    dispatch(eParamID_RolloverPath, rolloverDir.path());
    dispatch(eParamID_RolloverEnable, 1u);
    mo->setCurrentClip(QStringLiteral("A+B.mov"));
    QFile planted(rolloverDir.filePath(QStringLiteral("A+B+1.mov")));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    ASSERT_TRUE(mo->mediaManager()->markRolloverInProgress());
    QVariant desc;
    emit mo->vtr()->requestRecordStreamDesc(desc);
    EXPECT_EQ(desc.toString(), rolloverDir.filePath(QStringLiteral("A+B+2.mov")));
}

TEST_F(RolloverTest, RequestsOutsideRecordChangeNothing)
{
    makeMainObject();
    setMediaFree(50.0);
    dispatch(eParamID_MediaDirectory, mediaDir.path());
    dispatch(eParamID_RolloverPath, rolloverDir.path());
    dispatch(eParamID_RolloverEnable, 1u);
    emit mo->mediaManager()->shouldRolloverNow();
    EXPECT_FALSE(mo->mediaManager()->isRolloverInProgress());
    const VtrMode before = mo->vtr()->state().mode();
    emit mo->mediaManager()->stopRecordNow();
    EXPECT_EQ(mo->vtr()->state().mode(), before);
    // Stream notices outside a rollover are ignored.
    emit mo->vtr()->streamIsClosed();
    EXPECT_EQ(mo->mediaManager()->activePath(), mediaDir.path());
}

class LutTest : public MainObjectTest
{
protected:
    // A LUT file of `rows` rows "i i 1023-i", with one broken row when asked.
    QString writeLut(const QString& name, int rows, bool broken = false)
    {
        const QString path = mediaDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QTextStream out(&file);
        for (int i = 0; i < rows; ++i) {
            if (broken && i == 10)
                out << "1 2 x\n";
            else
                out << i << ' ' << i << ' ' << (1023 - i) << '\n';
        }
        return path;
    }

    void selectLut(unsigned enable, const QString& path)
    {
        zel::config::DataFile message;
        message.set_path(path.toStdString());
        const std::string bytes = message.SerializeAsString();
        ASSERT_TRUE(client->setData(eParamID_LUTFile, QByteArray(bytes.data(), int(bytes.size()))));
        setParam(eParamID_LUTEnable, enable);
        alarms.clear();
        mo->loadLuts();
        // The file is read on a thread of its own; the result arrives through the event loop.
        ASSERT_TRUE(waitUntil([&] { return !mo->lutLoadPending(); }));
    }

    DaxAlarm lastLutAlarm() const
    {
        const auto found = alarmsWithId(DaxIdAlarmLUT);
        return found.empty() ? DaxAlarm() : found.back();
    }
};

TEST_F(LutTest, ValidFileBecomesTheInputTable)
{
    makeMainObject();
    const QString path = writeLut(QStringLiteral("good.lut"), 1024);
    selectLut(1, path);
    const DaxImageLut input = mo->vtr()->state().inputLut();
    ASSERT_EQ(input.entries(), 1024);
    EXPECT_EQ(input.filename(), path);
    // Where the values land is checked from file to board by the end-to-end LUT test.
    EXPECT_FALSE(mo->vtr()->state().outputLut().isValid());
    EXPECT_TRUE(lastLutAlarm().isValid());
    EXPECT_EQ(lastLutAlarm().level(), DaxAlarm::Clear);

    // (Enable 2, the output LUT, is refused by the service's database, whose range is 0..1.)
    selectLut(0, path);
    EXPECT_FALSE(mo->vtr()->state().inputLut().isValid());
    EXPECT_EQ(lastLutAlarm().level(), DaxAlarm::Clear);
}

TEST_F(LutTest, BrokenFilesRaiseTheAlarmAndRemoveTheTables)
{
    makeMainObject();
    selectLut(1, writeLut(QStringLiteral("good.lut"), 1024));
    ASSERT_TRUE(mo->vtr()->state().inputLut().isValid());

    selectLut(1, writeLut(QStringLiteral("short.lut"), 1023));
    EXPECT_FALSE(mo->vtr()->state().inputLut().isValid());
    EXPECT_FALSE(mo->vtr()->state().outputLut().isValid());
    EXPECT_EQ(lastLutAlarm().level(), DaxAlarm::Error);
    EXPECT_EQ(lastLutAlarm().msg(),
        QStringLiteral("Parse of LUT returned unexpected number of entries. Expected 1024, found 1023"));

    selectLut(1, writeLut(QStringLiteral("broken.lut"), 1024, true));
    EXPECT_FALSE(mo->vtr()->state().inputLut().isValid());
    EXPECT_EQ(lastLutAlarm().msg(), QStringLiteral("LUT parse error"));

    // A missing file removes the tables and leaves the alarm alone.
    selectLut(1, writeLut(QStringLiteral("good.lut"), 1024));
    selectLut(1, mediaDir.filePath(QStringLiteral("missing.lut")));
    EXPECT_FALSE(mo->vtr()->state().inputLut().isValid());
    EXPECT_FALSE(lastLutAlarm().isValid());
}

// What the configuration names may be no LUT at all: a FIFO with no writer, a device, a file far larger
// than any LUT. Each is refused with the alarm, and the main thread never waits on it.
TEST_F(LutTest, FilesThatAreNoLutAreRefusedWithoutBlocking)
{
    makeMainObject();
    const QString fifo = mediaDir.filePath(QStringLiteral("fifo.lut"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString large = mediaDir.filePath(QStringLiteral("large.lut"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(8 << 20));
    }
    struct Row
    {
        QString path;
        QString alarm;
    };
    const Row rows[] = {
        {fifo, QStringLiteral("LUT file refused: Not a regular file")},
        {QStringLiteral("/dev/zero"), QStringLiteral("LUT file refused: Not a regular file")},
        {large,
            QStringLiteral(
                "LUT file refused: File of 8388608 bytes, larger than a LUT file can be (524288)")},
    };
    for (const Row& row : rows) {
        selectLut(1, writeLut(QStringLiteral("good.lut"), 1024));
        ASSERT_TRUE(mo->vtr()->state().inputLut().isValid());
        selectLut(1, row.path);
        EXPECT_FALSE(mo->vtr()->state().inputLut().isValid()) << qPrintable(row.path);
        EXPECT_EQ(lastLutAlarm().level(), DaxAlarm::Error) << qPrintable(row.path);
        EXPECT_EQ(lastLutAlarm().msg(), row.alarm);
    }
}

// A second change while a file is being parsed is applied once that parse has finished: the last
// setting wins.
TEST_F(LutTest, ChangeDuringALoadIsAppliedAfterIt)
{
    makeMainObject();
    const QString good = writeLut(QStringLiteral("good.lut"), 1024);
    zel::config::DataFile message;
    message.set_path(good.toStdString());
    const std::string bytes = message.SerializeAsString();
    ASSERT_TRUE(client->setData(eParamID_LUTFile, QByteArray(bytes.data(), int(bytes.size()))));
    setParam(eParamID_LUTEnable, 1u);
    mo->loadLuts();
    setParam(eParamID_LUTEnable, 0u);
    mo->loadLuts();
    ASSERT_TRUE(waitUntil([&] { return !mo->lutLoadPending(); }));
    EXPECT_FALSE(mo->vtr()->state().inputLut().isValid());
}

TEST_F(LutTest, ForcedInversionIgnoresTheFileContents)
{
    makeMainObject();
    // Through Qt, whose environment lock the fake stream plug-in's worker-thread reads take too.
    qputenv("MOX_FORCE_LUT_INVERT", "1");
    selectLut(1, writeLut(QStringLiteral("short.lut"), 3));
    qunsetenv("MOX_FORCE_LUT_INVERT");
    const DaxImageLut output = mo->vtr()->state().inputLut();
    ASSERT_EQ(output.entries(), 1024);
    // Each of the three tables falls from 1023 to 0.
    for (int i = 0; i < 3 * 1024; ++i)
        ASSERT_EQ(output.constLutData()[i], 1023 - i % 1024) << i;
    EXPECT_FALSE(lastLutAlarm().isValid());
}

} // namespace
