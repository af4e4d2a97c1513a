// Timer, sleep and lock of the utility library.
#include "zelstuff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

// Exercises the library's classes against the real clock, standard error, threads and the host's
// interfaces. The time checks leave wide margins, so that a slow machine does not fail them.
TEST(ZelTimer, TimesOutOnlyAfterTheSpan)
{
    ZelTimer timer;
    timer.Start();
    EXPECT_FALSE(timer.Timeout(10000));
    ZelTime::Sleep(20);
    // Asks for less than the 20 ms slept, which leaves room for rounding.
    EXPECT_TRUE(timer.Timeout(15));
    EXPECT_GE(timer.Elapsed(), 15);
    timer.Start();
    EXPECT_FALSE(timer.Timeout(10000));
    EXPECT_TRUE(timer.Timeout(0));
}

TEST(ZelTimer, ResetHoldsAtZeroUntilTheNextStart)
{
    ZelTimer timer;
    timer.Reset();
    ZelTime::Sleep(20);
    EXPECT_EQ(timer.Elapsed(), 0);
    // Zero elapsed is at least 0 but less than 1, so a reset timer passes only spans of zero or
    // less.
    EXPECT_TRUE(timer.Timeout(0));
    EXPECT_FALSE(timer.Timeout(1));
    timer.Start();
    ZelTime::Sleep(20);
    EXPECT_TRUE(timer.Timeout(15));
}

TEST(ZelDebug, PrintsOnlyWhileOpen)
{
    testing::internal::CaptureStderr();
    ZelDebug::Print("before %d\n", 1);
    EXPECT_TRUE(ZelDebug::Open());
    EXPECT_TRUE(ZelDebug::Open());
    EXPECT_TRUE(ZelDebug::IsOpen());
    ZelDebug::Print("open %d\n", 2);
    ZelDebug::Close();
    ZelDebug::Print("after %d\n", 3);
    // Compares the whole capture, so a line printed before Open or after Close would show; the
    // single Close also proves that opening twice does not nest.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "open 2\n");
    EXPECT_FALSE(ZelDebug::IsOpen());
}

TEST(ZelTime, SleepOfZeroOrLessReturnsAtOnce)
{
    const int64_t before = ZelTime::Milliseconds();
    ZelTime::Sleep(0);
    ZelTime::Sleep(-5);
    EXPECT_LT(ZelTime::Milliseconds() - before, 1000);
}

TEST(ZelLock, AutoLockIsRecursiveAndExcludesOtherThreads)
{
    ZelLock lock;
    std::atomic<bool> taken{false};
    {
        ZelAutoLock outer(lock);
        ZelAutoLock inner(lock);
        // Tried from another thread, because on this one a recursive lock would simply be taken
        // again. The join comes before `taken` is read.
        std::thread other([&] { taken = lock.TryLock(); });
        other.join();
        EXPECT_FALSE(taken);
    }
    std::thread other([&] {
        taken = lock.TryLock();
        // The thread must give the lock back before it ends, as a mutex may not be destroyed while
        // held.
        if (taken)
            lock.Unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(ZelIPSocket, ListsTheLoopbackAddressBothWays)
{
    // The stale entries show that the maps are cleared first.
    std::map<std::string, std::string> byAddress {{"stale", "x"}}, byInterface {{"stale", "x"}};
    ASSERT_TRUE(ZelIPSocket::GetHostIPAddresses(byAddress, byInterface));
    EXPECT_EQ(byAddress.count("stale"), 0u);
    ASSERT_EQ(byAddress.count("127.0.0.1"), 1u);
    const std::string loopback = byAddress["127.0.0.1"];
    EXPECT_FALSE(loopback.empty());
    EXPECT_EQ(byInterface[loopback], "127.0.0.1");
    // An interface may have several addresses, so the check goes from its name to its first
    // address and back to the name.
    for (const auto& [address, interface] : byAddress)
        EXPECT_EQ(byAddress[byInterface[interface]], interface) << address;
}
