// The asynchronous handler's event loop on a broken listener: the pause grows from 100 ms to 1 s, the
// listener is reopened after every fifth failure in a row, the warning is rate-limited, and no event is
// lost or reordered. Time is the test's: pauses move a virtual clock.
#include "configeventloop.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// A listener that plays a script: a number is an event of that parameter id, 0 a failed wait.
class ScriptedSource : public ConfigEventLoop::Source
{
public:
    explicit ScriptedSource(std::deque<uint32_t> script)
        : _script(std::move(script))
    {
    }
    bool wait(ConfigEvent& event) override
    {
        if (_script.empty()) {
            loop->stop(); // the script is over
            return false;
        }
        const uint32_t next = _script.front();
        _script.pop_front();
        if (next == 0)
            return false;
        event = ConfigEvent();
        event.paramID = static_cast<eParam_t>(next);
        return true;
    }
    bool reopen() override
    {
        reopens.push_back(waits());
        return true;
    }
    void interrupt() override { ++interrupts; }
    int waits() const { return int(_total - _script.size()); }

    ConfigEventLoop* loop = nullptr;
    std::vector<int> reopens; // after how many waits
    int interrupts = 0;

private:
    std::deque<uint32_t> _script;
    std::size_t _total = 0;

public:
    void setTotal() { _total = _script.size(); }
};

class VirtualTime : public ConfigEventLoop::Timebase
{
public:
    ConfigEventLoop::Clock::time_point now() const override { return _now; }
    void pause(Ms delay) override
    {
        pauses.push_back(delay.count());
        _now += delay;
    }
    void wake() override { }
    std::vector<long> pauses;

private:
    ConfigEventLoop::Clock::time_point _now {};
};

struct Outcome
{
    std::vector<uint32_t> handled;
    std::vector<std::string> warnings;
};

Outcome run(ScriptedSource& source, VirtualTime& time)
{
    ConfigEventLoop loop(source, {}, &time);
    source.loop = &loop;
    source.setTotal();
    Outcome r;
    ConfigEvent event;
    loop.run(
        event, [&](ConfigEvent& e) { r.handled.push_back(e.GetParamID()); },
        [&](const std::string& text) { r.warnings.push_back(text); });
    return r;
}

TEST(EventLoop, FailuresBackOffReopenAndNeverLoseTheEventsAround)
{
    // Two events, twelve failed waits, two events.
    std::deque<uint32_t> script {11, 12};
    script.insert(script.end(), 12, 0);
    script.insert(script.end(), {13, 14});
    ScriptedSource source(script);
    VirtualTime time;
    const Outcome r = run(source, time);

    EXPECT_EQ(r.handled, (std::vector<uint32_t> {11, 12, 13, 14}));
    EXPECT_EQ(time.pauses,
        (std::vector<long> {100, 200, 400, 800, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(source.reopens, (std::vector<int> {7, 12})) << "after the fifth and the tenth failure in a row";
    // 8.5 s of pauses lie between the first failure and the twelfth: one warning.
    EXPECT_EQ(r.warnings, std::vector<std::string> {"_networkEventListener.WaitForConfigEvent FAILED!"});
}

TEST(EventLoop, TheWarningComesBackEveryTenSecondsWithTheFailuresInBetween)
{
    std::deque<uint32_t> script(25, 0); // 25 failures: 1 s apart once the pause is at its longest
    script.push_back(5);
    ScriptedSource source(script);
    VirtualTime time;
    const Outcome r = run(source, time);
    EXPECT_EQ(r.handled, std::vector<uint32_t> {5});
    ASSERT_EQ(r.warnings.size(), 3u);
    EXPECT_EQ(r.warnings[1],
        "_networkEventListener.WaitForConfigEvent FAILED! (13 failures since the last warning)");
    EXPECT_EQ(r.warnings[2],
        "_networkEventListener.WaitForConfigEvent FAILED! (10 failures since the last warning)");
}

TEST(EventLoop, ASuccessStartsThePauseOverAndStopEndsTheLoop)
{
    ScriptedSource source({0, 0, 0, 7, 0});
    VirtualTime time;
    const Outcome r = run(source, time);
    EXPECT_EQ(time.pauses, (std::vector<long> {100, 200, 400, 100}));
    EXPECT_EQ(r.handled, std::vector<uint32_t> {7});
    EXPECT_GE(source.interrupts, 1) << "stop() interrupts the wait";

    ScriptedSource never({1, 2});
    ConfigEventLoop loop(never, {}, &time);
    never.loop = &loop;
    loop.stop();
    ConfigEvent event;
    int handled = 0;
    loop.run(
        event, [&](ConfigEvent&) { ++handled; }, [](const std::string&) {});
    EXPECT_EQ(handled, 0) << "a loop stopped before it runs returns at once";
}

} // namespace
