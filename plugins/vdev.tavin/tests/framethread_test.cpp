// The frame thread's passes, queue bound and flush against a scripted device.
#include "framethread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

// Metadata key under which a test frame carries its number, so that order and identity can be
// checked after a trip through the queue.
const DaxId kNumber(1000);

DaxFrame numbered(int n)
{
    DaxFrame frame;
    frame.meta().insert(kNumber, n);
    return frame;
}

int numberOf(const DaxFrame& frame)
{
    return frame.meta().valueFor(kNumber).toInt();
}

// A device whose answers the test sets. The frame thread calls the device methods while the test
// thread changes the script and reads the counters, so the plain values are atomic and the lists
// are guarded by the mutex.
class ScriptedThread : public FrameThread
{
public:
    // Counts down as frames are read and also numbers them: with 25 available the first frame is
    // 25, the next 24.
    std::atomic<int> available {0};
    // Zero delivers a frame; any other value is returned as the error and uses up no frame.
    std::atomic<int> readResult {0};
    std::atomic<bool> accept {true};
    std::atomic<bool> holdFlush {false};
    std::atomic<int> reads {0};
    std::atomic<int> housekeepings {0};
    std::atomic<int> flushes {0};

    QMutex mutex;
    QList<int> writeResults;  // taken in order, then 0
    QList<int> written;       // numbers of the frames the device took
    QList<int> attempts;      // numbers of every frame offered

    // Ends a flush held back by holdFlush. The tests run it on the frame thread.
    void finishFlush() { emit flushed(DaxMetadataHash()); }

protected:
    // Passes run only when the test asks for them.
    void deviceStartup() override { setHousekeepingTimer(0); }
    bool deviceCanAcceptFrame() override { return accept; }
    bool deviceHasFrameAvailable() override { return available > 0; }
    DaxError deviceRead(DaxFrame& frame) override
    {
        // Counted before the result is known, so failed reads count as well.
        ++reads;
        const int result = readResult;
        if (result == 11)
            return DaxError(11);
        if (result != 0)
            return DaxError(result);
        frame = numbered(available--);
        return DaxError(0);
    }
    DaxError deviceWrite(const DaxFrame& frame) override
    {
        QMutexLocker lock(&mutex);
        // Noted before the result is taken, so a frame that is refused and offered again appears
        // twice.
        attempts << numberOf(frame);
        const int result = writeResults.isEmpty() ? 0 : writeResults.takeFirst();
        if (result == 0)
            written << numberOf(frame);
        return DaxError(result);
    }
    void deviceFlush() override
    {
        // With holdFlush set the base class is not called, so the flush stays pending until
        // finishFlush().
        ++flushes;
        if (!holdFlush)
            FrameThread::deviceFlush();
    }
    void deviceHousekeeping() override { ++housekeepings; }
};

class FrameThreadTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these
        // must outlive this function. The application is made once and stays until the process
        // ends.
        static int argc = 1;
        static char name[] = "framethread_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void TearDown() override
    {
        // The thread must have ended before the script's members, which its device calls use, are
        // destroyed.
        thread.quit();
        thread.wait();
    }
    void startIn(DaxVideoDeviceSetup::Mode mode, int buffers = 40)
    {
        DaxVideoDeviceSetup setup;
        setup.setMode(mode);
        setup.setMaxBuffers(buffers);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(thread.start(setup));
        sync();
    }
    // Waits until everything posted to the thread so far has run.
    void sync()
    {
        // The empty call is queued behind earlier ones and the caller blocks until it has run.
        // Calling this from the frame thread itself, or holding a mutex a device method needs,
        // would deadlock.
        QMetaObject::invokeMethod(&thread, [] {}, Qt::BlockingQueuedConnection);
    }
    void pass()
    {
        // Asks for one pass; the sync makes sure its results can be checked on return.
        thread.housekeeping();
        sync();
    }

    ScriptedThread thread;
};

TEST_F(FrameThreadTest, CapturePassMovesAtMostTenFrames)
{
    thread.available = 25;
    startIn(DaxVideoDeviceSetup::Capture);
    std::atomic<int> ready {0};
    // A direct connection runs the lambda on the frame thread, hence the atomic counter.
    QObject::connect(&thread, &FrameThread::ready, &thread, [&ready] { ++ready; }, Qt::DirectConnection);
    // 25 frames arrive as 10, 10 and 5; the fourth pass finds none.
    for (int expected : {10, 20, 25, 25}) {
        pass();
        EXPECT_EQ(thread.framesInQueue(), expected);
    }
    // One signal for each pass that brought frames, not one for each frame; the empty pass sends
    // none.
    EXPECT_EQ(ready, 3);
    DaxFrame frame;
    ASSERT_EQ(thread.readFrame(frame), DaxError(0));
    // The queue hands out the oldest frame first, and the countdown began at 25.
    EXPECT_EQ(numberOf(frame), 25);
}

TEST_F(FrameThreadTest, CaptureStopsAtTheBufferCount)
{
    thread.available = 25;
    startIn(DaxVideoDeviceSetup::Capture, 15);
    // The second pass stops after five frames because the queue then holds its 15, although ten
    // more are available.
    for (int expected : {10, 15, 15}) {
        pass();
        EXPECT_EQ(thread.framesInQueue(), expected);
    }
    EXPECT_TRUE(thread.isQueueFull());
    DaxFrame frame;
    thread.readFrame(frame);
    sync();
    // Taking one frame left 14. The read itself sets off the refill, as no pass was asked for
    // here.
    EXPECT_EQ(thread.framesInQueue(), 15);
}

TEST_F(FrameThreadTest, CaptureTryAgainIsBoundedAndAFailureEndsThePass)
{
    thread.available = 5;
    thread.readResult = 11;
    startIn(DaxVideoDeviceSetup::Capture);
    pass();
    // A try-again answer counts towards the ten tries of a pass; otherwise a device that keeps
    // giving it would hold the thread in the loop.
    EXPECT_EQ(thread.reads, 10);
    EXPECT_EQ(thread.framesInQueue(), 0);

    QList<int> failures;
    QObject::connect(&thread, &FrameThread::readFromHardwareFailed, &thread,
                     [&failures](const DaxError& err) { failures << (err == DaxError(22) ? 22 : -1); },
                     Qt::DirectConnection);
    thread.readResult = 22;
    pass();
    EXPECT_EQ(failures, QList<int>({22}));
    // One read more than before: the failure ended the pass at its first try.
    EXPECT_EQ(thread.reads, 11);
}

TEST_F(FrameThreadTest, PlaybackRetriesARefusedFrameFirstAndDropsAFailedOne)
{
    startIn(DaxVideoDeviceSetup::Playback);
    QList<int> failed;
    QObject::connect(&thread, &FrameThread::writeToHardwareFailed, &thread,
                     [&failed](const DaxError& err, const DaxFrame& frame) {
                         failed << (err == DaxError(22) ? numberOf(frame) : -1);
                     },
                     Qt::DirectConnection);
    // Keeps the device closed while the frames are queued, so that writing starts only with the
    // pass below.
    thread.accept = false;
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(thread.writeFrame(numbered(n)), DaxError(0));
    sync();
    {
        // The lock ends with this block, because deviceWrite() takes the same mutex during the
        // pass.
        QMutexLocker lock(&thread.mutex);
        thread.writeResults = {11, 0, 22};
    }
    thread.accept = true;
    pass();
    QMutexLocker lock(&thread.mutex);
    // Frame 1 gets 11 and is offered again, then gets 0 and is written. Frame 2 gets 22, is
    // reported and dropped, and the pass ends with frame 3 still queued.
    EXPECT_EQ(thread.attempts, QList<int>({1, 1, 2}));
    EXPECT_EQ(thread.written, QList<int>({1}));
    EXPECT_EQ(failed, QList<int>({2}));
    EXPECT_EQ(thread.framesInQueue(), 1);
}

TEST_F(FrameThreadTest, PlaybackPassWritesAtMostTen)
{
    startIn(DaxVideoDeviceSetup::Playback);
    thread.accept = false;
    for (int n = 1; n <= 12; ++n)
        thread.writeFrame(numbered(n));
    sync();
    thread.accept = true;
    pass();
    // Twelve queued, ten written.
    EXPECT_EQ(thread.framesInQueue(), 2);
}

TEST_F(FrameThreadTest, FlushEmptiesTheQueueAndHoldsFramesUntilFlushed)
{
    startIn(DaxVideoDeviceSetup::Playback);
    thread.accept = false;
    thread.writeFrame(numbered(1));
    thread.writeFrame(numbered(2));
    sync();
    thread.holdFlush = true;
    thread.flush();
    thread.flush();  // only logs
    sync();
    EXPECT_EQ(thread.flushes, 1);
    // Frames 1 and 2 are discarded without being offered to the device.
    EXPECT_EQ(thread.framesInQueue(), 0);

    // From here on only the pending flush can keep frame 3 from the device.
    thread.accept = true;
    thread.writeFrame(numbered(3));
    pass();
    {
        QMutexLocker lock(&thread.mutex);
        EXPECT_TRUE(thread.attempts.isEmpty());
    }
    EXPECT_EQ(thread.framesInQueue(), 1);

    // Emitted on the frame thread, where the call has finished before the next pass is asked for.
    QMetaObject::invokeMethod(&thread, [this] { thread.finishFlush(); }, Qt::BlockingQueuedConnection);
    pass();
    QMutexLocker lock(&thread.mutex);
    EXPECT_EQ(thread.written, QList<int>({3}));
}

TEST_F(FrameThreadTest, IdleModeOnlyKeepsHouse)
{
    thread.available = 5;
    startIn(DaxVideoDeviceSetup::Idle);
    thread.writeFrame(numbered(1));
    sync();
    // The write sets off one pass. It reaches housekeeping but neither reads the available frames
    // nor offers the queued one.
    EXPECT_EQ(thread.housekeepings, 1);
    EXPECT_EQ(thread.reads, 0);
    QMutexLocker lock(&thread.mutex);
    EXPECT_TRUE(thread.attempts.isEmpty());
}

TEST_F(FrameThreadTest, EmptyReadSaysTryAgainAndASecondStartIsRefused)
{
    startIn(DaxVideoDeviceSetup::Capture);
    DaxFrame frame = numbered(7);
    EXPECT_EQ(thread.readFrame(frame), DaxError(11));
    // An empty read leaves the caller's frame as it was.
    EXPECT_EQ(numberOf(frame), 7);
    // The refused start must not replace the running set-up with the default one, which the next
    // check confirms.
    EXPECT_FALSE(thread.start(DaxVideoDeviceSetup()));
    EXPECT_EQ(thread.currentSetup().mode(), DaxVideoDeviceSetup::Capture);
}

} // namespace
