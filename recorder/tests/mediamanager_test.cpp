/*
 * Checks how MediaManager turns file-system measurements into signals: stop recording, roll over
 * to a second path, or report a lost medium. Most tests replace the system query with a table of
 * made-up file systems, change the table between calls, and poll by hand with checkActivePath()
 * while signal spies count the results. A path counts as mounted when its file-system id differs
 * from that of the root, so giving it id 1 simulates an unmounted drive. The last two tests use
 * the machine's real mounts and the manager's own timer.
 */
#include "mediamanager.h"

#include "recordertestsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <map>
#include <memory>

namespace {

// A file system per path: blocks, free blocks and an id; "/" is the root file system.
class FakeFileSystems
{
public:
    FakeFileSystems() { add("/", 1000, 500, 1); }

    // Adding a path again replaces its entry, which is how tests fill, swap or unmount a drive
    // halfway through.
    void add(const char* path, uint64_t blocks, uint64_t freeBlocks, unsigned char id)
    {
        MediaManager::FsStats stats;
        stats.blocks = blocks;
        stats.freeBlocks = freeBlocks;
        stats.fsid[0] = id;
        _fs[QByteArray(path)] = stats;
    }
    void remove(const char* path) { _fs.erase(QByteArray(path)); }

    MediaManager::StatFs statFs()
    {
        // The function looks into the live table, so later add() and remove() calls show at the
        // next measurement. It holds a pointer to this object, which must outlive its use by the
        // manager. An unknown path is a failed measurement.
        return [this](const QByteArray& path, MediaManager::FsStats& stats) {
            const auto it = _fs.find(path);
            if (it == _fs.end())
                return false;
            stats = it->second;
            return true;
        };
    }

private:
    std::map<QByteArray, MediaManager::FsStats> _fs;
};

class MediaManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager.setStatFs(fs.statFs());
        fs.add("/media/A", 1000, 500, 2);
        fs.add("/media/B", 1000, 500, 3);
    }

    // Measured when set, so the next poll checks the thresholds.
    void activate(const char* path) { manager.setActivePath(QString::fromLatin1(path)); }

    // Declaration order matters: the manager holds a function that points into fs, and the spies
    // take the manager's address, so each is built after what it needs and destroyed before it.
    FakeFileSystems fs;
    MediaManager manager;
    QSignalSpy stopSpy {&manager, &MediaManager::stopRecordNow};
    QSignalSpy rolloverSpy {&manager, &MediaManager::shouldRolloverNow};
};

// One drive situation and the signals that a single poll must give.
struct PollRow
{
    const char* name;
    bool rolloverEnabled;
    uint64_t activeFree; // of 1000 blocks
    uint64_t rolloverFree; // of 1000 blocks
    bool rolloverMounted;
    int stops; // per poll
    int rollovers; // per poll
};

class MediaManagerPoll : public MediaManagerTest, public testing::WithParamInterface<PollRow>
{
};

TEST_P(MediaManagerPoll, Thresholds)
{
    const PollRow& row = GetParam();
    fs.add("/media/A", 1000, row.activeFree, 2);
    // Id 1 is the root's, so the rollover drive looks unmounted however much room it has.
    fs.add("/media/B", 1000, row.rolloverFree, row.rolloverMounted ? 3 : 1);
    manager.setRolloverEnabled(row.rolloverEnabled);
    manager.setRolloverPath(QStringLiteral("/media/B"));
    activate("/media/A");
    // The signals repeat for as long as the condition lasts: with one stop per poll the count
    // reads 1, 2, 3.
    for (int poll = 1; poll <= 3; ++poll) {
        manager.checkActivePath();
        EXPECT_EQ(stopSpy.count(), row.stops * poll);
        EXPECT_EQ(rolloverSpy.count(), row.rollovers * poll);
    }
}

// The percentage is rounded before it is compared: 106 blocks are 10.6, taken as 11, and do not
// stop; 104 are 10.4, taken as 10, and do. With rollover enabled, 9 percent asks for a rollover if
// the other drive has 16 percent free, but gives no signal at 15. At 8 percent recording stops
// even though the other drive has room.
INSTANTIATE_TEST_SUITE_P(Rows, MediaManagerPoll,
    testing::Values(PollRow {"disabledTenPercent", false, 100, 500, true, 1, 0},
        PollRow {"disabledElevenPercent", false, 110, 500, true, 0, 0},
        PollRow {"disabledRoundsUpToEleven", false, 106, 500, true, 0, 0},
        PollRow {"disabledRoundsDownToTen", false, 104, 500, true, 1, 0},
        PollRow {"enabledNinePercentRoom", true, 90, 160, true, 0, 1},
        PollRow {"enabledRolloverNearlyFull", true, 90, 150, true, 0, 0},
        PollRow {"enabledRolloverNotMounted", true, 90, 500, false, 0, 0},
        PollRow {"enabledEightPercent", true, 80, 500, true, 1, 0},
        PollRow {"enabledElevenPercent", true, 110, 500, true, 0, 0}),
    [](const testing::TestParamInfo<PollRow>& info) { return std::string(info.param.name); });

// The order of the steps shows which code wins when several reasons hold, so each step changes one
// condition only.
TEST_F(MediaManagerTest, RolloverInhibitCodes)
{
    EXPECT_EQ(manager.getRolloverInhibit(), 3); // empty path: the measurement fails first
    manager.setRolloverPath(QStringLiteral("/media/B"));
    // The path can now be measured, so the next reason shows: rollover is still disabled.
    EXPECT_EQ(manager.getRolloverInhibit(), 1);
    manager.setRolloverEnabled(true);
    EXPECT_EQ(manager.getRolloverInhibit(), 0);
    // 15 percent free is too little to roll over to, matching the poll rows above.
    fs.add("/media/B", 1000, 150, 3);
    EXPECT_EQ(manager.getRolloverInhibit(), 6);
    fs.add("/media/B", 1000, 500, 1);
    EXPECT_EQ(manager.getRolloverInhibit(), 5);
    fs.remove("/media/B");
    EXPECT_EQ(manager.getRolloverInhibit(), 3);
    fs.add("/media/B", 0, 0, 3); // no blocks: a failed measurement, not a division by zero
    EXPECT_EQ(manager.getRolloverInhibit(), 3);
    fs.add("/media/B", 1000, 500, 3);

    manager.setActivePath(QStringLiteral("/media/A"));
    // Marking succeeds only while nothing inhibits the rollover, so the drive was given its room
    // back first.
    ASSERT_TRUE(manager.markRolloverInProgress());
    EXPECT_EQ(manager.getRolloverInhibit(), 2);

    MediaManager::PathInfo info;
    // Measured before completion, because completing empties the rollover path. Handing this
    // result in skips the measurement that would otherwise fail first with 3, and so reaches code
    // 4.
    ASSERT_TRUE(manager.getPathInfo(QStringLiteral("/media/B"), info));
    manager.markRolloverComplete(true);
    EXPECT_EQ(manager.getRolloverInhibit(info), 4); // the rollover path was emptied
}

TEST_F(MediaManagerTest, NewActivePathIsCheckedFromTheNextPoll)
{
    // 50 of 1000 blocks is 5 percent, below the stop threshold with rollover disabled.
    fs.add("/media/A", 1000, 50, 2);
    manager.setActivePath(QStringLiteral("/media/A")); // measured here
    manager.checkActivePath();
    EXPECT_EQ(stopSpy.count(), 1);

    // A path whose first measurement failed: the first good poll only stores.
    recordertest::LogCapture log;
    manager.setActivePath(QStringLiteral("/media/C"));
    EXPECT_TRUE(log.waitFor(QStringLiteral("getPathInfo failed for /media/C")));
    // This poll fails as well, so there is still no stored measurement when the path appears.
    manager.checkActivePath();
    fs.add("/media/C", 1000, 50, 4);
    // The first good measurement is stored without a threshold check, so the count stays at 1
    // although the drive is nearly full; the following poll raises it to 2.
    manager.checkActivePath();
    EXPECT_EQ(stopSpy.count(), 1);
    manager.checkActivePath();
    EXPECT_EQ(stopSpy.count(), 2);
}

// A medium that goes from under the active path: the directory removed (no measurement) is reported on
// every poll until it is back; another file system under the path (the drive unmounted) once, after which
// that file system is the one watched. A path never measured is no lost medium.
TEST_F(MediaManagerTest, LostMediumIsReported)
{
    QSignalSpy lost(&manager, &MediaManager::mediumLost);
    manager.setActivePath(QStringLiteral("/media/C"));
    manager.checkActivePath();
    EXPECT_EQ(lost.count(), 0);

    activate("/media/A");
    manager.checkActivePath();
    EXPECT_EQ(lost.count(), 0);
    fs.remove("/media/A");
    manager.checkActivePath();
    manager.checkActivePath();
    EXPECT_EQ(lost.count(), 2);
    // The same id comes back, so it is the same medium and nothing more is reported.
    fs.add("/media/A", 1000, 500, 2);
    manager.checkActivePath();
    EXPECT_EQ(lost.count(), 2);

    // Id 1 in place of 2: the directory is still there but now lies on the root file system. The
    // first poll reports it, bringing the count to 3, and the second finds the id it already
    // knows.
    fs.add("/media/A", 1000, 500, 1);
    manager.checkActivePath();
    manager.checkActivePath();
    EXPECT_EQ(lost.count(), 3);
    // Each measurement showed half the blocks free, so a lost medium does not also count as a full
    // one.
    EXPECT_EQ(stopSpy.count(), 0);
}

TEST_F(MediaManagerTest, RolloverLifeCycle)
{
    QSignalSpy started(&manager, &MediaManager::rolloverStarted);
    QSignalSpy completed(&manager, &MediaManager::rolloverCompleted);
    QSignalSpy byDaemon(&manager, &MediaManager::rolloverCompletedByMediaDaemon);
    QSignalSpy inUse(&manager, &MediaManager::storageInUse);
    recordertest::LogCapture log;

    manager.setActivePath(QStringLiteral("/media/A"));
    manager.setRolloverPath(QStringLiteral("/media/B"));
    EXPECT_FALSE(manager.markRolloverInProgress()); // disabled
    // The number in brackets is the getRolloverInhibit() code, here 1 for disabled.
    EXPECT_TRUE(log.waitFor(QStringLiteral("Can't mark rollover in progress, rollover is inhibited (1)")));
    manager.setRolloverEnabled(true);
    manager.setStorageInUse(true);
    ASSERT_EQ(inUse.count(), 1);

    ASSERT_TRUE(manager.markRolloverInProgress());
    EXPECT_TRUE(manager.isRolloverInProgress());
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started[0][0].toString(), QStringLiteral("/media/A"));
    // The storage stays marked in use until the rollover completes; the same call is accepted
    // further down.
    manager.setStorageInUse(false); // ignored during the rollover
    EXPECT_EQ(inUse.count(), 1);
    EXPECT_TRUE(log.waitFor(QStringLiteral("Rollover in progress, ignoring setStorageInUse(false)")));

    // Clearing the rollover path counts as the daemon's completion only outside a rollover. The
    // path is set again so that there is a target to complete to.
    manager.setRolloverPath(QString()); // still in progress: not the media daemon's completion
    manager.setRolloverPath(QStringLiteral("/media/B"));
    EXPECT_EQ(byDaemon.count(), 0);

    manager.markRolloverComplete(true);
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed[0][0].toBool(), true);
    EXPECT_EQ(completed[0][1].toString(), QStringLiteral("/media/A"));
    EXPECT_EQ(completed[0][2].toString(), QStringLiteral("/media/B"));
    // On success the rollover path becomes the active one and leaves its own place empty. The
    // signal still carried both paths as they were before the move.
    EXPECT_EQ(manager.activePath(), QStringLiteral("/media/B"));
    EXPECT_EQ(manager.rolloverPath(), QString());
    EXPECT_TRUE(log.waitFor(QStringLiteral("Rollover from /media/A to /media/B has completed.")));

    manager.setStorageInUse(false);
    EXPECT_EQ(inUse.count(), 2);

    // Each clearing call counts, even though the path is already empty.
    manager.setRolloverPath(QString());
    manager.setRolloverPath(QString());
    EXPECT_EQ(byDaemon.count(), 2);

    // Without a rollover in progress the call only logs; the completed count stays at 1.
    manager.markRolloverComplete(false);
    EXPECT_TRUE(
        log.waitFor(QStringLiteral("Can't mark rollover complete, since no rollover is in progress")));
    EXPECT_EQ(completed.count(), 1);
}

// A failure is still announced through rolloverCompleted, with false as its first argument, but
// neither path moves.
TEST_F(MediaManagerTest, FailedRolloverKeepsThePaths)
{
    QSignalSpy completed(&manager, &MediaManager::rolloverCompleted);
    manager.setRolloverEnabled(true);
    manager.setActivePath(QStringLiteral("/media/A"));
    manager.setRolloverPath(QStringLiteral("/media/B"));
    ASSERT_TRUE(manager.markRolloverInProgress());
    manager.markRolloverComplete(false);
    ASSERT_EQ(completed.count(), 1);
    EXPECT_FALSE(completed[0][0].toBool());
    EXPECT_EQ(manager.activePath(), QStringLiteral("/media/A"));
    EXPECT_EQ(manager.rolloverPath(), QStringLiteral("/media/B"));
}

// The real file-system query on this machine's mount points.
TEST(MediaManagerMounts, RealMountPoints)
{
    MediaManager manager;
    MediaManager::PathInfo info;
    ASSERT_TRUE(manager.getPathInfo(QStringLiteral("/"), info));
    // The root is compared with its own id, so it never counts as mounted.
    EXPECT_FALSE(info.mounted);
    EXPECT_GE(info.percentFree, 0.0);
    EXPECT_LE(info.percentFree, 100.0);
    EXPECT_FALSE(manager.getPathInfo(QStringLiteral("/proc"), info)) << "a file system without blocks";
    EXPECT_FALSE(manager.getPathInfo(QStringLiteral("/no/such/path"), info));
    EXPECT_FALSE(manager.getPathInfo(QString(), info));

    // Some mount point with blocks of its own (such as /dev/shm) counts as mounted.
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    ASSERT_TRUE(mounts.open(QIODevice::ReadOnly));
    bool found = false;
    MediaManager::FsStats root;
    ASSERT_TRUE(MediaManager::systemStatFs("/", root));
    // The mount point is the second field of a line. The empty piece after the last newline has
    // too few fields and is skipped.
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2)
            continue;
        MediaManager::FsStats stats;
        // Passes over mounts that cannot be queried, have no blocks or share the root's id, as
        // none of these would count as mounted. The first one left is enough.
        if (!MediaManager::systemStatFs(fields[1], stats) || stats.blocks == 0 || stats.fsid == root.fsid)
            continue;
        ASSERT_TRUE(manager.getPathInfo(QString::fromLocal8Bit(fields[1]), info)) << fields[1].constData();
        EXPECT_TRUE(info.mounted) << fields[1].constData();
        found = true;
        break;
    }
    // The machine running the test must have at least one such mount.
    EXPECT_TRUE(found);
}

TEST(MediaManagerTimer, PollsEvery500ms)
{
    FakeFileSystems fs;
    fs.add("/media/A", 1000, 50, 2);
    MediaManager manager;
    manager.setStatFs(fs.statFs());
    QSignalSpy stop(&manager, &MediaManager::stopRecordNow);
    manager.setActivePath(QStringLiteral("/media/A"));
    // Nothing here calls checkActivePath(), so both signals must come from the manager's own
    // timer. Setting the path already measured it, so the first tick can signal; waiting for a
    // second shows that the timer repeats.
    EXPECT_TRUE(recordertest::waitUntil([&] { return stop.count() >= 2; }));
}

} // namespace
