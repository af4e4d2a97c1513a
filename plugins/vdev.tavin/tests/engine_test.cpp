// The engine's protocol with a scripted device main thread and input detector.
#include "engine.h"
#include "factory.h"
#include "inputdetector.h"
#include "mainthread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

namespace {

// What happened, in order, across the threads.
struct Journal
{
    // Guards lines, because the detector's slots, the device thread and the test's own thread may
    // add or read at the same time.
    QMutex mutex;
    QStringList lines;
    void add(const QString& line)
    {
        QMutexLocker lock(&mutex);
        lines << line;
    }
    // Returns a copy taken under the lock, so a test can search or loop over it while other
    // threads go on adding lines.
    QStringList get()
    {
        QMutexLocker lock(&mutex);
        return lines;
    }
};

class ScriptedDetector : public InputDetector
{
    Q_OBJECT

public:
    // With initOk false, init() reports failure, which makes the engine answer each set-up with 22
    // and create no device thread.
    ScriptedDetector(Journal& journal, bool initOk)
        : _journal(journal)
        , _initOk(initOk)
    {
    }

public slots:
    bool init(int) { return _initOk; }
    void start() {}
    void setup(DaxVideoDeviceSetup) { _journal.add("detector setup"); }
    void setupIsDone() { _journal.add("detector setupIsDone"); }
    void firmwareLoading(const QString& name, bool done)
    {
        // The bool is formatted as a number, so the start of a swap ends in 0 and its end in 1;
        // the tests compare these exact texts.
        _journal.add(QString("detector firmware %1 %2").arg(name).arg(done));
    }

public:
    // Emits in whichever thread calls it, so tests go through QMetaObject::invokeMethod on the
    // detector to have it come from the detector's thread.
    void report(int input, const DaxVideoState& state) { emit inputChanged(input, state); }

private:
    Journal& _journal;
    bool _initOk;
};

// Device thread whose answers the test gives by hand: a set-up or flush stays pending until
// answerSetup() or finishFlush() is called. Frames come from a countdown instead of hardware.
class ScriptedThread : public MainThread
{
    Q_OBJECT

public:
    explicit ScriptedThread(Journal& journal)
        : _journal(journal)
    {
    }

    // Frames left to read. Atomic because the device thread counts it down while the test thread
    // watches it reach 0.
    std::atomic<int> available {0};
    // Plain fields like this one and swapMs are read by the running thread, so they are set in
    // TestEngine::prepare, before the thread starts.
    QString firmware;          // announced during start-up when set
    int swapMs = 0;            // how long the swap takes after the notice
    std::atomic<bool> startupDone {false};

    // Runs `work` on the thread.
    void onThread(std::function<void()> work) { QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection); }
    // Emits from the device thread and returns once that is done. The call blocks, so it must come
    // from another thread, and the test still has to run its events, through waitFor(), to see the
    // result arrive.
    void answerSetup(int code)
    {
        onThread([this, code] { emit setupIsDone(DaxError(code)); });
    }
    void finishFlush()
    {
        onThread([this] { emit flushed(DaxMetadataHash()); });
    }
    // Opens the protected getters to the tests, which call them inside onThread() so that they
    // read the state in the thread that uses it.
    DaxId seenTransport() { return transportState(); }
    QString seenClip() { return currentClipName(); }
    QString seenReel() { return currentReelName(); }

protected:
    // Journals "thread resumed" only after the first emit has returned. The line's place in the
    // journal therefore shows whether the thread was held until the notice had been handled.
    void deviceStartup() override
    {
        if (!firmware.isEmpty()) {
            emit firmwareLoading(firmware, false);
            _journal.add("thread resumed");
            QThread::msleep(swapMs);
            emit firmwareLoading(firmware, true);
        }
        startupDone = true;
    }
    bool deviceHasFrameAvailable() override { return available > 0; }
    DaxError deviceRead(DaxFrame& frame) override
    {
        // Stamps the frame with the count before it drops: with 25 available the first frame
        // carries 25, the next 24, the last 1. Tests read this to check order and loss.
        frame.meta().insert(DaxId(1000), int(available--));
        return DaxError(0);
    }
    void deviceFlush() override { _journal.add("thread flush"); }

private:
    Journal& _journal;
};

class TestEngine : public vdev_tavin::Engine
{
public:
    // The detector is handed to the engine here and the tests never delete it. The journal is held
    // by reference and must outlive the engine and its threads.
    TestEngine(Journal& journal, bool detectorOk = true)
        : Engine("tavin:test", nullptr, new ScriptedDetector(journal, detectorOk))
        , _journal(journal)
    {
    }

    // The cast holds because createMainThread() makes nothing but ScriptedThread. The result is
    // null while the engine has no device thread.
    ScriptedThread* thread() const { return static_cast<ScriptedThread*>(mainThread()); }
    ScriptedDetector* detector() const { return static_cast<ScriptedDetector*>(inputDetector()); }
    bool hasVbiThread() const { return vbiThread() != nullptr; }
    using Engine::setThreadWait;

    // Applied to the next device main thread before it starts.
    std::function<void(ScriptedThread*)> prepare;

protected:
    MainThread* createMainThread() override
    {
        auto* thread = new ScriptedThread(_journal);
        // An empty std::function would throw when called, and tests that need no preparation leave
        // it empty.
        if (prepare)
            prepare(thread);
        return thread;
    }

private:
    Journal& _journal;
};

// Records the engine's signals.
struct Recorder
{
    // Results in order of arrival, so a test can tell a missing answer from a doubled one.
    QList<int> setupResults;
    int flushes = 0;
    QStringList firmware;

    explicit Recorder(vdev_tavin::Engine& engine, Journal& journal)
    {
        // The engine is the context object, so the lambda runs in the engine's thread and the
        // connection ends with the engine. It writes into this recorder, so a test that checks
        // what closing emits must keep the recorder longer than the engine.
        QObject::connect(&engine, &DaxVideoDeviceEngine::setupIsDone, &engine,
                         [this](const DaxError& err) { setupResults << err.value(); });
        QObject::connect(&engine, &DaxVideoDeviceEngine::flushed, &engine, [this](const DaxMetadataHash&) { ++flushes; });
        QObject::connect(&engine, &DaxVideoDeviceEngine::firmwareLoading, &engine,
                         [&journal](const QString& name, bool done) {
                             journal.add(QString("engine firmware %1 %2").arg(name).arg(done));
                         });
    }
};

// Runs this thread's events until the condition holds, because signals from other threads are
// delivered only then. A condition that already holds returns true without running any events;
// false means the time ran out.
bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

DaxVideoDeviceSetup setupFor(DaxVideoDeviceSetup::Mode mode, int buffers = 40)
{
    DaxVideoDeviceSetup setup;
    setup.setMode(mode);
    setup.setMaxBuffers(buffers);
    return setup;
}

class EngineTest : public testing::Test
{
protected:
    // QCoreApplication keeps using argc and argv for as long as it lives, hence the statics. It is
    // made once, since a second instance is not allowed, and it is needed for event delivery.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "engine_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    // Googletest builds a new fixture for each test, so each one starts with an empty journal.
    Journal journal;
};

// 25 frames meet 15 buffers: frames 25 to 11 fill the queue and 10 stay with the device until
// reads make room.
TEST_F(EngineTest, CaptureFillsUpToTheBufferCountAndReadsThrough)
{
    TestEngine engine(journal);
    Recorder recorder(engine, journal);
    engine.prepare = [](ScriptedThread* thread) { thread->available = 25; };
    ASSERT_EQ(engine.setup(setupFor(DaxVideoDeviceSetup::Capture, 15)), DaxError(0));
    engine.thread()->answerSetup(0);
    ASSERT_TRUE(waitFor([&] { return recorder.setupResults.size() == 1; }));
    EXPECT_TRUE(engine.hasVbiThread());

    ASSERT_TRUE(waitFor([&] { return engine.framesReadable() == 15; }));
    // Gives the device thread time to read a sixteenth frame, if it ignored the limit, before the
    // count is checked again.
    QThread::msleep(100);
    EXPECT_EQ(engine.framesReadable(), 15);
    EXPECT_EQ(engine.framesWritable(), 0);
    // Ten reads, 25 down to 16, prove first-in, first-out order and free ten buffers, just enough
    // for the ten frames still waiting.
    for (int expected = 25; expected > 15; --expected) {
        DaxFrame frame;
        ASSERT_EQ(engine.readFrame(frame), DaxError(0));
        EXPECT_EQ(frame.meta().valueFor(DaxId(1000)).toInt(), expected);
    }
    ASSERT_TRUE(waitFor([&] { return engine.thread()->available == 0; }));
    while (engine.framesReadable() > 0) {
        DaxFrame frame;
        ASSERT_EQ(engine.readFrame(frame), DaxError(0));
    }
    DaxFrame untouched;
    // The marker shows that a read from an empty queue, answered with 11, leaves the caller's
    // frame as it was.
    untouched.meta().insert(DaxId(1000), 99);
    EXPECT_EQ(engine.readFrame(untouched), DaxError(11));
    EXPECT_EQ(untouched.meta().valueFor(DaxId(1000)).toInt(), 99);
}

TEST_F(EngineTest, WithoutADeviceThreadFramesAndFlushAnswerOne)
{
    // No set-up is made, so there is no device thread: frame calls and flush answer 1, and both
    // counts are 0 instead of failing.
    TestEngine engine(journal);
    DaxFrame frame;
    EXPECT_EQ(engine.readFrame(frame), DaxError(1));
    EXPECT_EQ(engine.writeFrame(frame), DaxError(1));
    EXPECT_EQ(engine.flush(), DaxError(1));
    EXPECT_EQ(engine.framesReadable(), 0);
    EXPECT_EQ(engine.framesWritable(), 0);
    EXPECT_EQ(engine.name(), "tavin:test");
}

TEST_F(EngineTest, PlaybackCountsWritableFramesAgainstTheBuffers)
{
    TestEngine engine(journal);
    ASSERT_EQ(engine.setup(setupFor(DaxVideoDeviceSetup::Playback, 4)), DaxError(0));
    // Six writes against 4 buffers are all accepted; the writable count then stops at 0 and does
    // not go to -2.
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(engine.writeFrame(DaxFrame()), DaxError(0));
    EXPECT_EQ(engine.framesWritable(), 0);
    EXPECT_EQ(engine.framesReadable(), 0);
}

TEST_F(EngineTest, FlushIsAnsweredOnceAndRefusedWhilePending)
{
    TestEngine engine(journal);
    Recorder recorder(engine, journal);
    engine.setup(setupFor(DaxVideoDeviceSetup::Playback));
    engine.thread()->answerSetup(0);
    ASSERT_TRUE(waitFor([&] { return recorder.setupResults.size() == 1; }));

    EXPECT_EQ(engine.flush(), DaxError(0));
    // The first flush has not been answered yet, so the second is refused with 16 and does not add
    // another answer.
    EXPECT_EQ(engine.flush(), DaxError(16));
    // Makes sure the request has reached the device thread before the test answers it.
    ASSERT_TRUE(waitFor([&] { return journal.get().contains("thread flush"); }));
    engine.thread()->finishFlush();
    ASSERT_TRUE(waitFor([&] { return recorder.flushes == 1; }));
    EXPECT_EQ(engine.flush(), DaxError(0));
}

TEST_F(EngineTest, SetupWhilePendingIsBusyAndCloseAnswersWhatIsPending)
{
    // Declared outside the engine's scope and made on the heap, so that it still exists when the
    // engine's destructor emits its last answer.
    Recorder* recorder = nullptr;
    {
        TestEngine engine(journal);
        recorder = new Recorder(engine, journal);
        ASSERT_EQ(engine.setup(setupFor(DaxVideoDeviceSetup::Capture)), DaxError(0));
        ScriptedThread* first = engine.thread();
        // The refused set-up must leave the running one alone: same thread, and its answer still
        // arrives as 0.
        EXPECT_EQ(engine.setup(setupFor(DaxVideoDeviceSetup::Playback)), DaxError(16));
        EXPECT_EQ(engine.thread(), first);
        first->answerSetup(0);
        ASSERT_TRUE(waitFor([&] { return recorder->setupResults == QList<int>({0}); }));

        // A new set-up answers the pending flush first.
        ASSERT_EQ(engine.flush(), DaxError(0));
        ASSERT_EQ(engine.setup(setupFor(DaxVideoDeviceSetup::Playback)), DaxError(0));
        // No events are run between the set-up and this check, so the flush was answered inside
        // the setup() call itself.
        EXPECT_EQ(recorder->flushes, 1);
        EXPECT_NE(engine.thread(), nullptr);
        // The playback set-up is still unanswered here, and the capture set-up's VBI thread is
        // gone.
        EXPECT_FALSE(engine.hasVbiThread());
        // Closing the engine answers the pending set-up.
    }
    // The 0 is the capture set-up's answer; the 16 is the playback set-up's, given as the engine
    // closed.
    EXPECT_EQ(recorder->setupResults, QList<int>({0, 16}));
    delete recorder;
}

TEST_F(EngineTest, FailedSetupStillGetsAVbiThread)
{
    TestEngine engine(journal);
    Recorder recorder(engine, journal);
    engine.setup(setupFor(DaxVideoDeviceSetup::Capture));
    // A failing code is passed on unchanged, and both the VBI thread and the detector's
    // setupIsDone still follow.
    engine.thread()->answerSetup(22);
    ASSERT_TRUE(waitFor([&] { return recorder.setupResults == QList<int>({22}); }));
    EXPECT_TRUE(engine.hasVbiThread());
    EXPECT_TRUE(waitFor([&] { return journal.get().contains("detector setupIsDone"); }));
}

TEST_F(EngineTest, PropertiesAreKeptAndForwarded)
{
    TestEngine engine(journal);
    // Set before any device thread exists, so the engine has to keep the value and give it to the
    // thread that the set-up creates.
    EXPECT_EQ(engine.setProperty(DaxId(22), 7), DaxError(0));
    EXPECT_EQ(engine.setProperty(DaxId(24), QVariant::fromValue(DaxTimecode())), DaxError(0));
    engine.setup(setupFor(DaxVideoDeviceSetup::Capture));
    ScriptedThread* thread = engine.thread();
    DaxId transport;
    thread->onThread([&] { transport = thread->seenTransport(); });
    EXPECT_EQ(transport.value(), 7);

    EXPECT_EQ(engine.setProperty(DaxId(19), "clip 1"), DaxError(0));
    EXPECT_EQ(engine.setProperty(DaxId(23), "reel A"), DaxError(0));
    EXPECT_EQ(engine.setProperty(DaxId(22), 3), DaxError(0));
    QString clip, reel;
    // The call blocks until the lambda has run, so capturing the locals by reference works and
    // they are filled when it returns.
    thread->onThread([&] {
        clip = thread->seenClip();
        reel = thread->seenReel();
        transport = thread->seenTransport();
    });
    EXPECT_EQ(clip, "clip 1");
    EXPECT_EQ(reel, "reel A");
    EXPECT_EQ(transport.value(), 3);

    QVariant value;
    EXPECT_EQ(engine.getProperty(DaxId(19), value), DaxError(0));
    EXPECT_EQ(value.toString(), "clip 1");
    EXPECT_EQ(engine.getProperty(DaxId(23), value), DaxError(0));
    EXPECT_EQ(value.toString(), "reel A");
    EXPECT_EQ(engine.getProperty(DaxId(22), value), DaxError(0));
    EXPECT_EQ(value.toInt(), 3);
    // A known value to show that a refused read, answered with 95, does not touch the caller's
    // variable. Property 24 can be set but not read; 18 can be neither.
    value = "kept";
    EXPECT_EQ(engine.getProperty(DaxId(24), value), DaxError(95));
    EXPECT_EQ(engine.getProperty(DaxId(18), value), DaxError(95));
    EXPECT_EQ(value.toString(), "kept");
    EXPECT_EQ(engine.setProperty(DaxId(18), 1), DaxError(95));
}

TEST_F(EngineTest, InputChangesOfInputZeroAreKept)
{
    TestEngine engine(journal);
    QList<int> reported;
    QObject::connect(&engine, &DaxVideoDeviceEngine::inputChanged, &engine,
                     [&reported](int input, const DaxVideoState&) { reported << input; });
    DaxVideoState present;
    present.setValid(true);
    present.setPresent(true);
    // Runs report() in the detector's thread. The wait that follows also keeps the captured locals
    // alive until the call has been made.
    QMetaObject::invokeMethod(engine.detector(), [&] { engine.detector()->report(1, present); });
    ASSERT_TRUE(waitFor([&] { return reported == QList<int>({1}); }));
    QMetaObject::invokeMethod(engine.detector(), [&] { engine.detector()->report(0, present); });
    ASSERT_TRUE(waitFor([&] { return reported == QList<int>({1, 0}); }));
}

TEST_F(EngineTest, FirmwareNoticeReachesDetectorThenEngineBeforeTheThreadGoesOn)
{
    TestEngine engine(journal);
    Recorder recorder(engine, journal);
    engine.prepare = [](ScriptedThread* thread) { thread->firmware = "ProResEncoder"; };
    engine.setup(setupFor(DaxVideoDeviceSetup::Capture));
    // The wait must run events: the device thread is held in its notice until this thread has
    // handled it.
    ASSERT_TRUE(waitFor([&] { return engine.thread()->startupDone.load(); }));
    ASSERT_TRUE(waitFor([&] { return journal.get().size() >= 5; }));
    QStringList notices;
    // Other lines, such as "detector setup", may fall anywhere between these, so they are left out
    // before the order is compared.
    for (const QString& line : journal.get())
        if (line.contains("firmware") || line.contains("resumed"))
            notices << line;
    EXPECT_EQ(notices, QStringList({"detector firmware ProResEncoder 0", "engine firmware ProResEncoder 0",
                                    "thread resumed", "detector firmware ProResEncoder 1",
                                    "engine firmware ProResEncoder 1"}));
}

TEST_F(EngineTest, CloseDuringABlockedNoticeFreesNoRunningThread)
{
    auto* engine = new TestEngine(journal);
    auto* recorder = new Recorder(*engine, journal);
    engine->setThreadWait(200);
    engine->prepare = [](ScriptedThread* thread) {
        thread->firmware = "ProResEncoder";
        thread->swapMs = 5000;
    };
    engine->setup(setupFor(DaxVideoDeviceSetup::Capture));
    // The thread now waits for this thread, which does not run its events.
    QElapsedTimer timer;
    timer.start();
    // A plain sleep loop instead of waitFor(), which would run the events and release the thread.
    // The detector's line still appears because the detector has its own thread.
    while (!journal.get().contains("detector firmware ProResEncoder 0") && timer.elapsed() < 30000)
        QThread::msleep(1);
    ASSERT_TRUE(journal.get().contains("detector firmware ProResEncoder 0"));

    // The close waits 200 ms for the thread, not for its swap: well under the swap's 5 s on a loaded
    // machine.
    timer.restart();
    delete engine;
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(recorder->setupResults, QList<int>({16}));
    // The count is static, so it can be asked after the engine is gone. The thread is still in its
    // 5 s swap, having outlasted the 200 ms wait.
    EXPECT_EQ(vdev_tavin::Engine::abandonedThreads(), 1);
    // Closing released the thread from its blocked notice; otherwise it could never end.
    EXPECT_TRUE(journal.get().contains("thread resumed"));
    // The abandoned thread is freed once it has ended; its queued notice never reached anyone.
    ASSERT_TRUE(waitFor([] { return vdev_tavin::Engine::abandonedThreads() == 0; }));
    EXPECT_FALSE(journal.get().contains("engine firmware ProResEncoder 0"));
    delete recorder;
}

TEST_F(EngineTest, WithoutAnInputDetectorTheSetupFails)
{
    TestEngine engine(journal, false);
    Recorder recorder(engine, journal);
    // The call itself is accepted with 0; the failure comes later through the signal as 22. The
    // second attempt shows that a failed set-up does not leave the engine busy.
    EXPECT_EQ(engine.setup(setupFor(DaxVideoDeviceSetup::Capture)), DaxError(0));
    EXPECT_EQ(engine.thread(), nullptr);
    ASSERT_TRUE(waitFor([&] { return recorder.setupResults == QList<int>({22}); }));
    EXPECT_EQ(engine.setup(setupFor(DaxVideoDeviceSetup::Capture)), DaxError(0));
    ASSERT_TRUE(waitFor([&] { return recorder.setupResults == QList<int>({22, 22}); }));
}

TEST_F(EngineTest, FactoryCreatesEnginesKeepingTheWholeName)
{
    vdev_tavin::Factory factory;
    EXPECT_TRUE(factory.canAccept("tavin:board2"));
    // Starting with "tavin" is not enough for a name to be accepted.
    EXPECT_FALSE(factory.canAccept("tavin2"));
    DaxVideoDeviceEngine* engine = factory.create("tavin:board2");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(static_cast<vdev_tavin::Engine*>(engine)->name(), "tavin:board2");
    delete engine;
}

// Globals, because a Qt message handler is a plain function and cannot carry state. The mutex is
// needed since any thread may log.
QMutex warningsMutex;
QStringList warnings;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&warningsMutex);
    // Keeps warnings only. Other messages are dropped while this handler is installed, as it does
    // not call the previous one.
    if (type == QtWarningMsg)
        warnings << text;
}

// The real detector polls the board on a timer of its thread; the timer goes with the thread, not later
// from the thread that deletes the engine.
TEST_F(EngineTest, TheDetectorsTimerStopsInItsOwnThread)
{
    vdev_tavin::Factory factory;
    DaxVideoDeviceEngine* engine = factory.create("tavin");
    ASSERT_NE(engine, nullptr);
    QThread::msleep(300);  // the detector's thread runs and starts its timer
    // Installed just before the delete, so that only warnings raised while closing are collected,
    // and put back before the check.
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    delete engine;
    qInstallMessageHandler(previous);
    QMutexLocker lock(&warningsMutex);
    // Qt warns when a timer is stopped from a thread other than its own, so an empty text is the
    // proof. Comparing the joined text prints the warnings on failure.
    EXPECT_EQ(warnings.join(QLatin1Char('\n')).toStdString(), "");
}

} // namespace

#include "engine_test.moc"
