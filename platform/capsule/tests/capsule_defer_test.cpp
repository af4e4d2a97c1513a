// Deferral: recall to the front (in the order of the recalls) and to the back, purge, per port.
#include "capsuletest.h"

#include <gtest/gtest.h>

using capsuletest::trace;

namespace {

// Checks where deferred messages land once recalled or purged. A feeder sends items on two ports
// to a keeper, which defers them in HoldS; one control command then runs a recall or purge action
// and moves it to PassS, where items are traced as port name and number. Each row names a command
// and the trace it must leave. The rows differ only in the action, so the order of the trace shows
// the effect of that action alone.
const RTProtocolClass Items {"Items", {{"item", RTType_int32_t}}, {}};
const RTProtocolClass Control {"Control", {"frontAB", "frontBA", "backA", "purgeA"}, {}};

class Keeper : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Keeper;
        // Both states take the same item signals: HoldS defers them, PassS traces them. The recall
        // runs in the action on the way to PassS, so the recalled items are served there and not
        // deferred again.
        static const RTActorClass& cls = RTActorClass::define<C>("Keeper")
                                             .states({"HoldS", "PassS"})
                                             .initial("TOP", nullptr, "HoldS")
                                             .transitions({
                                                 {"HoldS", "a", "item", &C::hold, rtStay},
                                                 {"HoldS", "b", "item", &C::hold, rtStay},
                                                 {"HoldS", "ctl", "frontAB", &C::frontAB, "PassS"},
                                                 {"HoldS", "ctl", "frontBA", &C::frontBA, "PassS"},
                                                 {"HoldS", "ctl", "backA", &C::backA, "PassS"},
                                                 {"HoldS", "ctl", "purgeA", &C::purgeA, "PassS"},
                                                 {"PassS", "a", "item", &C::pass, rtStay},
                                                 {"PassS", "b", "item", &C::pass, rtStay},
                                             })
                                             .build();
        return cls;
    }
    RTProtocol a {this, "a", Items.base()};
    RTProtocol b {this, "b", Items.base()};
    RTProtocol ctl {this, "ctl", Control.base()};

private:
    void hold() { defer(); }
    void pass()
    {
        trace().add(
            std::string(getMsg()->getPort()->getName()) + std::to_string(*getMsg()->dataAs<int32_t>()));
    }
    void frontAB()
    {
        a.recall();
        b.recall();
    }
    void frontBA()
    {
        // b is recalled first and its item stays ahead: a second front recall goes behind the
        // first one's messages, which gives b1, a1, a2.
        b.recall();
        a.recall();
    }
    // b is not recalled, so b1 stays deferred and is missing from the expected trace.
    void backA() { a.recallBack(); }
    void purgeA()
    {
        // purge returns the number it dropped, 2 here for a1 and a2; recalling b shows that its
        // item survived.
        trace().add("purged " + std::to_string(a.purge()));
        b.recall();
    }
};

class Feeder : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = RTActorClass::define<Feeder>("Feeder").build();
        return cls;
    }
    RTProtocol a {this, "a", Items.conjugate()};
    RTProtocol b {this, "b", Items.conjugate()};
    RTProtocol ctl {this, "ctl", Control.conjugate()};
};

class Shelf : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = RTActorClass::define<Shelf>("Shelf")
                                             .connectors({{"feeder.a", "keeper.a"}, {"feeder.b", "keeper.b"},
                                                 {"feeder.ctl", "keeper.ctl"}})
                                             .build();
        return cls;
    }
    RTRole feeder {this, "feeder", &Feeder::rtClass, RTRole::Fixed};
    RTRole keeper {this, "keeper", &Keeper::rtClass, RTRole::Fixed};
};

struct Row
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* command;
    std::vector<std::string> expected;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class Recall : public ::testing::TestWithParam<Row>
{
};

TEST_P(Recall, Order)
{
    RTVirtualClock clock;
    RTRuntime rt({.clock = &clock});
    auto* shelf = capsuletest::actor<Shelf>(rt.start(Shelf::rtClass()));
    auto* feeder = capsuletest::part<Feeder>(shelf->feeder);
    auto* keeper = capsuletest::part<Keeper>(shelf->keeper);
    trace().take();
    // Sent as a1, b1, a2, yet frontAB yields a1, a2, b1: a recall takes the items of its own port
    // together, not in the common order of arrival.
    feeder->a.send("item", 1);
    feeder->b.send("item", 1);
    feeder->a.send("item", 2);
    rt.runUntilIdle();
    EXPECT_EQ(keeper->a.deferredCount(), 2);
    EXPECT_EQ(keeper->b.deferredCount(), 1);
    // The command is served first; the item queued behind it shows where recalled messages go.
    feeder->ctl.send(GetParam().command);
    // Sent before the runtime runs again, so a9 is already queued when the command's action
    // recalls.
    feeder->a.send("item", 9);
    rt.runUntilIdle();
    EXPECT_EQ(trace().take(), GetParam().expected);
}

// clang-format off
const Row kRows[] = {
    {"FrontKeepsPortOrderAndGoesAheadOfWhatWasQueued", "frontAB", {"a1", "a2", "b1", "a9"}},
    {"SeveralFrontRecallsKeepTheOrderOfTheRecalls", "frontBA", {"b1", "a1", "a2", "a9"}},
    {"BackGoesBehindWhatWasQueuedAndLeavesOtherPorts", "backA", {"a9", "a1", "a2"}},
    {"PurgeDiscardsOnlyItsPort", "purgeA", {"purged 2", "b1", "a9"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, Recall, ::testing::ValuesIn(kRows),
    [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
