// The real-time frame clock beside ordinary work on its processor: hardware's clock does not wait for the
// host, so the board's interrupts keep time whatever runs at ordinary priority, and the ticks it could not
// deliver on time are counted. Runs as root (real-time scheduling), as CI does.
#include "grv4.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using grv4sim::board;
using namespace std::chrono_literals;

// Ordinary threads that keep one processor busy at a weight far above a thread of nice 0, until destroyed.
class BusyThreads
{
public:
    BusyThreads(int cpu, int count)
    {
        for (int i = 0; i < count; ++i)
            _threads.emplace_back([this, cpu] {
                pinTo(cpu);
                ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), -20);
                ++_started;
                while (!_stop.load(std::memory_order_relaxed)) { }
            });
        while (_started.load() < count)
            std::this_thread::yield();
    }
    ~BusyThreads()
    {
        _stop = true;
        for (std::thread& t : _threads)
            t.join();
    }

    static void pinTo(int cpu)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        ::sched_setaffinity(0, sizeof set, &set);
    }

private:
    std::atomic<bool> _stop {false};
    std::atomic<int> _started {0};
    std::vector<std::thread> _threads;
};

constexpr int kBusyThreads = 4;
// Two seconds of 29.97: many chances for a starved clock to miss a tick.
constexpr uint64_t kTicks = 60;

// Waits on the board's frame interrupt as the recorder's VBI thread does (100 ms a wait) until the clock
// has made `ticks` more frames; the waits that timed out.
int timedOutWaitsOver(uint64_t ticks)
{
    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
    factory.FindLocalDevices();
    factory.CreateLocalDevice(0, dev);
    dev->Open();
    auto* irq = dynamic_cast<GRV4InterruptIO*>(dev->GetWidget(GRV4_WidgetType_InterruptIO, 0));
    int timedOut = 0;
    const uint64_t end = board().frameCount() + ticks;
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (irq && board().frameCount() < end && std::chrono::steady_clock::now() < limit)
        timedOut += irq->WaitForInterrupt(GRV4_InterruptSource_VideoOutputFrame, 100) == GRV4_Status_Timeout;
    factory.ReleaseDevice(dev);
    return timedOut;
}

class Grv4Clock : public testing::Test
{
protected:
    void SetUp() override
    {
        board().reset();
        ASSERT_EQ(::sched_getaffinity(0, sizeof _affinity, &_affinity), 0);
        // The clock thread starts on the processor the busy threads share, at the test thread's nice 0.
        _cpu = ::sched_getcpu();
        BusyThreads::pinTo(_cpu);
    }
    void TearDown() override
    {
        board().reset();
        ::sched_setaffinity(0, sizeof _affinity, &_affinity);
    }

    int _cpu = 0;
    cpu_set_t _affinity;
};

TEST_F(Grv4Clock, InterruptsKeepTimeBesideOrdinaryWorkOnTheirProcessor)
{
    BusyThreads busy(_cpu, kBusyThreads);
    board().setClockMode(grv4sim::ClockMode::RealTime);
    EXPECT_EQ(timedOutWaitsOver(kTicks), 0) << "frame interrupts 100 ms late or more";
    const grv4sim::ClockTiming timing = board().clockTiming();
    EXPECT_TRUE(timing.realTimePriority);
    EXPECT_GE(timing.ticks, kTicks);
    EXPECT_EQ(timing.late, 0u) << "worst " << timing.worstLateMs << " ms";
}

// Where real-time scheduling is refused (here: a child without CAP_SYS_NICE), the clock goes on at the
// priority it inherited, says so, and counts the ticks the busy threads made it miss.
TEST_F(Grv4Clock, WithoutRealTimePriorityTheLateTicksAreCounted)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        grv4sim::ClockTiming timing;
        {
            BusyThreads busy(_cpu, kBusyThreads);
            __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct caps[2] {};
            ::syscall(SYS_capget, &header, caps);
            caps[0].effective &= ~(1u << CAP_SYS_NICE);
            caps[0].permitted &= ~(1u << CAP_SYS_NICE);
            if (::syscall(SYS_capset, &header, caps) != 0)
                ::_exit(2);
            board().setClockMode(grv4sim::ClockMode::RealTime);
            const auto limit = std::chrono::steady_clock::now() + 60s;
            while (board().clockTiming().late == 0 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(10ms);
            timing = board().clockTiming();
            board().setClockMode(grv4sim::ClockMode::Manual);
        }
        const bool written = ::write(pipeFds[1], &timing, sizeof timing) == sizeof timing;
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    grv4sim::ClockTiming timing;
    const bool read = ::read(pipeFds[0], &timing, sizeof timing) == sizeof timing;
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    ASSERT_TRUE(read);
    EXPECT_FALSE(timing.realTimePriority);
    EXPECT_GT(timing.late, 0u) << "worst " << timing.worstLateMs << " ms";
    EXPECT_GE(timing.worstLateMs, 1000.0 / 30) << "a late tick went out a period or more after its time";
}

} // namespace
