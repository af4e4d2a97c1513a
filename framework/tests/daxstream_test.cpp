// The stream front end and its worker: order of completions, per-frame metadata, closes, failed
// opens, sync and destruction.
#include "dax.h"
#include "daxlog.h"
#include "daxplaylist.h"
#include "daxplugininterface.h"
#include "daxstream.h"
#include "daxstreamengine.h"
#include "daxstreamfactory.h"
#include "daxstreamworker_p.h"
#include "daxstreamworkertask_p.h"
#include "daxtimecode.h"

#include "eventloop.h"
#include "logwait.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>

#include <atomic>

namespace {

// Used with setType to reach ScriptedFactory; that factory has no descHint, so a descriptor does
// not lead to it.
constexpr int scriptedType = DaxIdUserId + 50;

// What the scripted engine did, and how it answers.
struct Script
{
    // Atomic because the worker thread writes these while the test thread reads or resets them.
    std::atomic<int> alive {0};
    std::atomic<int> closes {0};
    std::atomic<int> readDelayMs {0};
    std::atomic<bool> deletedOffWorker {false};
    std::atomic<bool> calledOffWorker {false};
    std::atomic<bool> reading {false};
    // When set, open waits for it: requests made meanwhile are sure to queue behind the open.
    QSemaphore* openGate = nullptr;
    // Plain fields that the worker reads during open and read; change them only while no such task
    // is queued or running.
    DaxError openResult;
    int length = 10;
};
// One script serves every engine in the suite, so SetUp has to reset it between tests.
Script script;

bool onWorker()
{
    // Sixteen bytes is the size the kernel uses for a thread name, terminator included, so
    // "DaxStream" fits without being cut.
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    // The second condition rules out the main thread even if it happened to carry the same name.
    return qstrcmp(name, "DaxStream") == 0 && QThread::currentThread() != QCoreApplication::instance()->thread();
}

class ScriptedEngine : public DaxStreamEngine
{
public:
    ScriptedEngine() { ++script.alive; }
    ~ScriptedEngine() override
    {
        // Deletion counts as a worker call as well: an engine destroyed on the test's thread sets
        // the flag that TearDown checks.
        if (!onWorker())
            script.deletedOffWorker = true;
        --script.alive;
    }

    DaxError open(const QVariant&, int, DaxStreamInfo& info) override
    {
        check();
        if (script.openGate)
            script.openGate->acquire();
        // The information is filled in before the result is returned, so a scripted failure comes
        // with a length too.
        info.setLength(script.length);
        info.setOffset(0);
        return script.openResult;
    }
    void close() override
    {
        check();
        ++script.closes;
    }
    DaxError read(int frame, DaxFrame& out) override
    {
        check();
        // Set before the delay, so that a test can wait until the worker is certainly inside a
        // read.
        script.reading = true;
        if (script.readDelayMs > 0)
            QThread::msleep(script.readDelayMs);
        out.meta().insert(DaxIdUserId, frame);
        // With length 10, frames 0 to 9 succeed and frame 10 is the first to fail.
        return frame < script.length ? DaxError() : DaxError(DaxError::Invalid);
    }
    DaxError write(int, const DaxFrame&) override
    {
        check();
        return DaxError();
    }

private:
    // Records the mistake in a flag and does not fail on the spot, as it normally runs on the
    // worker; TearDown turns the flag into a test failure.
    static void check()
    {
        if (!onWorker())
            script.calledOffWorker = true;
    }
};

class ScriptedFactory : public DaxStreamFactory
{
public:
    // The parent is ignored: Qt does not move an object that has a parent to another thread.
    DaxStreamEngine* create(const DaxId& type, QObject*) override
    {
        return type.value() == scriptedType ? new ScriptedEngine : nullptr;
    }
    bool canProvide(const DaxId& type) const override { return type.value() == scriptedType; }
};

// Every completion of a stream, in order, as text.
struct Completions
{
    // Turns each signal into a short text: "read 3 0" is frame 3 with error 0, and "open 2 22" is
    // an open in mode 2 that failed with 22. Order and results can then be compared in one go. The
    // lambdas hold this without a context object, so they are not disconnected when Completions is
    // destroyed.
    explicit Completions(DaxStream& stream)
    {
        QObject::connect(&stream, &DaxStream::openIsDone,
                         [this](int mode, const DaxError& e) { add(QStringLiteral("open %1 %2").arg(mode).arg(e.value())); });
        QObject::connect(&stream, &DaxStream::closeIsDone, [this] { add("close"); });
        QObject::connect(&stream, &DaxStream::readIsDone,
                         [this](int n, const DaxFrame& f, const DaxError& e, void*) {
                             frames.append(f);
                             add(QStringLiteral("read %1 %2").arg(n).arg(e.value()));
                         });
        QObject::connect(&stream, &DaxStream::writeIsDone, [this](int n, const DaxError& e, void* cookie) {
            cookies.append(cookie);
            add(QStringLiteral("write %1 %2").arg(n).arg(e.value()));
        });
        QObject::connect(&stream, &DaxStream::flushDone,
                         [this](const DaxError& e) { add(QStringLiteral("flush %1").arg(e.value())); });
    }
    void add(const QString& text) { list.append(text); }
    QStringList list;
    // Indexed by read and not by position in list: after an open and a write, the first read is
    // still frames[0].
    QList<DaxFrame> frames;
    QList<void*> cookies;
};

class Stream : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Not Dax::init: it would load the build's plug-ins, and the movie plug-in would take ".mov".
        testApplication("dax_stream_test");
        static DaxPluginInterface loader(1, qEnvironmentVariable("DAX_TEST_PLUGIN_DIR") + "/fakes");
        loader.init();
        // Installed by pointer and not removed again, so it has to be static to outlive the tests.
        static ScriptedFactory scripted;
        Dax::installStreamFactory(&scripted);
        // Static so that the clips and the log stay in place for the whole suite; the log is
        // opened once and shared by the tests.
        static QTemporaryDir dir;
        tempDir = dir.path();
        logPath = dir.filePath("stream.log");
        ASSERT_TRUE(openLogFile(logPath)) << logPath.toStdString();
    }

    // Sets back everything but alive, which has to return to zero by itself as engines are
    // destroyed.
    void SetUp() override
    {
        script.openResult = DaxError();
        script.length = 10;
        script.readDelayMs = 0;
        script.closes = 0;
        script.deletedOffWorker = false;
        script.calledOffWorker = false;
        script.reading = false;
        script.openGate = nullptr;
    }

    // Runs after the test body's own objects are gone, so a stream declared there has already been
    // destroyed and its engine must be too.
    void TearDown() override
    {
        EXPECT_EQ(script.alive, 0) << "an engine outlived its stream";
        EXPECT_FALSE(script.deletedOffWorker);
        EXPECT_FALSE(script.calledOffWorker);
    }

    static DaxFrame syntheticFrame(int n)
    {
        const QByteArray bytes = QByteArray("frame ") + QByteArray::number(n);
        // The plane is exactly as long as the text, without a terminator, which lets pictureBytes
        // return an equal array.
        DaxBuffer plane(quint64(bytes.size()));
        plane.copyFromExtBuffer(bytes.constData(), quint64(bytes.size()));
        DaxImage image;
        image.planes().append(plane);
        DaxFrame frame;
        frame.vids().append(image);
        return frame;
    }

    static QByteArray pictureBytes(const DaxFrame& frame)
    {
        if (frame.vids().isEmpty() || frame.vids()[0].planes().isEmpty())
            return {};
        const DaxBuffer& plane = frame.vids()[0].planes()[0];
        return QByteArray(static_cast<const char*>(plane.buffer()), qsizetype(plane.size()));
    }

    static inline QString tempDir;
    static inline QString logPath;
};

TEST_F(Stream, WritesOneHundredFramesAndReadsThemBackWithMetadata)
{
    const QString clip = tempDir + "/hundred.mov";
    // Only the addresses matter: each element provides a distinct pointer to recognise its write
    // by.
    int cookies[100];
    {
        DaxStream stream;
        Completions done(stream);
        stream.setDesc(clip);
        ASSERT_TRUE(stream.open(DaxStream::Write));
        EXPECT_TRUE(stream.isOpening());
        // These are queued while the open is still pending; none has to wait for openIsDone.
        for (int n = 0; n < 100; ++n)
            stream.write(n, syntheticFrame(n), &cookies[n]);
        stream.flush();
        stream.close();
        EXPECT_TRUE(stream.isClosing());
        // One open, 100 writes, one flush and one close make 103 completions.
        ASSERT_TRUE(runUntil([&] { return done.list.size() == 103; }));
        EXPECT_EQ(done.list.first(), "open 2 0");
        for (int n = 0; n < 100; ++n) {
            // Shifted by one because entry 0 is the open; the cookies have no such shift, since
            // only writes add to them.
            EXPECT_EQ(done.list[n + 1], QStringLiteral("write %1 0").arg(n));
            EXPECT_EQ(done.cookies[n], &cookies[n]);
        }
        EXPECT_EQ(done.list[101], "flush 0");
        EXPECT_EQ(done.list[102], "close");
        EXPECT_TRUE(stream.isClosed());
        EXPECT_EQ(stream.mode(), 0);
    }

    DaxStream stream;
    Completions done(stream);
    stream.setDesc(clip);
    ASSERT_TRUE(stream.open(DaxStream::Read));
    // Requested while opening: executed after the open, answered after it.
    stream.read(0);
    stream.read(1);
    ASSERT_TRUE(runUntil([&] { return done.list.size() == 3; }));
    EXPECT_EQ(done.list, (QStringList {"open 1 0", "read 0 0", "read 1 0"}));
    EXPECT_TRUE(stream.isOpen());
    EXPECT_TRUE(stream.isReadable());
    EXPECT_EQ(stream.info().length(), 100);

    // Emptied so that the indexes below equal the frame numbers again.
    done.list.clear();
    done.frames.clear();
    // 101 reads for 100 frames; the last is past the end.
    for (int n = 0; n <= 100; ++n)
        stream.read(n);
    ASSERT_TRUE(runUntil([&] { return done.list.size() == 101; }));
    for (int n = 0; n < 100; ++n) {
        ASSERT_EQ(done.list[n], QStringLiteral("read %1 0").arg(n));
        const DaxFrame& frame = done.frames[n];
        EXPECT_EQ(pictureBytes(frame), QByteArray("frame ") + QByteArray::number(n));
        const DaxMetadataHash& meta = frame.meta();
        EXPECT_EQ(meta.valueFor(DaxIdFrameNumber).toInt(), n);
        EXPECT_EQ(meta.valueFor(DaxIdStartOfStream).toBool(), n == 0) << n;
        // The last frame of 100 is 99, so the flag must be set there and nowhere else.
        EXPECT_EQ(meta.valueFor(DaxIdEndOfStream).toBool(), n == 99) << n;
        EXPECT_EQ(meta.valueFor(DaxIdStreamInfo).value<DaxStreamInfo>().length(), 100);
    }
    // Past the end: the engine's error, and still the framework's metadata.
    EXPECT_EQ(done.list[100], "read 100 22");
    EXPECT_EQ(done.frames[100].meta().valueFor(DaxIdFrameNumber).toInt(), 100);
    EXPECT_FALSE(done.frames[100].meta().valueFor(DaxIdEndOfStream).toBool());
}

TEST_F(Stream, OneFrameStreamStartsAndEndsAtFrameZero)
{
    // With a length of 1, frame 0 is first and last at once, so both flags have to appear on it.
    script.length = 1;
    DaxStream stream;
    Completions done(stream);
    stream.setType(scriptedType);
    ASSERT_TRUE(stream.open(DaxStream::Read));
    ASSERT_TRUE(runUntil([&] { return stream.isOpen(); }));
    stream.read(0);
    ASSERT_TRUE(runUntil([&] { return done.list.size() == 2; }));
    const DaxMetadataHash& meta = done.frames[0].meta();
    EXPECT_TRUE(meta.valueFor(DaxIdStartOfStream).toBool());
    EXPECT_TRUE(meta.valueFor(DaxIdEndOfStream).toBool());
    EXPECT_EQ(meta.valueFor(DaxIdUserId).toInt(), 0); // the engine's own metadata stays
}

TEST_F(Stream, RequestsWithoutAnEngineAreLoggedAndDropped)
{
    DaxStream stream;
    Completions done(stream);
    stream.setDesc(QStringLiteral("clip.unknown"));
    // No factory takes this ending, so open fails at once through its return value and sends no
    // openIsDone.
    EXPECT_FALSE(stream.open(DaxStream::Read));
    EXPECT_TRUE(stream.isClosed());
    stream.read(5);
    stream.write(6, syntheticFrame(6));
    stream.flush();
    stream.close();
    // Leaves time for a completion that should not come; the list is only worth checking after
    // that.
    runFor(50);
    EXPECT_TRUE(done.list.isEmpty());
    EXPECT_TRUE(logContains(logPath, "[daxstream:"));
    EXPECT_TRUE(logContains(logPath, "Tried to read from 5 but stream is closed\n"));
    EXPECT_TRUE(logContains(logPath, "Tried to write to 6 but stream is closed\n"));
}

TEST_F(Stream, CloseTwiceQueuesOneCloseAndReopenClosesTheOldEngine)
{
    DaxStream stream;
    Completions done(stream);
    std::vector<int> kinds;
    QObject::connect(&stream, &DaxStream::benchmark, [&](int kind, const DaxTimeStamp&) { kinds.push_back(kind); });
    stream.setBenchmarkEnable(true);
    stream.setType(scriptedType);
    ASSERT_TRUE(stream.open(DaxStream::Read));
    // Opening again closes the current engine first, which puts a close between the two opens.
    ASSERT_TRUE(stream.open(DaxStream::Read)); // closes the first engine
    stream.close();
    stream.close();
    ASSERT_TRUE(runUntil([&] { return done.list.size() == 4; }));
    // Four completions have arrived by now; the extra time would let a second close from the
    // repeated call show itself.
    runFor(20);
    EXPECT_EQ(done.list, (QStringList {"open 1 0", "close", "open 1 0", "close"}));
    // One benchmark per executed task: three closes were due in the calls' terms, two of them
    // explicit, yet only two close tasks ran.
    EXPECT_EQ(kinds, (std::vector<int> {DaxStream::OpenTask, DaxStream::CloseTask, DaxStream::OpenTask,
                                        DaxStream::CloseTask}));
    EXPECT_EQ(script.closes, 2);
    EXPECT_EQ(script.alive, 0);
    EXPECT_TRUE(stream.isClosed());
}

TEST_F(Stream, FailedOpenLeavesNoLiveEngineAndFailsWhatWasQueuedBehindIt)
{
    script.openResult = DaxError::Invalid;
    QSemaphore gate;
    script.openGate = &gate;
    DaxStream stream;
    Completions done(stream);
    stream.setType(scriptedType);
    ASSERT_TRUE(stream.open(DaxStream::Write));
    stream.write(0, syntheticFrame(0));
    stream.read(1);
    stream.flush();
    script.openGate = nullptr;
    gate.release();
    ASSERT_TRUE(runUntil([&] { return done.list.size() == 4; }));
    // Nothing queued behind the failed open is reported as done.
    EXPECT_EQ(done.list, (QStringList {"open 2 22", "write 0 1", "read 1 1", "flush 1"}));
    // Even a read that did not reach the engine carries its frame number.
    EXPECT_EQ(done.frames[0].meta().valueFor(DaxIdFrameNumber).toInt(), 1);
    EXPECT_EQ(script.alive, 0);
    // The engine is closed and deleted although its open failed, with no close requested by the
    // test.
    EXPECT_EQ(script.closes, 1);
    EXPECT_TRUE(stream.isClosed());
    EXPECT_EQ(stream.mode(), 0);
    // The stream is closed by now, so these two add no completion and the count stays at four.
    stream.read(2);
    stream.close();
    runFor(30);
    EXPECT_EQ(done.list.size(), 4);

    // A good open afterwards works as usual.
    script.openResult = DaxError();
    ASSERT_TRUE(stream.open(DaxStream::Read));
    stream.read(3);
    ASSERT_TRUE(runUntil([&] { return done.list.size() == 6; }));
    // The first four entries belong to the failed round; mid(4) leaves what the new open and read
    // added.
    EXPECT_EQ(done.list.mid(4), (QStringList {"open 1 0", "read 3 0"}));
}

TEST_F(Stream, SyncDropsQueuedTasksButRunsTheirCloses)
{
    // Ten reads of 20 ms take about 200 ms, so sync finds tasks still waiting to be dropped.
    script.readDelayMs = 20;
    QSemaphore gate;
    script.openGate = &gate;
    DaxStream stream;
    Completions done(stream);
    stream.setType(scriptedType);
    ASSERT_TRUE(stream.open(DaxStream::Read));
    for (int n = 0; n < 10; ++n)
        stream.read(n);
    stream.close();
    // Ten reads and the close make 11; the comparison allows for the open being counted as well.
    EXPECT_GE(stream.pending(), 11); // all behind the open that waits
    script.openGate = nullptr;
    gate.release();
    stream.sync();
    EXPECT_EQ(stream.pending(), 0);
    // Dropping the close along with the reads would leave the engine alive, so a queued close is
    // carried out even when its completion is not reported.
    EXPECT_EQ(script.alive, 0); // the close ran
    runFor(50);
    // Dropped tasks report nothing, so the stream stays closing until the next open.
    EXPECT_FALSE(done.list.contains("close"));
    // The open and all ten reads would give 11 completions; fewer means that some reads were
    // dropped.
    EXPECT_LT(done.list.size(), 11);
    EXPECT_TRUE(stream.isClosing());
    EXPECT_TRUE(logContains(logPath, "[daxstreamworker:"));

    // On an idle worker sync returns within its wake-up period.
    stream.sync();
    // A stream left in the closing state by sync can be opened again directly.
    EXPECT_TRUE(stream.open(DaxStream::Read));
    ASSERT_TRUE(runUntil([&] { return stream.isOpen(); }));
}

TEST_F(Stream, DestructionWithQueuedReadsEmitsNothingAndClosesTheEngine)
{
    // Twenty reads of 10 ms keep the worker busy well beyond the delete below.
    script.readDelayMs = 10;
    auto* stream = new DaxStream;
    stream->setType(scriptedType);
    ASSERT_TRUE(stream->open(DaxStream::Read));
    ASSERT_TRUE(runUntil([&] { return stream->isOpen(); }));
    // Lives outside the stream, so it can still be read after the delete. The signals are
    // connected once the stream is open, so it counts nothing from the opening.
    int emitted = 0;
    QObject::connect(stream, &DaxStream::readIsDone, [&] { ++emitted; });
    QObject::connect(stream, &DaxStream::closeIsDone, [&] { ++emitted; });
    for (int n = 0; n < 20; ++n)
        stream->read(n);
    delete stream;
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(script.closes, 1);
    EXPECT_EQ(script.alive, 0);
    runFor(30); // nothing posted before the destruction is delivered after it
    EXPECT_EQ(emitted, 0);
}

TEST_F(Stream, ReceiverMayDestroyTheStreamFromACompletion)
{
    auto* stream = new DaxStream;
    stream->setType(scriptedType);
    ASSERT_TRUE(stream->open(DaxStream::Read));
    int reads = 0;
    // The stream is deleted in the middle of its own signal, so it must not touch its members once
    // the signal returns. A second delivery would delete it again, which is why the read of frame
    // 1 must not be reported.
    QObject::connect(stream, &DaxStream::readIsDone, [&] {
        ++reads;
        delete stream;
    });
    stream->read(0);
    stream->read(1);
    ASSERT_TRUE(runUntil([&] { return reads > 0; }));
    runFor(30);
    EXPECT_EQ(reads, 1);
}

// Drives a worker directly, without a stream: the test builds the tasks itself, and one shared
// handle ties the open, the read and the close to the same engine.
TEST_F(Stream, AStuckWorkerIsNotFreedUnderItsThread)
{
    script.readDelayMs = 400;
    auto* worker = new DaxStreamWorker(nullptr);
    auto* engine = new ScriptedEngine;
    // Done by hand as no stream does it here. It has to happen on the thread the engine currently
    // belongs to, before any task uses it.
    engine->moveToThread(worker);
    const auto handle = std::make_shared<DaxStreamEngineHandle>(DaxStreamEngineHandle {engine});
    for (int kind : {int(DaxStream::OpenTask), int(DaxStream::ReadTask), int(DaxStream::CloseTask)}) {
        auto* task = new DaxStreamWorkerTask;
        task->engine = handle;
        task->kind = kind;
        worker->queueTask(task);
    }
    // Waits at most 500 times 10 ms, about five seconds, for the worker to enter the read.
    for (int i = 0; i < 500 && !script.reading; ++i)
        QThread::msleep(10);
    ASSERT_TRUE(script.reading); // the read is running
    // 10 ms is far less than the 400 ms read, so stop gives up and returns false, leaving the
    // thread running.
    EXPECT_FALSE(worker->stop(10));
    EXPECT_TRUE(worker->isRunning());
    EXPECT_TRUE(logContains(logPath, "Wait failed!\n"));
    // It ends on its own once the engine returns, running the queued close on the way out.
    EXPECT_TRUE(worker->wait(5000));
    EXPECT_EQ(script.alive, 0);
    EXPECT_EQ(script.closes, 1);
    delete worker;
}

TEST_F(Stream, DescriptorsCompareByValueExceptForeignUserTypes)
{
    DaxStream stream;
    stream.setDesc(QStringLiteral("/media/a.mov"));
    EXPECT_TRUE(stream.hasDesc(QStringLiteral("/media/a.mov")));
    EXPECT_FALSE(stream.hasDesc(QStringLiteral("/media/b.mov")));
    // The same characters in a QByteArray do not match a QString: the type of the descriptor
    // counts too.
    EXPECT_FALSE(stream.hasDesc(QByteArray("/media/a.mov")));
    EXPECT_FALSE(stream.hasDesc(QVariant()));
    const DaxTimecode tc(100, 25, false);
    stream.setDesc(QVariant::fromValue(tc));
    // A timecode does not even match an equal copy of itself, so a caller has to treat such a
    // descriptor as changed.
    EXPECT_FALSE(stream.hasDesc(QVariant::fromValue(tc)));

    // Playlists compare entry by entry.
    DaxPlayListEntry entry;
    entry.setName("A001");
    entry.setDesc(QStringLiteral("/media/a.mov"));
    entry.setLength(10);
    DaxPlayList list;
    list.append(entry);
    stream.setDesc(QVariant::fromValue(list));
    DaxPlayList same;
    same.append(entry);
    EXPECT_TRUE(stream.hasDesc(QVariant::fromValue(same)));
    // Name and path stay the same, so the mismatch below comes from the length alone, 11 against
    // 10.
    entry.setLength(11);
    DaxPlayList other;
    other.append(entry);
    EXPECT_FALSE(stream.hasDesc(QVariant::fromValue(other)));
    // The stored descriptor is a playlist here, and another type must give false without being
    // converted.
    EXPECT_FALSE(stream.hasDesc(QVariant::fromValue(tc)));
}

} // namespace
