/*
 * Checks the queue, the locked value and the timer, first in a single thread and then, for the two
 * containers, with threads writing while the test reads. The concurrent tests write numbered data,
 * so a lost, reordered or half-written value shows up as a wrong number.
 */
#include "daxfifo.h"
#include "daxlockedvalue.h"
#include "daxtimer.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(DaxFifo, OrderAndPushToFront)
{
    DaxFifo<QString> fifo;
    EXPECT_TRUE(fifo.isEmpty());
    fifo.push("a");
    fifo.push("b");
    fifo.pushToFront("c");
    EXPECT_EQ(fifo.size(), 3);
    EXPECT_EQ(fifo.pop(), "c");
    EXPECT_EQ(fifo.pop(), "a");
    EXPECT_EQ(fifo.pop(), "b");
    EXPECT_TRUE(fifo.isEmpty());
}

TEST(DaxFifo, BoundsPopOnEmptyAndClear)
{
    DaxFifo<int> fifo;
    // Popping an empty queue is a caller error, but yields a default value rather than a crash.
    EXPECT_EQ(fifo.pop(), 0);
    for (int i = 0; i < 40; ++i)
        fifo.push(i);
    EXPECT_EQ(fifo.size(), 40);
    // This 0 is the first value pushed, not the default of an empty queue, as the size dropping to
    // 39 confirms.
    EXPECT_EQ(fifo.pop(), 0);
    EXPECT_EQ(fifo.size(), 39);
    fifo.clear();
    EXPECT_TRUE(fifo.isEmpty());
    EXPECT_EQ(fifo.size(), 0);
    DaxFifo<int*> pointers;
    EXPECT_EQ(pointers.pop(), nullptr);
}

TEST(DaxFifo, DestroyingLeavesPointeesAlive)
{
    // The queue holds plain pointers and does not own their targets. If it deleted them, the
    // unique_ptr would free the int a second time.
    auto owned = std::make_unique<int>(7);
    {
        DaxFifo<int*> fifo;
        fifo.push(owned.get());
    }
    EXPECT_EQ(*owned, 7);
}

TEST(DaxFifo, ManyProducersOneConsumerKeepEachProducersOrder)
{
    constexpr int producers = 4;
    constexpr int perProducer = 20000;
    DaxFifo<std::pair<int, int>> fifo;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&fifo, p] {
            for (int i = 0; i < perProducer; ++i)
                fifo.push({p, i});
        });
    }
    std::vector<int> next(producers, 0);
    int taken = 0;
    while (taken < producers * perProducer) {
        // Checking first and popping later works because this is the only consumer; with a second
        // one the queue could become empty in between.
        if (fifo.isEmpty()) {
            std::this_thread::yield();
            continue;
        }
        const auto [p, i] = fifo.pop();
        // Producers may interleave freely, so only the order within each producer is checked.
        ASSERT_EQ(i, next[p]) << "producer " << p;
        ++next[p];
        ++taken;
    }
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(fifo.isEmpty());
}

TEST(DaxLockedValue, SnapshotAndSet)
{
    DaxLockedValue<QString> value;
    EXPECT_TRUE(value.get().isEmpty());
    value.set("one");
    QString snapshot = value.get();
    value.set("two");
    EXPECT_EQ(snapshot, "one");
    EXPECT_EQ(value.get(), "two");

    DaxLockedValue<std::vector<int>> shared;
    std::atomic<bool> stop {false};
    std::thread writer([&] {
        // All 16 elements carry the same number, so a reader that saw a mix of two writes would
        // find unequal elements.
        for (int i = 1; i <= 2000; ++i)
            shared.set(std::vector<int>(16, i));
        stop = true;
    });
    while (!stop) {
        const std::vector<int> v = shared.get();
        for (int x : v)
            ASSERT_EQ(x, v.front()); // never a torn value
    }
    writer.join();
    EXPECT_EQ(shared.get().front(), 2000);
}

TEST(DaxTimer, StartStopAndTimeout)
{
    DaxTimer never;
    EXPECT_TRUE(never.timeout(1, 0)); // start 0: any positive limit is long past

    DaxTimer timer;
    timer.start();
    EXPECT_TRUE(timer.timeout(0, 0));
    EXPECT_FALSE(timer.timeout(3600, 0));
    EXPECT_LT(timer.time().sec, 0); // not stopped yet
    timer.stop();
    const DaxTimeStamp elapsed = timer.time();
    EXPECT_TRUE(elapsed >= DaxTimeStamp(0, 0));
    // Microseconds must be normalised by borrowing a second: from 1.900000 to 2.100000 is 0 s and
    // 200000 us, not 1 s and -800000 us.
    EXPECT_GE(elapsed.usec, 0);
    EXPECT_LE(elapsed.usec, 999999);
}

} // namespace
