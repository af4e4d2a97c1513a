// Messages between capsules: ping-pong on one and across two controllers, priority order, send counts on
// replicated and unbound ports, type checks of the data, protocol tables, invoke and reply, the trace hook.
#include "capsuletest.h"

#include <gtest/gtest.h>

#include <pthread.h>

using capsuletest::trace;

namespace msgtest {

// Runs small capsule systems on a virtual clock and checks what arrives, where and in what order.
// One part plays a counting exchange between two capsules on the same or on separate controllers.
// The other connects a replicated port to two sinks, and a shared fixture starts that system for
// the table rows on send counts, refused data and invoke as well as for single tests on priority,
// copying and tracing. Sinks write to a common trace, which the fixture empties after start-up so
// that a test sees only its own messages. Descriptor tests at the end need no runtime.
struct Payload
{
    virtual ~Payload() = default;
    int32_t _value = 0;
    std::string _text;
};

// Stands one level below Payload, so that a signal typed for the base can be tried with derived
// data and the other way round.
struct SubPayload : Payload
{
    bool _flag = false;
};

const RTTypeDescriptor RTType_Payload = RTTypeDescriptor::of<Payload>(
    "Payload", {rtField<&Payload::_value>("_value"), rtField<&Payload::_text>("_text")});
// The base descriptor's fields come first when encoded, then the added one: {_value=4, _text=s,
// _flag=true}.
const RTTypeDescriptor RTType_SubPayload = RTTypeDescriptor::derived<SubPayload, Payload>(
    "SubPayload", RTType_Payload, {rtField<&SubPayload::_flag>("_flag")});

} // namespace msgtest

RT_TYPE_OF(msgtest::Payload, msgtest::RTType_Payload)
RT_TYPE_OF(msgtest::SubPayload, msgtest::RTType_SubPayload)

namespace msgtest {
namespace {

// Ids 1 and 2 are taken by rtBound and rtUnbound, so num gets 3 and ask 7. The outgoing list is
// numbered separately, also from 3 for answer.
const RTProtocolClass Data {"Data",
    {{"num", RTType_int32_t}, {"payload", RTType_Payload}, {"sub", RTType_SubPayload}, "untyped", "ask"},
    {{"answer", RTType_int32_t}}};
const RTProtocolClass DataPlus {"DataPlus", Data, {"extra"}, {"more"}};

std::string threadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// ---- ping-pong -------------------------------------------------------------------------------------------

const char* gPongThread = nullptr;

class Ponger : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Ponger;
        static const RTActorClass& cls = RTActorClass::define<C>("Ponger")
                                             .transitions({{"TOP", "port", "num", &C::answer, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol port {this, "port", Data.base()};
    std::string thread;

private:
    void answer()
    {
        // Records the thread that really ran the action, for comparison with the row after the
        // run.
        thread = threadName();
        port.send("answer", *getMsg()->dataAs<int32_t>() + 1);
    }
};

class Pinger : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Pinger;
        // The guarded answer transition precedes the unguarded one, so 100 ends the game in DoneS
        // before returnBall could send it back.
        static const RTActorClass& cls = RTActorClass::define<C>("Pinger")
                                             .states({"WaitS", "PlayS", "DoneS"})
                                             .initial("TOP", nullptr, "WaitS")
                                             .transitions({
                                                 {"WaitS", "port", "rtBound", &C::serve, "PlayS"},
                                                 {"PlayS", "port", "answer", &C::finished, nullptr, "DoneS"},
                                                 {"PlayS", "port", "answer", &C::returnBall, rtStay},
                                             })
                                             .build();
        return cls;
    }
    // notify brings the rtBound that starts the game; the first ball is thus sent when the ponger
    // is already connected.
    RTProtocol port {this, "port", Data.conjugate(), {.notify = true}};
    int32_t last = 0;

private:
    void serve() { port.send("num", int32_t(0)); }
    bool finished() const { return *getMsg()->dataAs<int32_t>() >= 100; }
    void returnBall()
    {
        // Holds answers below 100 only. The numbers 0 to 99 go out and 1 to 100 come back, so last
        // ends at 99 after a hundred exchanges.
        last = *getMsg()->dataAs<int32_t>();
        port.send("num", last);
    }
};

class Court : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Court;
        static const RTActorClass& cls = RTActorClass::define<C>("Court")
                                             .states({"S1"})
                                             .initial("TOP", &C::init, "S1")
                                             .connectors({{"pinger.port", "ponger.port"}})
                                             .build();
        return cls;
    }
    RTRole pinger {this, "pinger", &Pinger::rtClass, RTRole::Fixed};
    RTRole ponger {this, "ponger", &Ponger::rtClass, RTRole::Optional};
    RTFrame frame {this};

private:
    // The thread name comes from a global that the test sets before start. With null, the ponger
    // answers on the thread that runs the test.
    void init() { frame.incarnate(ponger, Ponger::rtClass(), {.thread = gPongThread}); }
};

struct PingRow
{
    const char* name;
    const char* thread;
    const char* expectedThread; // OS name of the thread the ponger answered on
};

void PrintTo(const PingRow& row, std::ostream* os)
{
    *os << row.name;
}

class PingPong : public ::testing::TestWithParam<PingRow>
{
};

TEST_P(PingPong, HundredExchangesReachTheEnd)
{
    // Must precede start, because Court::init reads it while incarnating the ponger.
    gPongThread = GetParam().thread;
    RTVirtualClock clock;
    RTRuntime rt({.threads = {{"AVeryLongLogicalThreadName", 20000, 1}}, .clock = &clock});
    const RTActorId top = rt.start(Court::rtClass());
    rt.runUntilIdle();
    auto* court = capsuletest::actor<Court>(top);
    EXPECT_EQ(capsuletest::part<Pinger>(court->pinger)->last, 99);
    EXPECT_STREQ(capsuletest::part<Pinger>(court->pinger)->getCurrentStateString(), "DoneS");
    const std::string expected = GetParam().expectedThread ? GetParam().expectedThread : threadName();
    EXPECT_EQ(capsuletest::part<Ponger>(court->ponger)->thread, expected);
}

// The logical name has 26 characters and the system keeps the first 15, hence AVeryLongLogica. The
// choice of the controller still uses the full name.
INSTANTIATE_TEST_SUITE_P(Rows, PingPong,
    ::testing::Values(PingRow {"OneController", nullptr, nullptr},
        PingRow {"TwoControllers", "AVeryLongLogicalThreadName", "AVeryLongLogica"}),
    [](const ::testing::TestParamInfo<PingRow>& info) { return info.param.name; });

// ---- a fan of sinks: send counts, priorities, data, invoke ----------------------------------------------

const char* gSinkThreads[2] = {nullptr, nullptr};

class Sink : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Sink;
        // ask is listed before the wildcard and so reaches its own action; other signals of the
        // port are only traced.
        static const RTActorClass& cls = RTActorClass::define<C>("Sink")
                                             .transitions({{"TOP", "port", "ask", &C::ask, rtStay},
                                                 {"TOP", "port", "*", &C::record, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol port {this, "port", Data.base()};
    int32_t answer = 0;
    bool replies = true;
    bool defers = false;
    // Starts true so that the check for false proves defer was called and refused.
    bool deferred = true;

private:
    void record()
    {
        const RTMessage* m = getMsg();
        // Gives lines such as Fan/sink0 num(7), the form the expected lists use.
        trace().add(getName() + " " + m->getSignalName() + "(" + m->encodeData() + ")");
    }
    void ask()
    {
        // With defers set and replies off, the sink gives no answer, so it adds nothing the
        // invoker could read.
        if (defers)
            deferred = defer();
        if (replies)
            port.reply("answer", answer);
    }
};

class Source : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = RTActorClass::define<Source>("Source").build();
        return cls;
    }
    // Three instances, of which Fan connects 0 and 2, so a plain send counts 2.
    RTProtocol out {this, "out", Data.conjugate(), {.replication = 3}};
    // No connector names this port; it serves the case of a send with no receiver.
    RTProtocol lonely {this, "lonely", Data.conjugate()};
    RTProtocol self {this, "self", Data.conjugate(), {.isPublic = false}};
};

class Fan : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Fan;
        // Leaves index 1 unconnected, which gives the sends a gap between two bound instances.
        static const RTActorClass& cls
            = RTActorClass::define<C>("Fan")
                  .states({"S1"})
                  .initial("TOP", &C::init, "S1")
                  .connectors({{"source.out[0]", "sink0.port"}, {"source.out[2]", "sink2.port"}})
                  .build();
        return cls;
    }
    RTRole source {this, "source", &Source::rtClass, RTRole::Fixed};
    RTRole sink0 {this, "sink0", &Sink::rtClass, RTRole::Optional};
    RTRole sink2 {this, "sink2", &Sink::rtClass, RTRole::Optional};
    RTFrame frame {this};

private:
    void init()
    {
        // Each sink gets its own thread name, so one can share the source's controller while the
        // other runs on Other.
        frame.incarnate(sink0, Sink::rtClass(), {.thread = gSinkThreads[0]});
        frame.incarnate(sink2, Sink::rtClass(), {.thread = gSinkThreads[1]});
    }
};

class FanTest : public ::testing::Test
{
protected:
    void start(const char* thread0 = nullptr, const char* thread2 = nullptr)
    {
        // The names are stored before the runtime starts, since Fan::init reads them. Argument
        // thread2 goes to slot 1, for sink2.
        gSinkThreads[0] = thread0;
        gSinkThreads[1] = thread2;
        rt = std::make_unique<RTRuntime>(
            RTRuntimeOptions {.threads = {{"Other", 20000, 1}}, .clock = &clock});
        fan = capsuletest::actor<Fan>(rt->start(Fan::rtClass()));
        // Roles sink0 and sink2 are filled by Fan::init, so their parts are fetched after the
        // runtime has gone idle.
        rt->runUntilIdle();
        source = capsuletest::part<Source>(fan->source);
        sinks[0] = capsuletest::part<Sink>(fan->sink0);
        sinks[1] = capsuletest::part<Sink>(fan->sink2);
        trace().take();
    }
    // Declared ahead of rt, so the clock is destroyed after the runtime that points to it.
    RTVirtualClock clock;
    std::unique_ptr<RTRuntime> rt;
    Fan* fan = nullptr;
    Source* source = nullptr;
    Sink* sinks[2] = {};
};

struct SendRow
{
    const char* name;
    std::function<int(Source&)> send;
    int count;
    // What one call delivers; the test makes the call twice and expects these lines twice.
    std::vector<std::string> received;
    // The total over both calls: a refused send that is repeated still adds 1, not 2.
    int reports; // diagnostic lines
};

void PrintTo(const SendRow& row, std::ostream* os)
{
    *os << row.name;
}

class Sends : public FanTest, public ::testing::WithParamInterface<SendRow>
{
};

TEST_P(Sends, CountReceiversAndReports)
{
    start();
    // Opened after start, so start-up reports do not enter the count.
    RTDiagnostics::Capture capture;
    EXPECT_EQ(GetParam().send(*source), GetParam().count);
    EXPECT_EQ(GetParam().send(*source), GetParam().count); // a repeated fault is reported once
    rt->runUntilIdle();
    std::vector<std::string> expected;
    for (const std::string& line : GetParam().received) // both sends
        expected.push_back(line);
    for (const std::string& line : GetParam().received)
        expected.push_back(line);
    std::vector<std::string> got = trace().take();
    // Both lists are sorted, so the test checks which lines arrive and how often, not their order.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(capture.count("not sent") + capture.count("does not send"), GetParam().reports)
        << capture.text();
}

Payload payload(int v, const char* text)
{
    Payload p;
    p._value = v;
    p._text = text;
    return p;
}

SubPayload subPayload(int v)
{
    SubPayload p;
    p._value = v;
    p._text = "s";
    p._flag = true;
    return p;
}

// clang-format off
const SendRow kSendRows[] = {
    {"SendReachesEveryBoundInstance", [](Source& s) { return s.out.send("num", 7); }, 2,
     {"Fan/sink0 num(7)", "Fan/sink2 num(7)"}, 0},
    {"SendAtABoundIndex", [](Source& s) { return s.out.sendAt(2, "num", 7); }, 1, {"Fan/sink2 num(7)"}, 0},
    {"SendAtAnUnboundIndex", [](Source& s) { return s.out.sendAt(1, "num", 7); }, 0, {}, 0},
    {"SendAtPastTheReplication", [](Source& s) { return s.out.sendAt(3, "num", 7); }, 0, {}, 0},
    {"SendAtANegativeIndex", [](Source& s) { return s.out.sendAt(-1, "num", 7); }, 0, {}, 0},
    {"SendOnAnUnboundPortIsSilent", [](Source& s) { return s.lonely.send("num", 7); }, 0, {}, 0},
    {"DataOfAnotherTypeIsRefused", [](Source& s) { return s.out.send("num", std::string("seven")); }, 0, {}, 1},
    {"TypedSignalWithoutDataIsRefused", [](Source& s) { return s.out.send("num"); }, 0, {}, 1},
    {"UnknownSignalIsRefused", [](Source& s) { return s.out.send("nosuch", 1); }, 0, {}, 1},
    {"SignalOfTheOtherDirectionIsRefused", [](Source& s) { return s.out.send("answer", 1); }, 0, {}, 1},
    {"StructuredDataIsCopied", [](Source& s) { return s.out.sendAt(0, "payload", payload(3, "abc")); }, 1,
     {"Fan/sink0 payload({_value=3, _text=abc})"}, 0},
    {"SubclassDataIsAccepted", [](Source& s) { return s.out.sendAt(0, "payload", subPayload(4)); }, 1,
     {"Fan/sink0 payload({_value=4, _text=s, _flag=true})"}, 0},
    {"BaseDataForASubclassSignalIsRefused", [](Source& s) { return s.out.send("sub", payload(3, "abc")); }, 0, {}, 1},
    {"UntypedSignalCarriesNoData", [](Source& s) { return s.out.sendAt(0, "untyped"); }, 1, {"Fan/sink0 untyped()"}, 0},
    {"UntypedSignalAcceptsAnyForwardedData", [](Source& s) { return s.out.sendAt(0, "untyped", payload(5, "x")); }, 1,
     {"Fan/sink0 untyped({_value=5, _text=x})"}, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, Sends, ::testing::ValuesIn(kSendRows),
    [](const ::testing::TestParamInfo<SendRow>& info) { return info.param.name; });

TEST_F(FanTest, BindingQueriesAndReplication)
{
    start();
    EXPECT_EQ(source->out.size(), 3);
    EXPECT_TRUE(source->out.isBoundAt(0));
    EXPECT_FALSE(source->out.isBoundAt(1));
    EXPECT_TRUE(source->out.isBoundAt(2));
    // One past the last instance is answered with false, like an unbound index.
    EXPECT_FALSE(source->out.isBoundAt(3));
    EXPECT_EQ(source->out.boundCount(), 2);
}

TEST_F(FanTest, HighPriorityOvertakesQueuedGeneralOnesWhichKeepTheirOrder)
{
    start();
    // All six are queued before the runtime runs. High gives 4, 6, then the default priority 1, 3,
    // 5, then low 2; within a priority the sending order holds.
    source->out.sendAt(0, "num", 1);
    source->out.sendAt(0, "num", 2, RTPriority::Low);
    source->out.sendAt(0, "num", 3);
    source->out.sendAt(0, "num", 4, RTPriority::High);
    source->out.sendAt(0, "num", 5);
    source->out.sendAt(0, "num", 6, RTPriority::High);
    rt->runUntilIdle();
    EXPECT_EQ(trace().take(),
        (std::vector<std::string> {"Fan/sink0 num(4)", "Fan/sink0 num(6)", "Fan/sink0 num(1)",
            "Fan/sink0 num(3)", "Fan/sink0 num(5)", "Fan/sink0 num(2)"}));
}

TEST_F(FanTest, DataIsCopiedWhenSent)
{
    start();
    Payload p = payload(1, "before");
    source->out.sendAt(0, "payload", p);
    // The change falls between send and delivery; the sink must still see the old text.
    p._text = "after";
    rt->runUntilIdle();
    EXPECT_EQ(trace().take(), (std::vector<std::string> {"Fan/sink0 payload({_value=1, _text=before})"}));
}

TEST_F(FanTest, TraceHookSeesCapsulePortSignalAndEncodedData)
{
    std::vector<std::string> seen;
    std::mutex mutex;
    start();
    rt->setTraceHook([&](const RTTraceEvent& e) {
        std::lock_guard lock(mutex);
        seen.push_back(e.actor.getName() + " " + e.port + "[" + std::to_string(e.index) + "] " + e.signal
            + " " + e.data + (e.priority == RTPriority::High ? " high" : ""));
    });
    source->out.sendAt(2, "payload", payload(9, "t"), RTPriority::High);
    rt->runUntilIdle();
    // The index is that of the receiving port, 0, though the source sent at its own index 2.
    EXPECT_EQ(seen, (std::vector<std::string> {"Fan/sink2 port[0] payload {_value=9, _text=t} high"}));
}

// ---- invoke ----------------------------------------------------------------------------------------------

struct InvokeRow
{
    const char* name;
    // Null puts the sink on the source's controller, where an invoke can reach it; Other puts it
    // out of reach.
    const char* sinkThread[2];
    bool replies[2];
    bool defers;
    bool valid;
    int32_t answer;
    // One invoke reports once even when both sinks are out of reach.
    int reports;
};

void PrintTo(const InvokeRow& row, std::ostream* os)
{
    *os << row.name;
}

class Invokes : public FanTest, public ::testing::WithParamInterface<InvokeRow>
{
};

TEST_P(Invokes, ReplyRules)
{
    const InvokeRow& row = GetParam();
    start(row.sinkThread[0], row.sinkThread[1]);
    for (int i = 0; i < 2; ++i) {
        // 10 for sink0 and 20 for sink2, so the value shows whose reply was read.
        sinks[i]->answer = 10 * (i + 1);
        sinks[i]->replies = row.replies[i];
    }
    sinks[0]->defers = row.defers;
    RTDiagnostics::Capture capture;
    // Invoked from a transition of the source on the main controller.
    RTMessage reply;
    // The call runs on the main controller, inside runUntilIdle; reply is captured by reference
    // and is read once that returns.
    rt->post(rt->mainController(), [&] { reply = source->out.invoke("ask"); });
    rt->runUntilIdle();
    EXPECT_EQ(reply.isValid(), row.valid);
    if (row.valid) {
        EXPECT_STREQ(reply.getSignalName(), "answer");
        EXPECT_EQ(*reply.dataAs<int32_t>(), row.answer);
        EXPECT_EQ(reply.getPort(), &source->out);
    }
    if (row.defers) {
        EXPECT_FALSE(sinks[0]->deferred);
    }
    EXPECT_EQ(capture.count("not invoked") + capture.count("cannot be deferred"), row.reports)
        << capture.text();
}

// clang-format off
const InvokeRow kInvokeRows[] = {
    {"SameControllerReplies", {nullptr, nullptr}, {true, true}, false, true, 10, 0},
    {"FirstReplyOfAReplicatedPortIsRead", {nullptr, nullptr}, {false, true}, false, true, 20, 0},
    {"NoReplyIsVisible", {nullptr, nullptr}, {false, false}, false, false, 0, 0},
    {"AcrossControllersTheReplyIsEmpty", {"Other", "Other"}, {true, true}, false, false, 0, 1},
    {"OnlyTheSameControllerAnswers", {"Other", nullptr}, {true, true}, false, true, 20, 1},
    {"DeferringAnInvokedMessageIsRefusedAndGivesNoReply", {nullptr, nullptr}, {false, false}, true, false, 0, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, Invokes, ::testing::ValuesIn(kInvokeRows),
    [](const ::testing::TestParamInfo<InvokeRow>& info) { return info.param.name; });

TEST_F(FanTest, ReplyOutsideAnInvokeIsRefused)
{
    start();
    // No invoke is in progress, so there is nobody to take the reply and the call returns false.
    EXPECT_FALSE(sinks[0]->port.reply("answer", 1));
}

// ---- protocol tables ------------------------------------------------------------------------------------

TEST(Protocols, DerivedProtocolKeepsItsBaseIdsAndSidesSwapDirections)
{
    // Inherited signals keep their ids, and added ones follow: ask stays 7, extra becomes 8. The
    // limit is one past the highest incoming id, here 9.
    const RTProtocolDescriptor& base = DataPlus.base();
    const RTProtocolDescriptor& conj = DataPlus.conjugate();
    EXPECT_STREQ(base.inSignal(1)->name, "rtBound");
    EXPECT_STREQ(base.inSignal(2)->name, "rtUnbound");
    EXPECT_EQ(base.inSignal("num")->id, Data.base().inSignal("num")->id);
    EXPECT_EQ(base.inSignal("ask")->id, 7);
    EXPECT_EQ(base.inSignal("extra")->id, 8);
    EXPECT_EQ(Data.base().inSignal("extra"), nullptr);
    EXPECT_EQ(base.outSignal("more")->id, 4);
    // Conjugation swaps the lists but not the numbers: more is 4 going out of the base side and 4
    // coming into the other.
    EXPECT_EQ(conj.inSignal("more")->id, 4);
    EXPECT_EQ(conj.outSignal("extra")->id, 8);
    EXPECT_EQ(base.inSignalLimit(), 9);
    EXPECT_STREQ(conj.getName(), "DataPlus~");
    EXPECT_TRUE(base.extends(Data.base()));
    EXPECT_FALSE(Data.base().extends(base));
    // Addresses are compared: the two sides refer to each other, so conjugating twice returns the
    // same object.
    EXPECT_EQ(&conj.conjugate(), &base);
    EXPECT_EQ(base.super(), &Data.base());
}

TEST(Protocols, TypeDescriptorsCopyEncodeAndKnowTheirSubtypes)
{
    SubPayload s = subPayload(2);
    // Raw storage with the alignment of the type; copy constructs the object in it, so destroy has
    // to end it by hand, or the string would not be released.
    alignas(SubPayload) unsigned char place[sizeof(SubPayload)];
    RTType_SubPayload.copy(place, &s);
    auto* copy = reinterpret_cast<SubPayload*>(place);
    EXPECT_EQ(copy->_text, "s");
    EXPECT_EQ(RTType_SubPayload.encode(copy), "{_value=2, _text=s, _flag=true}");
    RTType_SubPayload.destroy(copy);
    // The relation runs one way, which is why payload accepts a SubPayload while sub refuses a
    // Payload.
    EXPECT_TRUE(RTType_SubPayload.isKindOf(RTType_Payload));
    EXPECT_FALSE(RTType_Payload.isKindOf(RTType_SubPayload));
    int32_t n = 0;
    EXPECT_TRUE(RTType_int32_t.decode(&n, "-12"));
    EXPECT_EQ(n, -12);
    EXPECT_FALSE(RTType_Payload.decode(copy, "{}"));
    RTType_Payload.init(nullptr); // nothing for a null place
}

} // namespace
} // namespace msgtest
