// The stream cache over a real stream and worker, with an engine that records what it is asked.
// Completions reach the cache only while the test runs the event loop, so the requests issued
// follow from the completion order alone.
#include "dax.h"
#include "daxstream.h"
#include "daxstreamcache.h"
#include "daxstreamengine.h"
#include "daxstreamfactory.h"
#include "eventloop.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QSet>

#include <functional>

namespace {

// The one type RecordingFactory accepts. It differs from plain DaxIdUserId, which the tests use as
// a metadata key for frame numbers.
constexpr int recordingType = DaxIdUserId + 41;
constexpr int failCode = 5;

// What the recording engine is set to and what it saw; shared with the worker thread.
struct EngineScript
{
    QMutex mutex;
    int offset = 100;
    int length = 1000;
    QSet<int> failing;
    QList<int> requests;
    // Of every write: the number the frame was handed in with.
    QList<int> payloads;

    // SetUp calls this for every test, since the script is one global object and would otherwise
    // carry requests over from the test before. Call it before opening the stream, because the
    // engine copies offset and length only in its open.
    void reset(int newOffset, int newLength, QSet<int> newFailing = {})
    {
        QMutexLocker lock(&mutex);
        offset = newOffset;
        length = newLength;
        failing = std::move(newFailing);
        requests.clear();
        payloads.clear();
    }
    QList<int> seen()
    {
        QMutexLocker lock(&mutex);
        return requests;
    }
};

// Global because the engines are created through the factory, so a test holds no pointer to the
// one serving its stream.
EngineScript script;

class RecordingEngine : public DaxStreamEngine
{
public:
    using DaxStreamEngine::DaxStreamEngine;

    // Offset and length are handed over only for reading. A stream opened for writing ignores
    // them, which is why the write tests expect numbering from 0.
    DaxError open(const QVariant&, int mode, DaxStreamInfo& info) override
    {
        QMutexLocker lock(&script.mutex);
        if (mode == Read) {
            info.setOffset(script.offset);
            info.setLength(script.length);
        }
        return DaxError();
    }
    // The frame is filled in even when the read is set to fail. The engine does not set
    // DaxIdFrameNumber, the key the tests check, so that number is put on the frame after it
    // leaves here.
    DaxError read(int frame, DaxFrame& out) override
    {
        out.meta().insert(DaxId(DaxIdUserId), frame);
        return note(frame);
    }
    DaxError write(int frame, const DaxFrame& in) override
    {
        {
            // The inner block releases the mutex before note() takes it again. QMutex is not
            // recursive by default, so holding it across that call would deadlock the worker.
            QMutexLocker lock(&script.mutex);
            script.payloads.append(in.meta().valueFor(DaxIdUserId).toInt());
        }
        return note(frame);
    }

private:
    // Logs the request before deciding its result, so failing frames appear in seen() like the
    // others.
    DaxError note(int frame)
    {
        QMutexLocker lock(&script.mutex);
        script.requests.append(frame);
        return script.failing.contains(frame) ? DaxError(failCode) : DaxError();
    }
};

class RecordingFactory : public DaxStreamFactory
{
public:
    DaxStreamEngine* create(const DaxId&, QObject* parent) override { return new RecordingEngine(parent); }
    bool canProvide(const DaxId& type) const override { return type.value() == recordingType; }
};

// A negative step gives reverse play order: range(100, 5, -1) is 100, 99, 98, 97, 96.
QList<int> range(int first, int count, int step = 1)
{
    QList<int> list;
    for (int i = 0; i < count; ++i)
        list.append(first + i * step);
    return list;
}

// The number each queued frame was read as, front to back.
QList<int> queuedFrames(DaxStreamCache& cache)
{
    QList<int> numbers;
    // Reading may free room and send new requests, but their completions need the event loop,
    // which does not run here. The loop therefore ends after the frames already queued, and
    // requests may be outstanding afterwards.
    while (!cache.cacheIsEmpty())
        numbers.append(cache.read().meta().valueFor(DaxIdFrameNumber).toInt());
    return numbers;
}

class StreamCacheTest : public testing::Test
{
protected:
    // The parameterised fixtures inherit this pair, and each is a suite of its own, so the factory
    // is installed and removed once per suite. It has to be installed before a stream of
    // recordingType is opened.
    static void SetUpTestSuite()
    {
        testApplication("dax_stream_cache_test");
        Dax::installStreamFactory(&factory);
    }
    static void TearDownTestSuite() { Dax::removeStreamFactory(&factory); }

    void SetUp() override
    {
        script.reset(100, 1000);
        stream.setType(DaxId(recordingType));
        cache.setCacheSize(25);
        cache.setStream(&stream);
        QObject::connect(&cache, &DaxStreamCache::ready, [this] { ++readies; });
        QObject::connect(&cache, &DaxStreamCache::error, [this](int pos, const DaxError& err) {
            errors.append({pos, err.value()});
        });
    }

    // Opens the attached stream; atOpen runs right after the cache saw the open, before any
    // completion of its first requests.
    void open(int mode, const std::function<void()>& atOpen = {})
    {
        bool opened = false;
        // Connecting here, after SetUp attached the cache, matters: Qt calls the slots of a signal
        // in the order they were connected.
        const QMetaObject::Connection connection = QObject::connect(&stream, &DaxStream::openIsDone, [&] {
            if (atOpen)
                atOpen();
            opened = true;
        });
        ASSERT_TRUE(stream.open(mode));
        ASSERT_TRUE(runUntil([&] { return opened; }));
        // The lambda refers to locals of this call, so it must be gone before a later open emits
        // the signal again.
        QObject::disconnect(connection);
    }

    // Runs the event loop until no request is outstanding and late completions had their turn.
    void settle()
    {
        ASSERT_TRUE(runUntil([&] { return cache.pendingRequests() == 0; }));
        // Completions that the cache drops after a seek are not covered by the pending count, so a
        // count of zero does not prove that they have arrived. The second check makes sure that
        // none of them started a new request.
        runFor(20);
        ASSERT_EQ(cache.pendingRequests(), 0);
    }

    static inline RecordingFactory factory;
    DaxStream stream;
    // Declared after the stream and therefore destroyed before it.
    DaxStreamCache cache;
    int readies = 0;
    QList<std::pair<int, int>> errors;
};

} // namespace

TEST_F(StreamCacheTest, ReadAheadFromOffset100)
{
    // Starts at -1 so that a callback that never ran cannot pass for a count.
    int pendingAtOpen = -1;
    open(DaxStream::Read, [&] { pendingAtOpen = cache.pendingRequests(); });
    EXPECT_EQ(pendingAtOpen, 16);
    settle();
    // 16 at once, then one more per completion until 25 wait; the 16 still out land as well.
    EXPECT_EQ(script.seen(), range(100, 40));
    // The first 24 completions leave 1 to 24 frames queued and each sends one more request, while
    // the 25th finds the cache full. That makes 16 + 24 = 40 requests, all of which end up in the
    // queue.
    EXPECT_EQ(cache.framesInCache(), 40);
    EXPECT_EQ(readies, 40);
    EXPECT_TRUE(errors.isEmpty());
    // Position is the next frame to be played, not the next to be requested, which would be 140 by
    // now.
    EXPECT_EQ(cache.position(), 100);
    EXPECT_EQ(cache.peek().meta().valueFor(DaxIdFrameNumber).toInt(), 100);
    for (int n = 100; n < 115; ++n)
        ASSERT_EQ(cache.read().meta().valueFor(DaxIdFrameNumber).toInt(), n);
    EXPECT_EQ(cache.pendingRequests(), 0); // 25 still queued: full
    // One below full: fullness counts queued frames only, so the whole allowance goes out.
    cache.read();
    EXPECT_EQ(cache.position(), 116);
    EXPECT_EQ(cache.pendingRequests(), 16);
    settle();
    // The queue held 24, so the first of the 16 completions fills it to 25 and no further request
    // follows.
    EXPECT_EQ(script.seen().mid(40), range(140, 16));
}

struct SpeedRow
{
    const char* name;
    double speed;
    QList<int> frames;
    int positionAfter;
};

class StreamCacheSpeeds : public StreamCacheTest, public testing::WithParamInterface<SpeedRow>
{
};

// With 4 frames of cache and 2 pending, the first three completions each send one more request, so
// every row has 2 + 3 = 5 frames. At half speed each frame is due twice: 100, 100, 101, 101, 102.
// Position then stays at 102, because its second showing is still to come.
TEST_P(StreamCacheSpeeds, RequestAndQueueInPlayOrder)
{
    const SpeedRow& row = GetParam();
    cache.setCacheSize(4);
    cache.setMaxPending(2);
    cache.setSpeed(row.speed);
    open(DaxStream::Read);
    settle();
    EXPECT_EQ(script.seen(), row.frames);
    EXPECT_EQ(queuedFrames(cache), row.frames);
    EXPECT_EQ(cache.position(), row.positionAfter);
}

INSTANTIATE_TEST_SUITE_P(Rows, StreamCacheSpeeds,
    testing::Values(SpeedRow {"normal", 1.0, {100, 101, 102, 103, 104}, 105},
        SpeedRow {"reverse", -1.0, {100, 99, 98, 97, 96}, 95},
        SpeedRow {"double", 2.0, {100, 102, 104, 106, 108}, 110},
        SpeedRow {"half", 0.5, {100, 100, 101, 101, 102}, 102}),
    [](const testing::TestParamInfo<SpeedRow>& info) { return std::string(info.param.name); });

// The final clear of setStream sets the next request back: the first frames are asked for twice
// and the repeats are dropped.
TEST_F(StreamCacheTest, AttachingAnOpenStream)
{
    // Undoes the attachment made in SetUp, so the stream opens without the cache and setStream has
    // to start the reading by itself.
    cache.setStream(nullptr);
    cache.setCacheSize(4);
    cache.setMaxPending(2);
    ASSERT_TRUE(stream.open(DaxStream::Read));
    ASSERT_TRUE(runUntil([&] { return stream.isOpen(); }));
    cache.setStream(&stream);
    EXPECT_EQ(cache.pendingRequests(), 2);
    settle();
    EXPECT_EQ(script.seen(), (QList<int> {100, 101, 100, 101, 102, 103, 104}));
    EXPECT_EQ(queuedFrames(cache), range(100, 5));
}

// framesRightAfter is the number of queued frames that survive the seek itself; framesSettled is
// the number once the requests that follow have landed.
struct SeekRow
{
    const char* name;
    double speed;
    int target;
    int framesRightAfter;
    int framesSettled;
};

class StreamCacheSeeks : public StreamCacheTest, public testing::WithParamInterface<SeekRow>
{
};

// 40 frames queued from 100 in the playing direction before each seek.
TEST_P(StreamCacheSeeks, ReusesOnlyFramesAheadAtNormalSpeed)
{
    const SeekRow& row = GetParam();
    cache.setSpeed(row.speed);
    open(DaxStream::Read);
    settle();
    ASSERT_EQ(cache.framesInCache(), 40);
    // Forward the queue holds 100 to 139, so seeking to 103 drops three frames and keeps 37, which
    // is still above 25 and sends nothing. Seeking to 139 keeps one, and reading ahead brings the
    // queue back to 40. In reverse it holds 100 down to 61, so 97 is inside and 101 is already
    // behind. At double speed 104 is queued too, yet nothing is kept.
    cache.seek(row.target);
    EXPECT_EQ(cache.framesInCache(), row.framesRightAfter);
    EXPECT_EQ(cache.position(), row.target);
    settle();
    const int step = row.speed > 0 ? int(row.speed) : -1;
    EXPECT_EQ(queuedFrames(cache), range(row.target, row.framesSettled, step));
    EXPECT_TRUE(errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, StreamCacheSeeks,
    testing::Values(SeekRow {"same", 1.0, 100, 40, 40}, SeekRow {"insideQueue", 1.0, 103, 37, 37},
        SeekRow {"lastQueued", 1.0, 139, 1, 40}, SeekRow {"justPastQueue", 1.0, 140, 0, 40},
        SeekRow {"farAhead", 1.0, 150, 0, 40}, SeekRow {"behind", 1.0, 95, 0, 40},
        SeekRow {"reverseInsideQueue", -1.0, 97, 37, 37}, SeekRow {"reverseBehind", -1.0, 101, 0, 40},
        SeekRow {"fastNeverReused", 2.0, 104, 0, 40}),
    [](const testing::TestParamInfo<SeekRow>& info) { return std::string(info.param.name); });

TEST_F(StreamCacheTest, LateCompletionsAfterSeekAreDropped)
{
    script.reset(100, 1000, {100});
    // The seek comes while the requests for 100 to 115 are out, before any has completed. Those 16
    // still reach the engine, but only the 40 frames from 200 on are queued and signalled.
    open(DaxStream::Read, [&] { cache.seek(200); });
    settle();
    EXPECT_EQ(script.seen(), range(100, 16) + range(200, 40));
    EXPECT_EQ(queuedFrames(cache), range(200, 40));
    EXPECT_EQ(readies, 40);
    EXPECT_TRUE(errors.isEmpty()); // the failed read of 100 was dropped, not reported
}

// A failed read keeps its place in the queue and is reported as well, unless it lay past the end.
TEST_F(StreamCacheTest, FailedReadIsQueuedAndReported)
{
    // The last frame is 100 + 10 - 1 = 109, so 110 is the first one past the end and its failure
    // is not reported. Reading ahead does not stop at the end: the requests run on to 139.
    script.reset(100, 10, {102, 110});
    open(DaxStream::Read);
    settle();
    EXPECT_EQ((errors), (QList<std::pair<int, int>> {{102, failCode}}));
    EXPECT_EQ(readies, 40);
    EXPECT_EQ(queuedFrames(cache), range(100, 40));
}

TEST_F(StreamCacheTest, StrayCompletionLeavesPendingAtZero)
{
    open(DaxStream::Read);
    settle();
    // The completion slots are invoked by name, with no request outstanding. Cache and test share
    // a thread, so the calls are direct and the checks below see their effect at once. Renaming a
    // slot or changing its arguments makes the invocation return false.
    ASSERT_TRUE(QMetaObject::invokeMethod(&cache, "readIsDone", Q_ARG(int, 100), Q_ARG(DaxFrame, DaxFrame()),
        Q_ARG(DaxError, DaxError()), Q_ARG(void*, nullptr)));
    ASSERT_TRUE(QMetaObject::invokeMethod(
        &cache, "writeIsDone", Q_ARG(int, 100), Q_ARG(DaxError, DaxError(failCode)), Q_ARG(void*, nullptr)));
    EXPECT_EQ(cache.pendingRequests(), 0);
    EXPECT_EQ(cache.framesInCache(), 40);
    EXPECT_EQ(readies, 40);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(StreamCacheTest, EmptyQueueAndNoStream)
{
    DaxStreamCache alone;
    // With nothing queued, both calls return an empty frame instead of waiting for one.
    for (DaxFrame frame : {alone.read(), alone.peek()}) {
        EXPECT_TRUE(frame.meta().isEmpty());
        EXPECT_TRUE(frame.vids().isEmpty());
        EXPECT_TRUE(frame.auds().isEmpty());
    }
    EXPECT_EQ(alone.position(), 0);
    EXPECT_TRUE(alone.atStartOfStream());
    EXPECT_TRUE(alone.atEndOfStream());
    alone.seek(10); // nothing without a stream
    EXPECT_EQ(alone.position(), 0);
}

TEST_F(StreamCacheTest, WriteBehindIsBoundedAndReportsFailures)
{
    script.reset(0, 0, {3});
    open(DaxStream::Write);
    // The first 16 writes go straight out and the next 25 wait in the queue, so the cache is full
    // only after the 41st. The expectation is checked before each write and is therefore false on
    // every pass.
    for (int n = 0; n < 41; ++n) {
        DaxFrame frame;
        frame.meta().insert(DaxId(DaxIdUserId), n);
        EXPECT_EQ(cache.cacheIsFull(), n >= 16 + 25);
        cache.write(frame);
    }
    EXPECT_EQ(cache.pendingRequests(), 16);
    EXPECT_EQ(cache.framesInCache(), 25);
    EXPECT_TRUE(cache.cacheIsFull());
    // Position counts the frames handed to the cache, whether or not the engine has written them.
    EXPECT_EQ(cache.position(), 41);
    settle();
    EXPECT_EQ(script.seen(), range(0, 41));
    // Comparing payloads as well as requests shows that each frame was written under its own
    // number and that the queue kept its order.
    EXPECT_EQ(script.payloads, range(0, 41));
    EXPECT_EQ((errors), (QList<std::pair<int, int>> {{3, failCode}}));
    // Every completion but the first found the queue below 25.
    EXPECT_EQ(readies, 40);
    EXPECT_TRUE(cache.cacheIsEmpty());
}

TEST_F(StreamCacheTest, PushCachedToPendingPassesTheLimitOnce)
{
    script.reset(0, 0);
    open(DaxStream::Write);
    for (int n = 0; n < 26; ++n)
        cache.write(DaxFrame());
    EXPECT_EQ(cache.pendingRequests(), 16);
    // Of 26 frames 16 are pending and 10 queued. Pushing 3 gives 19 and 7, and an argument of 0
    // pushes all that are left.
    cache.pushCachedToPending(3);
    EXPECT_EQ(cache.pendingRequests(), 19);
    EXPECT_EQ(cache.framesInCache(), 7);
    cache.pushCachedToPending(0);
    EXPECT_EQ(cache.pendingRequests(), 26);
    EXPECT_TRUE(cache.cacheIsEmpty());
    cache.pushCachedToPending(0); // nothing queued: nothing happens
    EXPECT_EQ(cache.maxPending(), 16);
    settle();
    EXPECT_EQ(script.seen(), range(0, 26));
    // A second round shows that the normal limit is back: of 20 writes, 16 go out and 4 wait.
    for (int n = 0; n < 20; ++n)
        cache.write(DaxFrame());
    EXPECT_EQ(cache.pendingRequests(), 16);
    EXPECT_EQ(cache.framesInCache(), 4);
    settle();
}

struct EndRow
{
    const char* name;
    int length;
    int target;
    bool atStart;
    bool atEnd;
};

class StreamCacheEnds : public StreamCacheTest, public testing::WithParamInterface<EndRow>
{
};

// Frames run from 99 to 99 + 10 - 1 = 108. Neither flag is set on the first or the last frame
// itself, only on a position outside them. A length of 0 sets no end, so even 100000 is not past
// it. A seek takes such positions as given and does not clamp them.
TEST_P(StreamCacheEnds, AtOffset99)
{
    const EndRow& row = GetParam();
    script.reset(99, row.length);
    cache.setCacheSize(2);
    cache.setMaxPending(1);
    open(DaxStream::Read);
    cache.seek(row.target);
    EXPECT_EQ(cache.position(), row.target);
    EXPECT_EQ(cache.atStartOfStream(), row.atStart);
    EXPECT_EQ(cache.atEndOfStream(), row.atEnd);
    settle();
}

INSTANTIATE_TEST_SUITE_P(Rows, StreamCacheEnds,
    testing::Values(EndRow {"beforeOffset", 10, 98, true, false}, EndRow {"firstFrame", 10, 99, false, false},
        EndRow {"lastFrame", 10, 108, false, false}, EndRow {"pastLast", 10, 109, false, true},
        EndRow {"lengthZeroNeverEnds", 0, 100000, false, false}),
    [](const testing::TestParamInfo<EndRow>& info) { return std::string(info.param.name); });

TEST_F(StreamCacheTest, FirstAndLastFrameSeeks)
{
    script.reset(99, 10);
    open(DaxStream::Read);
    settle();
    cache.seekToLastFrame();
    EXPECT_EQ(cache.position(), 108);
    // A reset goes back to the first frame of the stream, here 99, and not to 0.
    cache.reset();
    EXPECT_EQ(cache.position(), 99);
    cache.seek(105);
    cache.seekToFirstFrame();
    EXPECT_EQ(cache.position(), 99);
    settle();
}

TEST_F(StreamCacheTest, FollowsCloseAndDestructionOfItsStream)
{
    open(DaxStream::Read);
    settle();
    stream.close();
    ASSERT_TRUE(runUntil([&] { return stream.isClosed(); }));
    EXPECT_TRUE(cache.cacheIsEmpty());
    EXPECT_EQ(cache.position(), 0);
    EXPECT_EQ(cache.pendingRequests(), 0);

    // The cache does not own its stream. Deleting a stream that is still attached must leave a
    // null pointer behind, after which the cache answers as one without a stream.
    auto* other = new DaxStream;
    cache.setStream(other);
    delete other;
    EXPECT_EQ(cache.stream(), nullptr);
    EXPECT_TRUE(cache.atEndOfStream());
}
