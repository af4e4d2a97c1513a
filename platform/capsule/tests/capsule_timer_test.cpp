// Timers on the virtual clock: re-armed one-shots, periodic timers, cancel of a queued and of a deferred
// timeout, timers ending with their capsule, the clock-change brackets, id validity; one real-clock timer.
#include "capsuletest.h"

#include <gtest/gtest.h>

using capsuletest::trace;

namespace {

// Widens before multiplying, so the product does not overflow where long has 32 bits. For example,
// ms(50) is 50000000 nanoseconds.
RTTimespec ms(long n)
{
    return RTTimespec::fromNanoseconds(int64_t(n) * 1000000);
}

class Ticker : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Ticker;
        // The state decides what a timeout of t does: RunS logs it, HoldS defers it. A timeout of
        // u is handled at TOP and so in both states.
        static const RTActorClass& cls = RTActorClass::define<C>("Ticker")
                                             .states({"RunS", "HoldS"})
                                             .initial("TOP", &C::init, "RunS")
                                             .transitions({
                                                 {"RunS", "t", "timeout", &C::onT, rtStay},
                                                 {"HoldS", "t", "timeout", &C::hold, rtStay},
                                                 {"TOP", "u", "timeout", &C::onU, rtStay},
                                             })
                                             .build();
        return cls;
    }
    RTTiming t {this, "t"};
    RTTiming u {this, "u"};
    // Names the latest timer started on t. onU() cancels through it, so a test has to store the
    // result of informIn() or informEvery() here.
    RTTimerId tid;
    RTTimerId uid;
    RTTimespec rearm; // non-zero: each t timeout starts t again for this long
    bool cancelTOnU = false; // a u timeout cancels t
    RTTimespec start;

private:
    // Logged times count from here, which makes the expected strings independent of the clock's
    // starting value.
    void init() { start = RTTimespec::now(); }
    void log(const char* port)
    {
        // Builds lines such as "t timeout at 50", in whole milliseconds since start; any fraction
        // is cut off.
        std::string line = std::string(port) + " " + getSignalName() + " at "
            + std::to_string((RTTimespec::now() - start).nanoseconds() / 1000000);
        // A timer started without data delivers a null pointer here. With the value 7 the line
        // ends in " data 7".
        if (getMsg()->getData())
            line += " data " + getMsg()->encodeData();
        trace().add(line);
    }
    void onT()
    {
        log("t");
        // The one-shot that led here is spent, so its id can be overwritten by that of the next
        // one.
        if (!rearm.isZero())
            tid = t.informIn(rearm);
    }
    void onU()
    {
        log("u");
        if (cancelTOnU)
            t.cancelTimer(tid);
    }
    // The message moves to the port's deferred queue, where deferredCount() sees it. Nothing in
    // this class recalls it.
    void hold() { defer(); }
};

// Starts in HoldS, which defers the timeouts of t.
class HoldingTicker : public Ticker
{
public:
    static const RTActorClass& rtClass()
    {
        // Replaces the inherited initial transition with one that has no action, so start is not
        // set. The timeouts of t never need it here, since hold() does not log.
        static const RTActorClass& cls
            = RTActorClass::define<HoldingTicker>("HoldingTicker", &Ticker::rtClass)
                  .initials({{"TOP", nullptr, "HoldS"}})
                  .build();
        return cls;
    }
};

class Dial : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = RTActorClass::define<Dial>("Dial").build();
        return cls;
    }
    RTRole ticker {this, "ticker", &Ticker::rtClass, RTRole::Optional};
    RTFrame frame {this};
};

class Timers : public ::testing::Test
{
protected:
    // Starts the runtime and places a capsule of class cls, Ticker or one derived from it, in the
    // dial. Call it once, first in each test: it also sets dial and id, and empties the trace so
    // that only timeouts show up.
    Ticker* make(const RTActorClass& cls = Ticker::rtClass())
    {
        dial = capsuletest::actor<Dial>(rt.start(Dial::rtClass()));
        id = dial->frame.incarnate(dial->ticker, cls);
        trace().take();
        return capsuletest::part<Ticker>(dial->ticker);
    }
    // Must stay declared ahead of rt, which is given its address: members are constructed in this
    // order and destroyed in reverse, so the clock outlives the runtime.
    RTVirtualClock clock;
    RTRuntime rt {{.clock = &clock}};
    Dial* dial = nullptr;
    RTActorId id;
};

TEST_F(Timers, OneShotReArmedFromItsTimeout)
{
    Ticker* k = make();
    k->rearm = ms(50);
    k->tid = k->t.informIn(ms(50));
    // Each timeout starts the next 50 ms timer, giving 50, 100, 150 and 200. The following one is
    // due at 250, past the 210 reached here.
    rt.advance(ms(210));
    EXPECT_EQ(trace().take(),
        (std::vector<std::string> {
            "t timeout at 50", "t timeout at 100", "t timeout at 150", "t timeout at 200"}));
}

TEST_F(Timers, PeriodicFromItsFirstExpiry)
{
    Ticker* k = make();
    // The first argument is the delay to the first expiry, the second the period: 100, then 130,
    // 160 and 190. The next, at 220, lies beyond the 200 advanced.
    k->tid = k->t.informEvery(ms(100), ms(30));
    rt.advance(ms(200));
    EXPECT_EQ(trace().take(),
        (std::vector<std::string> {
            "t timeout at 100", "t timeout at 130", "t timeout at 160", "t timeout at 190"}));
    // Unlike a one-shot, a periodic timer keeps its id valid after a timeout.
    EXPECT_TRUE(k->tid.isValid());
}

TEST_F(Timers, TimeoutCarriesItsData)
{
    Ticker* k = make();
    k->tid = k->t.informIn(ms(10), int32_t(7), RTPriority::High);
    rt.advance(ms(10));
    EXPECT_EQ(trace().take(), (std::vector<std::string> {"t timeout at 10 data 7"}));
}

TEST_F(Timers, CancelRemovesATimeoutAlreadyQueued)
{
    Ticker* k = make();
    // The handler of u cancels t while the timeout of t is already waiting behind it, so only the
    // line from u may appear.
    k->cancelTOnU = true;
    k->uid = k->u.informIn(ms(10));
    k->tid = k->t.informIn(ms(10)); // due together: both queued, u first
    rt.advance(ms(100));
    EXPECT_EQ(trace().take(), (std::vector<std::string> {"u timeout at 10"}));
    EXPECT_FALSE(k->tid.isValid());
}

TEST_F(Timers, CancelKeepsATimeoutAStateDeferred)
{
    Ticker* k = make(HoldingTicker::rtClass());
    k->tid = k->t.informEvery(ms(10), ms(10));
    rt.advance(ms(10)); // the first timeout is deferred in HoldS
    EXPECT_EQ(k->t.deferredCount(), 1);
    EXPECT_TRUE(k->t.cancelTimer(k->tid));
    // Five more periods pass. The count staying at 1 shows both that the deferred timeout survived
    // and that the cancelled timer added no others.
    rt.advance(ms(50));
    EXPECT_EQ(k->t.deferredCount(), 1) << "a cancel does not reach into the deferred queue";
    EXPECT_EQ(k->t.purge(), 1);
}

TEST_F(Timers, IdValidWhileRunningAndCancelOfAnInvalidIdDoesNothing)
{
    Ticker* k = make();
    RTTimerId none;
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(k->t.cancelTimer(none));
    k->tid = k->t.informIn(ms(20));
    EXPECT_TRUE(k->tid.isValid());
    rt.advance(ms(20));
    EXPECT_FALSE(k->tid.isValid()) << "expired once its timeout was delivered";
    RTTimerId expired = k->tid;
    EXPECT_FALSE(k->t.cancelTimer(expired));
    k->tid = k->t.informIn(ms(20));
    // Tries the wrong port on a copy, so that tid can still be used for the real cancel that
    // follows.
    RTTimerId other = k->tid;
    EXPECT_FALSE(k->u.cancelTimer(other)) << "a timer of another port";
    EXPECT_TRUE(k->t.cancelTimer(k->tid));
    EXPECT_FALSE(k->tid.isValid());
    rt.advance(ms(50));
    // Only the first timer shows up; the second, due at 40, was cancelled at 20.
    EXPECT_EQ(trace().take(), (std::vector<std::string> {"t timeout at 20"}));
}

TEST_F(Timers, TimersEndWithTheirCapsule)
{
    Ticker* k = make();
    k->tid = k->t.informEvery(ms(10), ms(10));
    // Covers the expiries at 10 and 20 and stops between two periods, with the timer still
    // running.
    rt.advance(ms(25));
    EXPECT_EQ(trace().take().size(), 2u);
    // Copied out because tid is a member of the capsule destroyed on the next line, and k must not
    // be used after that.
    const RTTimerId running = k->tid;
    EXPECT_TRUE(dial->frame.destroy(id));
    EXPECT_FALSE(running.isValid());
    rt.advance(ms(100));
    EXPECT_EQ(trace().take(), std::vector<std::string> {});
}

TEST_F(Timers, ClockChangeBracketHoldsTimeoutsUntilItEnds)
{
    Ticker* k = make();
    k->tid = k->t.informIn(ms(10));
    k->t.adjustTimeBegin();
    // Runs well past the due time of 10, yet nothing may be delivered while the bracket is open.
    rt.advance(ms(50));
    EXPECT_EQ(trace().take(), std::vector<std::string> {});
    k->t.adjustTimeEnd(ms(40));
    // Delivers the held timeout without advancing the clock further, so the handler logs 50, the
    // time of delivery, and not the 10 it was due at.
    rt.runUntilIdle();
    EXPECT_EQ(trace().take(), (std::vector<std::string> {"t timeout at 50"}));
    k->t.adjustTimeEnd(ms(1)); // an end without a begin is ignored
    // A timer that still arrives on time shows that the unmatched end left no bracket open.
    k->tid = k->t.informIn(ms(10));
    rt.advance(ms(10));
    EXPECT_EQ(trace().take().size(), 1u);
}

TEST_F(Timers, ThreeMinutesOfPanelTimersWithoutSleeping)
{
    Ticker* k = make();
    k->tid = k->t.informEvery(ms(100), ms(100));
    RTTimespec before;
    RTTimespec::getclock(before);
    rt.advance(RTTimespec(180, 0));
    RTTimespec after;
    RTTimespec::getclock(after);
    EXPECT_EQ(after - before, RTTimespec(180, 0)) << "getclock reads the runtime's virtual clock";
    const std::vector<std::string> lines = trace().take();
    // 180 seconds at one timeout per 100 ms make 180000 / 100 = 1800 lines, the last exactly on
    // the end of the interval, which therefore counts as reached.
    ASSERT_EQ(lines.size(), 1800u);
    EXPECT_EQ(lines.back(), "t timeout at 180000");
}

TEST(RealClock, TimerThreadDeliversATimeout)
{
    // No clock is passed in, so time passes by itself and advance() is not used.
    RTRuntime rt;
    auto* dial = capsuletest::actor<Dial>(rt.start(Dial::rtClass()));
    dial->frame.incarnate(dial->ticker, Ticker::rtClass());
    auto* k = capsuletest::part<Ticker>(dial->ticker);
    trace().take();
    k->tid = k->t.informIn(ms(1));
    // Waits on the trace and not for a fixed time, so a slow machine delays the test but does not
    // fail it.
    rt.runMainUntil([] { return !trace().lines().empty(); });
    EXPECT_EQ(trace().take().size(), 1u);
}

} // namespace
