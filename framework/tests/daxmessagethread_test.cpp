/*
 * Runs a message thread and checks what its caller can rely on: messages handled in queue order,
 * finished ones kept until taken, the idle hook, and shutdown. The tests queue messages they own
 * and watch the worker through atomics, a mutex-guarded id list and a semaphore that holds a
 * handler in place. Two tests destroy a thread that was not stopped beforehand and read the log
 * file for the line this leaves. Each subclass stops the thread in its own destructor, while its
 * members still exist.
 */
#include "daxlog.h"
#include "daxmessagethread.h"

#include "logwait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Records handled ids and hook calls; a message with id -1 blocks until the gate opens.
class Recorder : public DaxMessageThread
{
public:
    // Without this, the worker could still call the overrides and use mutex, ids and gate after
    // they were destroyed, since the base destructor runs later.
    ~Recorder() override { stop(); }

    std::vector<int> handled() const
    {
        // The worker may be appending, so the copy is made under the lock.
        QMutexLocker lock(&mutex);
        return ids;
    }

    std::atomic<int> idles {0};
    std::atomic<bool> initDone {false};
    std::atomic<bool> cleanupDone {false};
    std::atomic<bool> blockedEntered {false};
    std::atomic<bool> blockedLeft {false};
    QSemaphore gate;

protected:
    void init() override { initDone = true; }
    void cleanup() override { cleanupDone = true; }
    void idle() override { ++idles; }
    void handleMessage(DaxMessage* message) override
    {
        if (message->id() == -1) {
            blockedEntered = true;
            gate.acquire();
            blockedLeft = true;
        }
        // Taken only after the gate, so handled() can be called while a handler is blocked.
        QMutexLocker lock(&mutex);
        ids.push_back(message->id());
    }

private:
    mutable QMutex mutex;
    std::vector<int> ids;
};

template <typename Predicate> bool eventually(Predicate done)
{
    // At most 1000 polls of 5 ms, about five seconds; the check after the loop also covers a
    // change during the last sleep.
    for (int i = 0; i < 1000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

TEST(DaxMessageThread, QueuedBeforeStartAreHandledInOrder)
{
    Recorder thread;
    std::vector<std::unique_ptr<DaxMessage>> messages;
    for (int i = 0; i < 5; ++i) {
        messages.push_back(std::make_unique<DaxMessage>(i));
        thread.queue(messages.back().get());
    }
    thread.queue(nullptr);
    EXPECT_EQ(thread.pending(), 5);
    thread.start();
    thread.start();
    DaxMessage last(5);
    // Queued behind the other five, so its return means that all six ids have been handled.
    thread.queueAndWait(&last);
    EXPECT_EQ(thread.handled(), (std::vector<int> {0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(thread.initDone);
    // The waited-for message was collected, the others stay until taken.
    EXPECT_EQ(thread.completed(), 5);
    EXPECT_EQ(thread.pending(), 0);
    // Five are left, 0 to 4. Message 2 can be taken once, null takes 0, and the zero-timeout wait
    // takes 1, which leaves 3 and 4.
    EXPECT_TRUE(thread.removeCompleted(messages[2].get()));
    EXPECT_FALSE(thread.removeCompleted(messages[2].get()));
    EXPECT_TRUE(thread.removeCompleted(nullptr)); // the oldest, 0
    EXPECT_TRUE(thread.waitForCompleted(messages[1].get(), 0));
    EXPECT_EQ(thread.completed(), 2);
    thread.stop();
    EXPECT_TRUE(thread.cleanupDone);
    EXPECT_FALSE(thread.isRunning());
}

TEST(DaxMessageThread, QueueAndWaitReturnsAfterTheHandler)
{
    Recorder thread;
    thread.start();
    DaxMessage blocked(-1);
    std::thread opener([&] {
        eventually([&] { return thread.blockedEntered.load(); });
        // Keeps the handler blocked a while longer, so a queueAndWait() that returned early would
        // find blockedLeft still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        thread.gate.release();
    });
    thread.queueAndWait(&blocked);
    EXPECT_TRUE(thread.blockedLeft);
    EXPECT_EQ(thread.completed(), 0);
    opener.join();
}

TEST(DaxMessageThread, WaitForCompletedTimesOut)
{
    Recorder thread;
    thread.start();
    DaxMessage never(1);
    EXPECT_FALSE(thread.waitForCompleted(&never, 20));
}

TEST(DaxMessageThread, IdleHookRunsWhenNothingArrives)
{
    Recorder thread;
    thread.setIdleTimeout(10);
    EXPECT_EQ(thread.idleTimeout(), 10);
    thread.start();
    EXPECT_TRUE(eventually([&] { return thread.idles >= 3; }));
    EXPECT_TRUE(thread.handled().empty());
}

TEST(DaxMessageThread, DestroyingARunningThreadStopsItFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath("thread.log");
    ASSERT_TRUE(openLogFile(log));
    // The plain base class has no subclass destructor to call stop(), so delete meets a running
    // thread.
    auto* thread = new DaxMessageThread;
    thread->setIdleTimeout(10);
    thread->start();
    DaxMessage message(3);
    thread->queueAndWait(&message);
    delete thread;
    EXPECT_TRUE(logContains(log, "DaxMessageThread not stopped before destruction\n"));
}

// Its handler blocks on state outside the object, so it may run on while the object is destroyed.
class Blocker : public DaxMessageThread
{
public:
    Blocker(QSemaphore& gate, std::atomic<bool>& entered)
        : _gate(gate)
        , _entered(entered)
    {
    }
    ~Blocker() override { stop(); }

protected:
    void handleMessage(DaxMessage*) override
    {
        _entered = true;
        _gate.acquire();
    }

private:
    QSemaphore& _gate;
    std::atomic<bool>& _entered;
};

TEST(DaxMessageThread, AStuckHandlerIsWaitedForNotFreedUnder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath("stuck.log");
    ASSERT_TRUE(openLogFile(log));
    QSemaphore gate;
    std::atomic<bool> entered {false};
    auto thread = std::make_unique<Blocker>(gate, entered);
    thread->setIdleTimeout(10); // stop waits 40 ms only
    thread->start();
    DaxMessage blocked(1);
    thread->queue(&blocked);
    // The handler must already be inside acquire(), or the thread could stop without ever getting
    // stuck.
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    std::atomic<bool> released {false};
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set before the release: the handler can't finish earlier, so destruction that truly
        // waited finds it true. The 300 ms outlast the 40 ms wait, so the failure is logged first.
        released = true;
        gate.release();
    });
    // The handler is still running on the object: destruction waits for it.
    thread.reset();
    EXPECT_TRUE(released);
    EXPECT_TRUE(logContains(log, "Wait for thread failed\n"));
    opener.join();
}

} // namespace
