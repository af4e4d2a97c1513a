// Hierarchical state machines: exits and entries by transition scope, internal and self transitions,
// deep history, pass-through states, choice points, junctions, guards, repeated state names, the
// unexpected-message hook, state numbers and inheritance.
#include "capsuletest.h"

#include <gtest/gtest.h>

#include <optional>

using capsuletest::trace;

namespace {

// clang-format off
const RTProtocolClass Stim {"Stim",
    {"self", "internal", "toA22", "out", "back", "toEmptyHistory", "fail", {"choose", RTType_int32_t}, "guarded",
     "junction", "toEnclosing", "toCC", "inner", "nothing", "special", "toB2", "report"},
    {}};
// clang-format on

class Machine : public RTActor
{
public:
    static const RTActorClass& rtClass();
    RTProtocol port {this, "port", Stim.base()};
    RTLog log_ {this};

protected:
    // Adds to the trace the tests compare. The member `log_` is separate and writes to the
    // diagnostics output instead.
    void log(const std::string& s) { trace().add(s); }
    // While an entry or exit action runs, the current state is the one being entered or left, so
    // this one function serves all the states. The string is the bare state name: entering
    // A/A2/A22 logs "+A22".
    void enter() { log(std::string("+") + getCurrentStateString()); }
    void leave() { log(std::string("-") + getCurrentStateString()); }
    // Also logs the signal, which shows that an exit action can still read the message that caused
    // the transition.
    void leaveB1() { log(std::string("-B1 by ") + getSignalName()); }
    void initTop() { log("init TOP"); }
    void initA() { log("init A"); }
    void initD() { log("init D"); }
    void act() { log("act"); }
    void outer() { log("outer"); }
    void a1() { log("a1"); }
    void a2() { log("a2"); }
    void positive() { log("branch+"); }
    void otherwise() { log("branch-"); }
    void passing() { log(std::string("passing ") + getCurrentStateString()); }
    // Dereferences the payload without a check, so the message must carry an int32_t. It is used
    // only by `choiceA`, which is reached through `choose`, a signal declared with that type.
    bool isPositive() const { return *getMsg()->dataAs<int32_t>() > 0; }
    // A guard that rejects its row, so that `guarded` in A1 moves on to the row of the enclosing
    // A.
    bool never() const { return false; }
    // The transition row holds a pointer to this virtual member, so calling through it reaches an
    // override without the subclass repeating the row.
    virtual void special() { log("base special"); }
    // The two ui calls each write a full line prefixed with capsule, state and signal. show()
    // leaves its line open and log() completes it, so those two calls give one line without a
    // prefix.
    void report()
    {
        uiError("bad");
        uiWarning("careful");
        log_.show("Repeater: error forwarding signal - ");
        log_.log(getSignalName());
    }
    // Reached when neither the current state nor an enclosing one has a matching row. `nothing`
    // has no row anywhere, so in A1 it logs "unexpected nothing in A1".
    void unexpectedMessage() override
    {
        log(std::string("unexpected ") + getSignalName() + " in " + getCurrentStateString());
    }
};

class SubMachine : public Machine
{
public:
    static const RTActorClass& rtClass();

private:
    void initSub() { log("init sub"); }
    void subBack() { log("sub back"); }
    // SubMachine's tables don't mention this action; it runs through the row inherited from
    // Machine.
    void special() override { log("sub special"); }
};

// Rows are looked up from the current state outwards: in A1, `guarded` tries A1's row first and
// then A's, while `out` finds its row only at TOP. A target below the row's own state leaves that
// state active, so `toA22` exits A1 but not A. Naming the state itself as the target, as
// `toEnclosing` does, leaves and re-enters it.
const RTActorClass& Machine::rtClass()
{
    using C = Machine;
    // Declaration order matters because the states are numbered from it: TOP is 1, A is 2 and A1
    // is 3. A state inserted before A1 would change the number a test checks. C contains another
    // C, so the inner one has to be written as "C/C". D is never entered before `toEmptyHistory`
    // is sent, which makes that history transition fall back to D's initial one.
    static const RTActorClass& cls
        = RTActorClass::define<C>("Machine")
              .states({
                  {"A", {"A1", {"A2", {"A21", "A22"}}}},
                  {"B", {"B1"}},
                  {"C", {"C"}},
                  {"D", {"D1"}},
                  "P",
                  {"J", {{"J1", {"J2"}}}},
              })
              .initials({
                  {"TOP", &C::initTop, "A"},
                  {"A", &C::initA, "A/A1"},
                  {"A2", nullptr, "A21"},
                  {"B", nullptr, "B1"},
                  {"C", nullptr, "C/C"},
                  {"D", &C::initD, "D1"},
              })
              .entryExit({
                  {"A", &C::enter, &C::leave},
                  {"A1", &C::enter, &C::leave},
                  {"A2", &C::enter, &C::leave},
                  {"A21", &C::enter, &C::leave},
                  {"A22", &C::enter, &C::leave},
                  {"B", &C::enter, &C::leave},
                  {"B1", &C::enter, &C::leaveB1},
                  {"C", &C::enter, &C::leave},
                  {"C/C", &C::enter, &C::leave},
                  {"D", &C::enter, &C::leave},
                  {"D1", &C::enter, &C::leave},
                  {"P", &C::enter, &C::leave},
                  {"J", &C::enter, &C::leave},
                  {"J1", &C::enter, &C::leave},
                  {"J2", &C::enter, &C::leave},
              })
              .transitions({
                  {"A1", "port", "self", &C::act, "A/A1"},
                  {"A1", "port", "internal", &C::act, rtStay},
                  {"A", "port", "toA22", &C::act, "A/A2/A22"},
                  {"TOP", "port", "out", &C::act, "B"},
                  {"B", "port", "back", &C::act, rtHistory("A")},
                  {"B", "port", "special", &C::special, rtStay},
                  {"TOP", "port", "toEmptyHistory", nullptr, rtHistory("D")},
                  {"TOP", "port", "fail", nullptr, "P"},
                  {"A", "port", "choose", &C::act, "choiceA"},
                  {"A1", "port", "guarded", &C::never, &C::act, rtStay},
                  {"A", "port", "guarded", &C::outer, rtStay},
                  {"A1", "port", "junction", &C::a1, "intoJ"},
                  {"A1", "port", "toEnclosing", &C::act, "A"},
                  {"TOP", "port", "toCC", nullptr, "C/C"},
                  {"C/C", "port", "inner", &C::act, rtStay},
                  {"C", "port", "inner", &C::outer, rtStay},
                  {"A1", "port", "report", &C::report, rtStay},
              })
              .completions({{"P", &C::passing, "A/A1"}})
              .choices({
                  {"choiceA", "A", {{&C::isPositive, &C::positive, "A/A2/A22"}, {&C::otherwise, "B"}}},
                  {"intoJ", "J", {{&C::a2, "J/J1/J2"}}},
              })
              .build();
    return cls;
}

// Takes over Machine's tables and changes single entries. A row with the same state, port and
// signal replaces the inherited one: `back` in B now goes to A/A1 instead of the history of A. The
// new TOP initial makes the machine start in B, so initTop() doesn't run.
const RTActorClass& SubMachine::rtClass()
{
    using C = SubMachine;
    // Naming B again adds B2 to the inherited state; B1 stays, and `toB2` starts from it.
    static const RTActorClass& cls = RTActorClass::define<C>("SubMachine", &Machine::rtClass)
                                         .states({{"B", {"B2"}}})
                                         .initials({{"TOP", &C::initSub, "B"}})
                                         .entryExit({{"B2", &C::enter, &C::leave}})
                                         .transitions({
                                             {"B", "port", "back", &C::subBack, "A/A1"},
                                             {"B1", "port", "toB2", nullptr, "B/B2"},
                                         })
                                         .build();
    return cls;
}

class Driver : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        // It has no states and no rows, since the tests only send through its port.
        static const RTActorClass& cls = RTActorClass::define<Driver>("Driver").build();
        return cls;
    }
    RTProtocol port {this, "port", Stim.conjugate()};
};

// Connects a driver to the machine under test. Both roles are fixed, so the two parts exist and
// are wired once the runtime has started. Each machine type gives its own C++ class, but all are
// registered as "Bench", so the machine is called "Bench/machine" in either case.
template <class M> class Bench : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls
            = RTActorClass::define<Bench>("Bench").connectors({{"driver.port", "machine.port"}}).build();
        return cls;
    }
    RTRole driver {this, "driver", &Driver::rtClass, RTRole::Fixed};
    RTRole machine {this, "machine", &M::rtClass, RTRole::Fixed};
};

struct Step
{
    const char* signal;
    // When empty, the signal is sent without a payload, which differs from sending 0.
    std::optional<int32_t> data = std::nullopt;
};

struct Row
{
    // Also becomes the name of the generated test, so it has to be unique and made of characters
    // valid in an identifier.
    const char* name;
    bool sub; // SubMachine instead of Machine
    // Sent one after another to the same machine, so earlier steps can bring it into the state the
    // last one needs.
    std::vector<Step> steps;
    std::vector<std::string> expected; // trace of the last step
};

// Starts a new runtime on each call, so no state or history passes from one row to the next.
// Returns the trace of the last step only, or an empty one if there are no steps; the start-up
// trace is handed out through `startTrace` when it is given.
std::vector<std::string> run(const Row& row, std::vector<std::string>* startTrace = nullptr)
{
    RTVirtualClock clock;
    RTRuntime rt({.clock = &clock});
    const RTActorId top
        = row.sub ? rt.start(Bench<SubMachine>::rtClass()) : rt.start(Bench<Machine>::rtClass());
    rt.runUntilIdle();
    // Taking the lines also clears them, which keeps the start-up output out of the first step's
    // trace.
    std::vector<std::string> started = trace().take();
    if (startTrace)
        *startTrace = started;
    RTActor* bench = top.actor();
    // The two Bench types are unrelated classes, so the cast has to follow the same `row.sub` that
    // chose the class to start.
    auto* driver = capsuletest::part<Driver>(row.sub ? static_cast<Bench<SubMachine>*>(bench)->driver
                                                     : static_cast<Bench<Machine>*>(bench)->driver);
    std::vector<std::string> last;
    for (const Step& step : row.steps) {
        if (step.data)
            driver->port.send(step.signal, *step.data);
        else
            driver->port.send(step.signal);
        // Each step is finished before the next is sent, so `last` holds the lines of exactly one
        // step.
        rt.runUntilIdle();
        last = trace().take();
    }
    return last;
}

// GoogleTest finds this by argument lookup and prints the row's name in failure messages instead
// of its raw bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class StateMachine : public ::testing::TestWithParam<Row>
{
};

// Order matters as much as content here. With `choose` and 5 the trace is "-A1", "act", "branch+",
// "+A2", "+A22": A stays active because the choice point and the target are both inside it. With
// -1 the target is B, so "-A" comes after "act" and before "branch-".
TEST_P(StateMachine, Trace)
{
    EXPECT_EQ(run(GetParam()), GetParam().expected);
}

// clang-format off
const Row kRows[] = {
    {"SelfTransitionLeavesAndReenters", false, {{"self"}}, {"-A1", "act", "+A1"}},
    {"InternalTransitionLeavesNothing", false, {{"internal"}}, {"act"}},
    {"LocalTransitionKeepsTheComposite", false, {{"toA22"}}, {"-A1", "act", "+A2", "+A22"}},
    {"TargetCompositeTakesItsInitial", false, {{"out"}}, {"-A1", "-A", "act", "+B", "+B1"}},
    {"DeepHistorySurvivesLeavingThroughOuterLevels", false, {{"toA22"}, {"out"}, {"back"}},
     {"-B1 by back", "-B", "act", "+A", "+A2", "+A22"}},
    {"HistoryWithoutHistoryTakesTheInitial", false, {{"toEmptyHistory"}}, {"-A1", "-A", "+D", "init D", "+D1"}},
    {"PassThroughStateIsCurrentWhileLeft", false, {{"fail"}}, {"-A1", "-A", "+P", "-P", "passing P", "+A", "+A1"}},
    {"ChoicePointTrueBranchStaysInside", false, {{"choose", 5}}, {"-A1", "act", "branch+", "+A2", "+A22"}},
    {"ChoicePointElseBranchLeaves", false, {{"choose", -1}}, {"-A1", "act", "-A", "branch-", "+B", "+B1"}},
    {"FalseGuardFallsThroughToTheEnclosingState", false, {{"guarded"}}, {"outer"}},
    {"JunctionRunsActionsBetweenExitsAndEntries", false, {{"junction"}}, {"-A1", "-A", "a1", "+J", "a2", "+J1", "+J2"}},
    {"TargetEnclosingStateLeavesAndReentersIt", false, {{"toEnclosing"}}, {"-A1", "-A", "act", "+A", "init A", "+A1"}},
    {"RepeatedNameResolvesByParent", false, {{"toCC"}, {"inner"}}, {"act"}},
    {"UnhandledGoesToTheUnexpectedHook", false, {{"nothing"}}, {"unexpected nothing in A1"}},
    {"SubclassRedefinesARow", true, {{"back"}}, {"-B1 by back", "-B", "sub back", "+A", "+A1"}},
    {"SubclassAddsAState", true, {{"toB2"}}, {"-B1 by toB2", "+B2"}},
    {"VirtualActionDispatchesToTheSubclass", true, {{"special"}}, {"sub special"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, StateMachine, ::testing::ValuesIn(kRows),
    [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

TEST(StateMachineStart, InitialTransitionsNestAndSubclassRedefinesTheTopOne)
{
    std::vector<std::string> started;
    // Without steps only the start-up trace is of interest, so the returned vector is ignored.
    run({"", false, {}, {}}, &started);
    EXPECT_EQ(started, (std::vector<std::string> {"init TOP", "+A", "init A", "+A1"}));
    run({"", true, {}, {}}, &started);
    // There is no "init TOP" line: the subclass's initial transition replaces the inherited one
    // and doesn't run in addition to it.
    EXPECT_EQ(started, (std::vector<std::string> {"init sub", "+B", "+B1"}));
}

TEST(StateMachineStart, StateNumbersAndNamesAreReportedOutsideTransitions)
{
    RTVirtualClock clock;
    RTRuntime rt({.clock = &clock});
    const RTActorId top = rt.start(Bench<Machine>::rtClass());
    rt.runUntilIdle();
    trace().take();
    auto* machine = capsuletest::part<Machine>(static_cast<Bench<Machine>*>(top.actor())->machine);
    EXPECT_STREQ(machine->getCurrentStateString(), "A1");
    EXPECT_EQ(machine->getCurrentState(), 3); // TOP 1, A 2, A1 3
    // The path starts with the class name of the top capsule, followed by the role name.
    EXPECT_EQ(machine->getName(), "Bench/machine");
}

TEST(StateMachineStart, DiagnosticLinesNameCapsuleStateAndSignal)
{
    // Has to exist before run(), because the lines are written while the step is handled.
    RTDiagnostics::Capture capture;
    run({"", false, {{"report"}}, {}});
    EXPECT_EQ(capture.text(),
        "[UI] ERROR: Bench/machine::A1::report:bad\n"
        "[UI] Warning: Bench/machine::A1::report:careful\n"
        "Repeater: error forwarding signal - report\n");
}

} // namespace
