// The example of capsule.h, compiled and run: a pinger and a ponger on two controllers under a top capsule.
#include "capsuletest.h"

#include <gtest/gtest.h>

namespace {

// ---- as in capsule.h -------------------------------------------------------------------------------------

// A protocol: the base side receives "in" and sends "out".
const RTProtocolClass PingPong {"PingPong", {{"ping", RTType_int32_t}}, {{"pong", RTType_int32_t}}};

// Has no states of its own: one transition on TOP answers each ping with its number plus one, so
// the count in a rally rises on this side alone.
class Ponger : public RTActor
{
public:
    static const RTActorClass& rtClass();
    RTProtocol port {this, "port", PingPong.base()};

private:
    void answer() { port.send("pong", *getMsg()->dataAs<int32_t>() + 1); }
};

class Pinger : public RTActor
{
public:
    static const RTActorClass& rtClass();
    // Without notify no rtBound would be queued for this port, and the pinger would stay in
    // WaitBoundS.
    RTProtocol port {this, "port", PingPong.conjugate(), {.notify = true}};
    RTTiming timer {this, "timer"};
    RTLog log {this};
    int rallies = 0;

private:
    void serve() { port.send("ping", 1); }
    // The first ping carries 1, the pong 2, and again returns it as the next ping; the ninth ping,
    // 9, brings 10 and ends the rally.
    bool won() const { return *getMsg()->dataAs<int32_t>() >= 10; }
    void again() { port.send("ping", *getMsg()->dataAs<int32_t>()); }
    void rest()
    {
        log.log("rally " + std::to_string(++rallies) + " won");
        // One second of rest; the timeout leads from RestS to serve, which starts the next rally
        // at 1 again.
        _rest = timer.informIn(RTTimespec(1, 0));
    }
    RTTimerId _rest;
};

class Top : public RTActor
{
public:
    static const RTActorClass& rtClass();
    RTRole pinger {this, "pinger", &Pinger::rtClass, RTRole::Fixed};
    RTRole ponger {this, "ponger", &Ponger::rtClass, RTRole::Optional};
    RTFrame frame {this};

private:
    // The role is optional, so the ponger exists only from here on. Its incarnation completes the
    // connector, which is what lets the pinger receive rtBound.
    void init() { frame.incarnate(ponger, Ponger::rtClass(), {.thread = "Worker"}); }
};

const RTActorClass& Ponger::rtClass()
{
    using C = Ponger;
    static const RTActorClass& cls = RTActorClass::define<C>("Ponger")
                                         .transitions({{"TOP", "port", "ping", &C::answer, rtStay}})
                                         .build();
    return cls;
}

const RTActorClass& Pinger::rtClass()
{
    using C = Pinger;
    // The guarded pong transition is listed ahead of the unguarded one: pongs from 10 up go to
    // rest, lower ones to again.
    static const RTActorClass& cls = RTActorClass::define<C>("Pinger")
                                         .states({"WaitBoundS", {"PlayS", {"RallyS", "RestS"}}})
                                         .initial("TOP", nullptr, "WaitBoundS")
                                         .transitions({
                                             {"WaitBoundS", "port", "rtBound", &C::serve, "PlayS/RallyS"},
                                             {"RallyS", "port", "pong", &C::won, &C::rest, "RestS"},
                                             {"RallyS", "port", "pong", &C::again, rtStay},
                                             {"RestS", "timer", "timeout", &C::serve, "RallyS"},
                                         })
                                         .build();
    return cls;
}

const RTActorClass& Top::rtClass()
{
    using C = Top;
    static const RTActorClass& cls = RTActorClass::define<C>("Top")
                                         .states({"S1"})
                                         .initial("TOP", &C::init, "S1")
                                         .connectors({{"pinger.port", "ponger.port"}})
                                         .build();
    return cls;
}

// ---- the test --------------------------------------------------------------------------------------------

TEST(Example, RalliesOnTwoControllersWithARestBetween)
{
    RTDiagnostics::Capture capture;
    RTVirtualClock clock;
    // The thread name must match the one Top::init passes to incarnate. The clock is declared
    // before the runtime, so it is destroyed after it.
    RTRuntime rt({.threads = {{"Worker", 20000, 1}}, .clock = &clock});
    auto* top = capsuletest::actor<Top>(rt.start(Top::rtClass()));
    rt.runUntilIdle();
    auto* pinger = capsuletest::part<Pinger>(top->pinger);
    EXPECT_EQ(pinger->rallies, 1);
    EXPECT_STREQ(pinger->getCurrentStateString(), "RestS");
    // Rally 1 ended before virtual time moved, so the timeouts at 1 and 2 seconds bring rallies 2
    // and 3; the one at 3 seconds lies beyond 2.5.
    rt.advance(RTTimespec(2, 500000000));
    EXPECT_EQ(pinger->rallies, 3);
    EXPECT_EQ(capture.text(), "rally 1 won\nrally 2 won\nrally 3 won\n");
}

} // namespace
