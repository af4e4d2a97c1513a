// Playlists, indexes and the playlist engine over clip engines made by a test factory.
#include "dax.h"
#include "daxplaylist.h"
#include "daxplaylistengine.h"
#include "daxstreamfactory.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <climits>
#include <memory>

namespace {

// Clips the test factory knows: descriptor "clip:<name>"; a clip named "bad..." fails to open.
QStringList events;

class ClipEngine : public DaxStreamEngine
{
public:
    using DaxStreamEngine::DaxStreamEngine;
    // Logged apart from close(), so a test can tell an engine that was closed and then deleted
    // from one deleted straight after a failed open.
    ~ClipEngine() override { events << "delete " + _name; }

    DaxError open(const QVariant& desc, int mode, DaxStreamInfo& info) override
    {
        // Drops the five characters of "clip:", so "clip:a" becomes "a". The name is stored before
        // the failure check because the open and delete events of a failing clip carry it too.
        _name = desc.toString().mid(5);
        events << QStringLiteral("open %1 mode %2").arg(_name).arg(mode);
        if (_name.startsWith("bad"))
            return DaxError(5);
        info.setReelName("REEL-" + _name);
        info.setOffset(0);
        // No engine test has a playlist of 1000 frames, so a reported length of 25 can't have come
        // from the clip.
        info.setLength(1000);
        return DaxError();
    }
    void close() override { events << "close " + _name; }
    DaxError read(int frame, DaxFrame& out) override
    {
        // The number counts within the clip, not the playlist, so only an entry longer than 13
        // frames can reach this error.
        if (frame == 13)
            return DaxError(61); // an engine error travels unchanged, without playlist metadata
        // Marks the frame with its clip and the frame number the clip was asked for. With entries
        // of 10, 0 and 5 frames, playlist frame 14 must carry "c/4".
        out.meta().insert(DaxId(DaxIdUserId), QStringLiteral("%1/%2").arg(_name).arg(frame));
        return DaxError();
    }

private:
    QString _name;
};

class ClipFactory : public DaxStreamFactory
{
public:
    DaxStreamEngine* create(const DaxId&, QObject* parent) override { return new ClipEngine(parent); }
    // The same id that descHint() gives for a "clip:" descriptor; the two have to change together.
    bool canProvide(const DaxId& type) const override { return type.value() == DaxIdUserId + 40; }
    DaxId descHint(const QVariant& desc) const override
    {
        // Other descriptors get a default id, which the "a.unknown" case depends on to have no
        // engine for its entry.
        return desc.toString().startsWith("clip:") ? DaxId(DaxIdUserId + 40) : DaxId();
    }
};

DaxPlayListEntry entry(const QString& name, int length, const QVariant& desc = {})
{
    DaxPlayListEntry e;
    e.setName(name);
    // The descriptor follows the name unless one is given. An empty name still yields the valid
    // descriptor "clip:", so entry("", 1) is invalid because of its name alone.
    e.setDesc(desc.isValid() ? desc : QVariant("clip:" + name));
    e.setLength(length);
    return e;
}

DaxPlayList playlist(std::initializer_list<DaxPlayListEntry> entries)
{
    DaxPlayList list;
    for (const DaxPlayListEntry& e : entries)
        list.append(e);
    return list;
}

class PlayListEngineTest : public testing::Test
{
protected:
    // Googletest runs this pair once for each suite built on the fixture, PlayListOpenFails
    // included, so the factory is installed only while such a suite runs.
    static void SetUpTestSuite() { Dax::installStreamFactory(&factory); }
    static void TearDownTestSuite() { Dax::removeStreamFactory(&factory); }
    // The event list is shared by all tests, and an engine destroyed at the end of a test body
    // still logs after that test's last check.
    void SetUp() override { events.clear(); }

    static DaxError openList(DaxPlayListEngine& engine, const DaxPlayList& list, DaxStreamInfo& info)
    {
        return engine.open(QVariant::fromValue(list), DaxStreamEngine::Read, info);
    }

    static inline ClipFactory factory;
};

} // namespace

struct IndexRow
{
    const char* name;
    int frame;
    int entryIndex;
    int offset;
    bool valid;
};

class PlayListIndexTable : public testing::TestWithParam<IndexRow>
{
};

// Entries of 10, 0 and 5 frames: the empty one is passed over.
TEST_P(PlayListIndexTable, IndexOfFrameNumber)
{
    const IndexRow& row = GetParam();
    const DaxPlayList list = playlist({entry("a", 10), entry("empty", 0), entry("c", 5)});
    const DaxPlayListIndex index = list.indexOfFrameNumber(row.frame);
    EXPECT_EQ(index.isValid(), row.valid);
    EXPECT_EQ(index.entryIndex(), row.entryIndex);
    EXPECT_EQ(index.offset(), row.offset);
    // Tests the entry index rather than validity: frame -1 gives entry 0 with offset -1, which is
    // invalid but still names its entry and playlist. Past the end there is no entry to compare.
    if (row.entryIndex >= 0) {
        EXPECT_EQ(index.entry(), list.at(row.entryIndex));
        EXPECT_EQ(index.playlist(), list);
    }
}

// Frames 0 to 9 belong to entry 0. Frame 10 skips the empty entry 1 and lands on entry 2 at offset
// 0, frame 14 is offset 4 there, and 15, the total length, is the first frame out of range.
INSTANTIATE_TEST_SUITE_P(Frames, PlayListIndexTable,
    testing::Values(IndexRow {"first", 0, 0, 0, true}, IndexRow {"lastOfFirst", 9, 0, 9, true},
        IndexRow {"acrossEmpty", 10, 2, 0, true}, IndexRow {"last", 14, 2, 4, true},
        IndexRow {"pastEnd", 15, -1, -1, false}, IndexRow {"negative", -1, 0, -1, false}),
    [](const testing::TestParamInfo<IndexRow>& info) { return std::string(info.param.name); });

TEST(PlayList, LengthAndFirstFrames)
{
    const DaxPlayList list = playlist({entry("a", 10), entry("empty", 0), entry("c", 5)});
    EXPECT_EQ(list.length(), 15);
    EXPECT_EQ(DaxPlayList().length(), 0);
    EXPECT_EQ(list.firstFrameOfEntry(0), 0);
    EXPECT_EQ(list.firstFrameOfEntry(1), 10);
    // The empty entry adds nothing to the sum, so it and the entry after it both start at 10.
    EXPECT_EQ(list.firstFrameOfEntry(2), 10);
    EXPECT_EQ(list.firstFrameOfEntry(3), -1);
    EXPECT_EQ(list.firstFrameOfEntry(-1), -1);
    // An index into an empty playlist is never valid.
    EXPECT_FALSE(DaxPlayListIndex(DaxPlayList(), entry("a", 10), 0, 0).isValid());
    EXPECT_FALSE(DaxPlayListIndex().isValid());
}

namespace {

// 24 hours at 59.94 frames per second.
constexpr int kDayAt5994 = 5178816;

DaxPlayList dayLongClips(int count)
{
    DaxPlayList list;
    for (int i = 0; i < count; ++i)
        list.append(entry(QStringLiteral("day%1").arg(i), kDayAt5994));
    return list;
}

} // namespace

// 500 day-long clips are 2.59 billion frames: every sum is exact, and frames beyond what a stream
// numbers are refused, not wrapped.
TEST(PlayList, DayLongClipsPastTwoToThe31)
{
    const DaxPlayList list = dayLongClips(500);
    // One factor is widened first because the product, 2589408000, doesn't fit an int. length()
    // returns an int and answers -1 for such a list.
    EXPECT_EQ(list.totalLength(), qint64(500) * kDayAt5994);
    EXPECT_EQ(list.length(), -1);
    // Entry 414 starts at 2144029824, just below INT_MAX (2147483647). Entry 415 would start at
    // 2149208640, so it and all later entries give -1.
    EXPECT_EQ(list.firstFrameOfEntry(414), 414 * kDayAt5994);
    EXPECT_EQ(list.firstFrameOfEntry(415), -1);
    EXPECT_EQ(list.firstFrameOfEntry(499), -1);
    // The highest frame number an int can hold still resolves: it falls in entry 414 at offset
    // 3453823.
    const DaxPlayListIndex last = list.indexOfFrameNumber(INT_MAX);
    EXPECT_TRUE(last.isValid());
    EXPECT_EQ(last.entryIndex(), INT_MAX / kDayAt5994);
    EXPECT_EQ(last.offset(), INT_MAX % kDayAt5994);
    // Entries of negative length (a clip record from another program) count as empty.
    const DaxPlayList odd = playlist({entry("a", -5), entry("b", INT_MAX), entry("c", 3)});
    // The -5 counts as 0, so the total is INT_MAX + 3 and entry 1 starts at frame 0. That entry
    // then covers frames 0 to INT_MAX - 1, whose last one is looked up below.
    EXPECT_EQ(odd.totalLength(), qint64(INT_MAX) + 3);
    EXPECT_EQ(odd.firstFrameOfEntry(1), 0);
    EXPECT_EQ(odd.indexOfFrameNumber(INT_MAX - 1).entryIndex(), 1);
    EXPECT_FALSE(odd.indexOfFrameNumber(-1).isValid());
}

TEST(PlayList, EntryValidityAndEquality)
{
    EXPECT_TRUE(entry("a", 1).isValid());
    EXPECT_FALSE(entry("a", 0).isValid());
    EXPECT_FALSE(entry("", 1).isValid());
    DaxPlayListEntry noDesc = entry("a", 1);
    noDesc.setDesc(QVariant());
    EXPECT_FALSE(noDesc.isValid());
    EXPECT_FALSE(DaxPlayListEntry().isValid());

    EXPECT_EQ(entry("a", 5), entry("a", 5));
    EXPECT_NE(entry("a", 5), entry("b", 5));
    EXPECT_NE(entry("a", 5), entry("a", 6));
    // Same name and length with another descriptor: each of the three fields alone is enough to
    // make entries differ.
    EXPECT_NE(entry("a", 5), entry("a", 5, "clip:other"));
    // A changed copy detaches and leaves the original alone.
    DaxPlayListEntry original = entry("a", 5);
    DaxPlayListEntry copy = original;
    copy.setLength(7);
    EXPECT_EQ(original.length(), 5);
}

// Playlists are stream descriptors: equal lists in variants compare equal, entry by entry.
TEST(PlayList, EqualAsDescriptors)
{
    const DaxPlayList list = playlist({entry("a", 10), entry("c", 5)});
    EXPECT_EQ(QVariant::fromValue(list), QVariant::fromValue(playlist({entry("a", 10), entry("c", 5)})));
    EXPECT_NE(QVariant::fromValue(list), QVariant::fromValue(playlist({entry("a", 10), entry("c", 4)})));
    // The same entries in another order make a different descriptor.
    EXPECT_NE(QVariant::fromValue(list), QVariant::fromValue(playlist({entry("c", 5), entry("a", 10)})));
}

TEST(PlayList, DescriptorGetsThePlaylistEngineWithoutFactories)
{
    QObject parent;
    DaxStreamEngine* engine
        = daxStreamEngineCreateForDesc(QVariant::fromValue(playlist({entry("a", 1)})), &parent);
    // The cast gives null for any other engine type as well as for a null result, so this checks
    // both. The parent then owns the engine and deletes it.
    ASSERT_NE(qobject_cast<DaxPlayListEngine*>(engine), nullptr);
    EXPECT_EQ(engine->parent(), &parent);
}

TEST_F(PlayListEngineTest, OpenReportsFirstEntryWithPlaylistLength)
{
    DaxPlayListEngine engine;
    DaxStreamInfo info;
    ASSERT_EQ(
        openList(engine, playlist({entry("a", 20), entry("empty", 0), entry("c", 5)}), info), DaxError());
    EXPECT_EQ(info.reelName(), "REEL-a");
    EXPECT_EQ(info.length(), 25);
    // Opening the playlist opens its first entry alone; c has to wait for a read that falls in it.
    EXPECT_EQ(events, QStringList {"open a mode 1"});
    // An engine error travels unchanged, without playlist metadata.
    DaxFrame failed;
    // Entry a has 20 frames here, so playlist frame 13 is also the clip's frame 13, the one that
    // fails.
    EXPECT_EQ(engine.read(13, failed), DaxError(61));
    EXPECT_FALSE(failed.meta().contains(DaxIdPlayListIndex));
    EXPECT_EQ(engine.write(0, DaxFrame()), DaxError(DaxError::NotSupported));
    EXPECT_EQ(engine.flush(), DaxError());
}

struct OpenFailRow
{
    const char* name;
    int mode;
    DaxPlayList list;
    QStringList events;
};

class PlayListOpenFails : public PlayListEngineTest, public testing::WithParamInterface<OpenFailRow>
{
};

TEST_P(PlayListOpenFails, With22)
{
    const OpenFailRow& row = GetParam();
    {
        // The engine lives in an inner scope so that its destructor has run, and logged whatever
        // it would, before the events are compared.
        DaxPlayListEngine engine;
        DaxStreamInfo info;
        EXPECT_EQ(engine.open(QVariant::fromValue(row.list), row.mode, info), DaxError(DaxError::Invalid));
        DaxFrame frame;
        EXPECT_EQ(engine.read(0, frame), DaxError(DaxError::Invalid));
    }
    // A failed entry open deletes its engine without closing it.
    EXPECT_EQ(events, row.events);
}

// An empty event list means the open was refused before any clip engine was opened. The last row
// totals 415 * 5178816 = 2149208640 frames, just past INT_MAX, while 414 such clips would still
// fit.
INSTANTIATE_TEST_SUITE_P(Cases, PlayListOpenFails,
    testing::Values(OpenFailRow {"writeMode", 2, playlist({entry("a", 10)}), {}},
        OpenFailRow {"empty", 1, DaxPlayList(), {}},
        OpenFailRow {"onlyEmptyEntries", 1, playlist({entry("a", 0), entry("b", 0)}), {}},
        OpenFailRow {"firstEntryInvalid", 1, playlist({entry("", 3), entry("b", 2)}), {}},
        OpenFailRow {"noEngineForEntry", 1, playlist({entry("a", 3, "a.unknown")}), {}},
        OpenFailRow {"entryOpenFails", 1, playlist({entry("bad", 3)}), {"open bad mode 1", "delete bad"}},
        OpenFailRow {"longerThanAStream", 1, dayLongClips(415), {}}),
    [](const testing::TestParamInfo<OpenFailRow>& info) { return std::string(info.param.name); });

TEST_F(PlayListEngineTest, ReadsAcrossSeamsWithPlaylistIndex)
{
    const DaxPlayList list = playlist({entry("a", 10), entry("empty", 0), entry("c", 5)});
    DaxPlayListEngine engine;
    DaxStreamInfo info;
    ASSERT_EQ(openList(engine, list, info), DaxError());
    for (int n = 0; n < 15; ++n) {
        SCOPED_TRACE(n);
        DaxFrame frame;
        ASSERT_EQ(engine.read(n, frame), DaxError());
        const QString clip = n < 10 ? "a" : "c";
        const int inside = n < 10 ? n : n - 10;
        EXPECT_EQ(
            frame.meta().valueFor(DaxIdUserId).toString(), QStringLiteral("%1/%2").arg(clip).arg(inside));
        const auto index = frame.meta().valueFor(DaxIdPlayListIndex).value<DaxPlayListIndex>();
        EXPECT_EQ(index.entryIndex(), n < 10 ? 0 : 2);
        EXPECT_EQ(index.offset(), inside);
        EXPECT_EQ(index.entry().name(), clip);
    }
    // Past the end: 22 with the last entry still open.
    DaxFrame frame;
    EXPECT_EQ(engine.read(15, frame), DaxError(DaxError::Invalid));
    // The old entry is closed and deleted before the next one is opened, so two clips are never
    // open together. The empty entry causes no event.
    EXPECT_EQ(events, (QStringList {"open a mode 1", "close a", "delete a", "open c mode 1"}));
    // Back into the first entry.
    ASSERT_EQ(engine.read(3, frame), DaxError());
    engine.close();
    // Skips the four events checked above. Going back to a opens it afresh, since its first engine
    // was deleted at the seam.
    EXPECT_EQ(events.mid(4), (QStringList {"close c", "delete c", "open a mode 1", "close a", "delete a"}));
}

TEST_F(PlayListEngineTest, SameClipTwiceInARowIsNotReopened)
{
    DaxPlayListEngine engine;
    DaxStreamInfo info;
    ASSERT_EQ(openList(engine, playlist({entry("a", 3), entry("a", 3), entry("b", 2)}), info), DaxError());
    for (int n = 0; n < 8; ++n) {
        DaxFrame frame;
        ASSERT_EQ(engine.read(n, frame), DaxError()) << n;
    }
    // The first two entries are equal in name, descriptor and length, so frames 0 to 5 come from
    // one open. The engine is still alive here, which is why b has no close yet.
    EXPECT_EQ(events, (QStringList {"open a mode 1", "close a", "delete a", "open b mode 1"}));
}

// A failed switch leaves no entry engine: reads of that entry fail without a new attempt, and
// the next entry is tried on its first read. The destructor closes what is open.
TEST_F(PlayListEngineTest, FailedEntrySwitch)
{
    {
        DaxPlayListEngine engine;
        DaxStreamInfo info;
        ASSERT_EQ(
            openList(engine, playlist({entry("a", 2), entry("bad", 2), entry("c", 2)}), info), DaxError());
        DaxFrame frame;
        // Frames 2 and 3 belong to the bad entry. The caller gets Invalid and not the clip's own
        // error 5, unlike a failed read, whose error is passed on.
        EXPECT_EQ(engine.read(2, frame), DaxError(DaxError::Invalid));
        EXPECT_EQ(engine.read(3, frame), DaxError(DaxError::Invalid));
        EXPECT_EQ(engine.read(4, frame), DaxError());
    }
    // A single "open bad" for two reads shows there was no second attempt. The bad engine is
    // deleted without a close, while c is closed first by the destructor at the end of the scope.
    EXPECT_EQ(events,
        (QStringList {"open a mode 1", "close a", "delete a", "open bad mode 1", "delete bad",
            "open c mode 1", "close c", "delete c"}));
}
