#include "timecodetrigger.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <string>

namespace {

DaxTimecode tcAt(int frame)
{
    return DaxTimecode(frame, 25, false);
}

class TimecodeTriggerTest : public testing::Test
{
protected:
    TimecodeTriggerTest() { trigger.setDelay(4); }

    // Feeds one timecode; returns "start", "stop" or "" for what was emitted by this call.
    std::string feed(const DaxTimecode& tc)
    {
        const qsizetype started = startedSpy.count();
        const qsizetype stopped = stoppedSpy.count();
        trigger.setTimecode(tc);
        std::string result;
        if (startedSpy.count() != started)
            result += "start";
        if (stoppedSpy.count() != stopped)
            result += "stop";
        return result;
    }

    // Index (1-based) of the call that emitted, 0 when none did.
    int feedUntilSignal(const std::function<DaxTimecode(int)>& sequence, int calls)
    {
        for (int i = 1; i <= calls; ++i) {
            if (!feed(sequence(i)).empty())
                return i;
        }
        return 0;
    }

    TimecodeTrigger trigger;
    QSignalSpy startedSpy {&trigger, &TimecodeTrigger::timecodeHasStarted};
    QSignalSpy stoppedSpy {&trigger, &TimecodeTrigger::timecodeHasStopped};
};

TEST_F(TimecodeTriggerTest, RunningTimecodeStartsOnTheSixthChange)
{
    EXPECT_EQ(feed(tcAt(100)), ""); // first valid timecode only becomes the last one
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(feed(tcAt(100 + i)), "") << i;
    EXPECT_EQ(feed(tcAt(106)), "start");
    EXPECT_EQ(trigger.state(), TimecodeTrigger::Running);
    for (int i = 7; i < 30; ++i)
        EXPECT_EQ(feed(tcAt(100 + i)), "");
}

TEST_F(TimecodeTriggerTest, FieldRateRepeatsCountAsRunning)
{
    feed(tcAt(100));
    // Each value twice: the second arrival is skipped, so six changes take twelve calls.
    EXPECT_EQ(feedUntilSignal([](int i) { return tcAt(100 + (i + 1) / 2); }, 40), 11);
    for (int i = 12; i < 40; ++i)
        EXPECT_EQ(feed(tcAt(100 + (i + 1) / 2)), "");
    EXPECT_EQ(startedSpy.count(), 1);
    EXPECT_EQ(stoppedSpy.count(), 0);
}

TEST_F(TimecodeTriggerTest, StopTakesTwiceAsManyCallsAsStart)
{
    int frame = 100;
    feed(tcAt(frame));
    ASSERT_EQ(feedUntilSignal([&](int) { return tcAt(++frame); }, 10), 6);
    // Frozen: repeats alternate between skipped and observed as stopped.
    const int stopCall = feedUntilSignal([&](int) { return tcAt(frame); }, 20);
    EXPECT_EQ(stopCall, 12);
    EXPECT_EQ(trigger.state(), TimecodeTrigger::Stopped);
}

TEST_F(TimecodeTriggerTest, LostTimecodeCountsAsStoppedEveryCall)
{
    int frame = 100;
    feed(tcAt(frame));
    ASSERT_EQ(feedUntilSignal([&](int) { return tcAt(++frame); }, 10), 6);
    EXPECT_EQ(feedUntilSignal([](int) { return DaxTimecode(); }, 10), 6);
    EXPECT_EQ(stoppedSpy.count(), 1);
    // Timecode comes back: the first valid value is compared with the invalid last one.
    frame = 500;
    EXPECT_EQ(feedUntilSignal([&](int) { return tcAt(++frame); }, 20), 7);
}

TEST_F(TimecodeTriggerTest, ObservationsOfTheReportedStateDoNotResetTheCount)
{
    int frame = 100;
    feed(tcAt(frame));
    ASSERT_EQ(feedUntilSignal([&](int) { return tcAt(++frame); }, 10), 6);
    // Three stopped observations, running again, then the stop run resumes where it was.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(feed(DaxTimecode()), "");
    EXPECT_EQ(feed(tcAt(frame + 10)), ""); // after an invalid one: only becomes the last timecode
    EXPECT_EQ(feed(tcAt(frame + 11)), ""); // running, the reported state: neither counts nor resets
    EXPECT_EQ(feed(DaxTimecode()), "");
    EXPECT_EQ(feed(DaxTimecode()), "");
    EXPECT_EQ(feed(DaxTimecode()), "stop");
}

TEST_F(TimecodeTriggerTest, NothingBeforeAValidTimecode)
{
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(feed(DaxTimecode()), "");
    EXPECT_EQ(trigger.state(), TimecodeTrigger::None);
}

} // namespace
