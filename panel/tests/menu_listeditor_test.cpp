// The list editors: navigation over groups and hidden parameters, the key hold timeline, the last edited
// parameter of both menus, the editor class tables, unsupported types, key relaying and a menu with
// nothing to show. The parameter editors are the harness's editor standing in for the tables' classes.
#include "capparamlisteditorconfig.h"
#include "capparamlisteditormedia.h"
#include "csetparaminteger.h"
#include "fakeconfigproxy.h"
#include "harnessparameditor.h"
#include "menutesting.h"
#include "panelharness.h"
#include "parameditorclasses.h"
#include "scriptedparts.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace panelharness;

using Ids = std::vector<eParam_t>;

// Parameters with descriptors (the video group's), used as the fake menus' entries.
const Ids P {eParam_t(0x0201000a), eParam_t(0x0106000a), eParam_t(0x0104000a), eParam_t(0x0105000a),
    eParam_t(0x0108000a), eParam_t(0x0142000a), eParam_t(0x0109000a), eParam_t(0x0140000a),
    eParam_t(0x0101000a), eParam_t(0x0103000a), eParam_t(0x0502000a), eParam_t(0x020c000a),
    eParam_t(0x2902000a), eParam_t(0x2901000a)};
// Switches the relations read (no descriptor needed: the table answers 0 until set).
constexpr eParam_t X = eParam_t(0x7e7e0010);
constexpr eParam_t Y = eParam_t(0x7e7e0011);
constexpr eParam_t Z = eParam_t(0x7e7e0012);
// DescribeParam answers this id with a default MenuParam, so a group can hold an entry that the
// menu knows nothing about.
constexpr eParam_t kNoDescriptor = eParam_t(0x7e7e0020);

// The menu a test wants the list to see. A test assigns gMenu as a whole before it starts the
// list, so no group or override is left from the test before.
struct FakeMenu
{
    // Group number and its parameters, in navigation order. A group may be empty, which lets a
    // test check that the list steps over it.
    std::vector<std::pair<int, Ids>> groups;
    std::map<eParam_t, MenuParam> params; // entries that differ from a plain enumeration
};
// Read through the overrides of FakeMenuList whenever the list asks, so it has to be filled before
// the list is incarnated.
FakeMenu gMenu;

// A list over gMenu, with the last-edited and editor table of `List`.
template <class List> class FakeMenuList : public List
{
public:
    // Built on the actor class of List, so the states and transitions under test are the real ones
    // and only the menu's content is replaced.
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls
            = RTActorClass::define<FakeMenuList>("FakeMenuList", &List::rtClass).build();
        return cls;
    }

protected:
    void GetParamGroups() override
    {
        // Cleared first, so that a second call does not list the groups twice. Empty groups are
        // passed on as well; skipping them is the list's work, not the fake's.
        this->_groupList.clear();
        for (const auto& g : gMenu.groups)
            this->_groupList.push_back(g.first);
    }
    std::vector<eParam_t> ParamGroupOf(int group) override
    {
        for (const auto& g : gMenu.groups)
            if (g.first == group)
                return g.second;
        // A group number that is not in gMenu looks the same as an empty group.
        return {};
    }
    MenuParam DescribeParam(eParam_t id) override
    {
        // Checked before the overrides: the default MenuParam never gets known set, and the
        // navigation rows expect such an entry to be hidden.
        if (id == kNoDescriptor)
            return {};
        if (auto found = gMenu.params.find(id); found != gMenu.params.end())
            return found->second;
        MenuParam p;
        p.known = true;
        p.id = id;
        // Type 3 is the one for which the editor tables choose the enumeration editors; without
        // relations the entry is shown in each state of the switches.
        p.type = 3;
        p.name = "Param";
        return p;
    }
};

// The menu controller's key end.
class KeySource : public RTActor
{
public:
    // Takes whatever the list sends back up, such as sigKeyHeld, and does nothing with it. The
    // tests read these signals from the harness trace instead.
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls
            = RTActorClass::define<KeySource>("KeySource")
                  .transitions({{"TOP", "portKeyPressEvent", "*", &KeySource::consume, rtStay}})
                  .build();
        return cls;
    }
    RTProtocol portKeyPressEvent {this, "portKeyPressEvent", ProtocolConfigKeyPressEvent.base()};

private:
    void consume() { }
};

// A list with the configuration service, the display and the menu keys around it.
class ListBench : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        // clang-format off
        static const RTActorClass& cls = RTActorClass::define<ListBench>("ListBench")
            .connectors({
                {"keys.portKeyPressEvent", "list.portKeyPressEvent"},
                {"list.portDisplayUpdate", "display.portDisplayUpdate[1]"},
                {"list.portConfigServer", "config.portConfigMessages[0]"},
            })
            .build();
        // clang-format on
        return cls;
    }
    // Fixed roles are filled when the bench starts, so a test can put values into the
    // configuration table before a list exists to read them. The two Optional roles wait for
    // Bench::start.
    RTRole config {this, "config", &FakeConfigProxy::rtClass, RTRole::Fixed};
    RTRole display {this, "display", &RecordingHardwareInterface::rtClass, RTRole::Fixed};
    // Optional so that a test can destroy the key end while a key is held and incarnate it again
    // later, as a mode exit and re-entry do.
    RTRole keys {this, "keys", &KeySource::rtClass, RTRole::Optional};
    RTRole list {this, "list", &CapParamListEditorBase::rtClass, RTRole::Optional};
    RTFrame frame {this};
};

struct Bench
{
    Bench() { SetParamEditorStandIn(&HarnessParamEditor::rtClass); }
    ~Bench() { SetParamEditorStandIn(nullptr); }

    // The order of these members matters: top is started on h, and proxy is looked up through top.
    Harness h;
    ListBench* top = h.start<ListBench>();
    FakeConfigProxy* proxy = dynamic_cast<FakeConfigProxy*>(top->config.occupant());
    RTActorId keysId;

    // Call it after gMenu and the stored values are set, because the list picks its first
    // parameter while it starts. The id of the key end is kept for the test that destroys it.
    void start(const RTActorClass& cls)
    {
        h.onMain([&] {
            keysId = top->frame.incarnate(top->keys, KeySource::rtClass());
            top->frame.incarnate(top->list, cls);
        });
    }
    CapParamListEditor* list() const { return dynamic_cast<CapParamListEditor*>(top->list.occupant()); }
    // Fetch it anew after each move: a step to another parameter incarnates another editor, so a
    // pointer kept from before would no longer be the current one.
    HarnessParamEditor* editor() const
    {
        return dynamic_cast<HarnessParamEditor*>(list()->capParamEdit.occupant());
    }
    // Sent from the controller's end of the link, so the key takes the same way into the list as a
    // real one. Each signal gets its own call on the main thread.
    void send(const char* signal)
    {
        h.onMain([&] { dynamic_cast<KeySource*>(top->keys.occupant())->portKeyPressEvent.send(signal); });
    }
    // "n"/"p" press Select next/previous, "N"/"P" release them, "+"/"-" press the adjust keys.
    void keys(std::string_view script)
    {
        static const std::map<char, const char*> kKeys {{'n', "sigSelectNextButton"},
            {'N', "sigSelectNextButtonRelease"}, {'p', "sigSelectPreviousButton"},
            {'P', "sigSelectPreviousButtonRelease"}, {'+', "sigAdjustIncButton"},
            {'-', "sigAdjustDecButton"}};
        for (char c : script)
            send(kKeys.at(c));
    }
    std::string state() const { return list()->getCurrentStateString(); }
    eParam_t current() const { return list()->currentParam(); }
    // The values written to one id, oldest first, turned into parameter ids because the
    // last-edited entries store an id as their value. The whole sequence is returned so that a
    // test can also find a write too many.
    Ids lastWrites(eParam_t id) const
    {
        Ids out;
        for (const auto& w : proxy->writes())
            if (w.id == id)
                out.push_back(eParam_t(w.value));
        return out;
    }
};

// Each relation pairs a switch with the value that triggers it. With disabledBy {{X, 1}} and
// enabledBy {{Y, 1}}, the entry is hidden while X reads 1 even if Y reads 1 too; with X at 0 and Y
// at 1 it is shown.
MenuParam relations(eParam_t id, std::vector<ParamDescriptor::Relation> disabledBy,
    std::vector<ParamDescriptor::Relation> enabledBy = {}, uint32_t type = 3)
{
    MenuParam p;
    p.known = true;
    p.id = id;
    p.type = type;
    p.name = "Related";
    p.disabledBy = std::move(disabledBy);
    p.enabledBy = std::move(enabledBy);
    return p;
}

struct NavRow
{
    const char* name;
    FakeMenu menu;
    // Switch values set before the start. A switch left out reads 0, so a relation {X, 0} matches
    // without an entry here.
    std::map<eParam_t, uint32_t> values;
    eParam_t last; // ConfigMenuLastParam at start
    const char* keys;
    eParam_t expected;
    // Tells how the last step was made, not just where it ended. Going back from P2 into a group
    // {P0, P1} with P1 hidden lands on P0 in WaitForPrevButtonReleaseS, whereas with P1 shown the
    // same key stops on P1 in WaitForGroupPrevButtonReleaseS.
    const char* state;
};

class Navigation : public ::testing::TestWithParam<NavRow>
{
};

TEST_P(Navigation, SelectKeysLandOnTheExpectedParameterAndState)
{
    const NavRow& row = GetParam();
    gMenu = row.menu;
    Bench b;
    for (const auto& [id, value] : row.values)
        b.proxy->table()->setValue(id, value);
    // Has to come before the start: the list reads it once to decide where to open, and the keys
    // of the row count from there.
    b.proxy->table()->setValue(CapParamListEditorConfig::kLastParam, row.last);
    b.start(FakeMenuList<CapParamListEditorConfig>::rtClass());
    b.keys(row.keys);
    EXPECT_EQ(b.current(), row.expected);
    EXPECT_EQ(b.state(), row.state);
}

// The current parameter when no entry can be shown. The rows that expect it also press both select
// keys, to check that the search over the groups ends instead of going round for good.
const eParam_t kNone = eParam_t(0);

// clang-format off
INSTANTIATE_TEST_SUITE_P(ListEditor, Navigation, ::testing::Values(
    NavRow {"NextWithinAGroup", {{{1, {P[0], P[1]}}}, {}}, {}, P[0], "n", P[1], "WaitForNextButtonReleaseS"},
    NavRow {"NextSkipsEmptyGroups", {{{1, {P[0]}}, {2, {}}, {3, {P[1]}}}, {}}, {}, P[0], "n", P[1],
        "WaitForGroupNextButtonReleaseS"},
    NavRow {"NextWrapsFromTheLastGroup", {{{1, {P[0]}}, {2, {}}, {3, {P[1]}}}, {}}, {}, P[1], "n", P[0],
        "WaitForGroupNextButtonReleaseS"},
    NavRow {"PreviousSkipsEmptyGroupsAndWraps", {{{1, {P[0]}}, {2, {}}, {3, {P[1], P[2]}}}, {}}, {}, P[0], "p",
        P[2], "WaitForGroupPrevButtonReleaseS"},
    NavRow {"PreviousWithinAGroup", {{{1, {P[0], P[1]}}}, {}}, {}, P[1], "p", P[0], "WaitForPrevButtonReleaseS"},
    NavRow {"PreviousFromTheFirstOfAGroup", {{{1, {P[0], P[1]}}, {2, {P[2]}}}, {}}, {}, P[2], "p", P[1],
        "WaitForGroupPrevButtonReleaseS"},
    NavRow {"ReleaseReturnsToWaiting", {{{1, {P[0], P[1]}}}, {}}, {}, P[0], "nN", P[1], "WaitForButtonEventS"},
    NavRow {"DisabledByWinsOverEnabledBy",
        {{{1, {P[0], P[1], P[2]}}}, {{P[1], relations(P[1], {{X, 1}}, {{Y, 1}})}}}, {{X, 1}, {Y, 1}}, P[0], "n",
        P[2], "WaitForNextButtonReleaseS"},
    NavRow {"EnabledByWithoutAMatchHides",
        {{{1, {P[0], P[1], P[2]}}}, {{P[1], relations(P[1], {}, {{Y, 1}, {Z, 1}})}}}, {{Y, 2}}, P[0], "n", P[2],
        "WaitForNextButtonReleaseS"},
    NavRow {"AnyEnabledByMatchShows",
        {{{1, {P[0], P[1], P[2]}}}, {{P[1], relations(P[1], {{X, 1}}, {{Y, 1}, {Z, 1}})}}}, {{Z, 1}}, P[0], "n",
        P[1], "WaitForNextButtonReleaseS"},
    NavRow {"AnUnreadRelationComparesWithZero",
        {{{1, {P[0], P[1], P[2]}}}, {{P[1], relations(P[1], {{X, 0}})}}}, {}, P[0], "n", P[2],
        "WaitForNextButtonReleaseS"},
    NavRow {"HiddenLastParameterLeadsIntoTheNextGroup",
        {{{1, {P[0], P[1]}}, {2, {P[2]}}}, {{P[1], relations(P[1], {{X, 0}})}}}, {}, P[0], "n", P[2],
        "WaitForGroupNextButtonReleaseS"},
    NavRow {"PreviousSkipsAHiddenLastParameterOfThePreviousGroup",
        {{{1, {P[0], P[1]}}, {2, {P[2]}}}, {{P[1], relations(P[1], {{X, 0}})}}}, {}, P[2], "p", P[0],
        "WaitForPrevButtonReleaseS"},
    NavRow {"AParameterWithoutDescriptorIsHidden", {{{1, {P[0], kNoDescriptor, P[2]}}}, {}}, {}, P[0], "n", P[2],
        "WaitForNextButtonReleaseS"},
    NavRow {"ARestoredParameterIsShownEvenWhenHidden",
        {{{1, {P[0], P[1]}}}, {{P[1], relations(P[1], {{X, 0}})}}}, {}, P[1], "", P[1], "WaitForButtonEventS"},
    NavRow {"NothingShownStopsOnTheEmptyPage",
        {{{1, {P[0]}}, {2, {}}}, {{P[0], relations(P[0], {{X, 0}})}}}, {}, P[0], "nNpP", kNone,
        "WaitForButtonEventS"},
    NavRow {"EveryGroupEmpty", {{{1, {}}, {2, {}}}, {}}, {}, P[0], "nNpP", kNone, "WaitForButtonEventS"},
    NavRow {"NoGroups", {{}, {}}, {}, P[0], "nNpP", kNone, "WaitForButtonEventS"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ListEditor, AMenuWithNothingToShowShowsTheNoParametersPage)
{
    // Both groups exist but hold nothing, so a search has to visit each of them before it can give
    // up.
    gMenu = {{{1, {}}, {2, {}}}, {}};
    Bench b;
    b.start(FakeMenuList<CapParamListEditorConfig>::rtClass());
    b.keys("nN");
    // Two pages in total, over the start and one press and release of Select next.
    EXPECT_EQ(b.h.trace().count({"ListBench/display", "sigDisplayWarningMessage(no parameters)"}), 2);
    // With nothing to open, the list must leave the stored parameter alone rather than overwrite
    // it with 0.
    EXPECT_TRUE(b.lastWrites(CapParamListEditorConfig::kLastParam).empty());
}

// Select next held from time 0 over a group of twelve: a step at 1.5 s and every 0.6 s after, with
// sigKeyHeld; the tenth step (6.9 s) jumps to the next group, then one group every 0.65 s.
TEST(ListEditor, HoldingSelectNextStepsParametersThenGroups)
{
    // Nothing is stored as last edited, so the list opens on P0 and the press itself moves to P1;
    // the hold steps begin from there.
    gMenu = {{{1, Ids(P.begin(), P.begin() + 12)}, {2, {P[12]}}, {3, {P[13]}}}, {}};
    Bench b;
    b.start(FakeMenuList<CapParamListEditorConfig>::rtClass());
    // Drops the signals of the start, so the sigKeyHeld count below belongs to this hold alone.
    b.h.trace().clear();
    b.keys("n");
    struct Step
    {
        int64_t ms;
        eParam_t param;
        int keyHeld; // sigKeyHeld the menu controller has received so far
    };
    std::vector<Step> seen {{0, b.current(), 0}};
    // The clock moves in steps of 50 ms and each expected time is a multiple of 50, so a change is
    // seen at exactly its own time. The loop ends at 9000 ms, after the step at 8850 and before
    // the next one due at 9500.
    for (int64_t ms = 50; ms <= 9000; ms += 50) {
        b.h.advance(RTTimespec(0, 50000000));
        const int held = b.h.trace().count({"ListBench/keys.portKeyPressEvent", "sigKeyHeld"});
        // An entry is added when either value changes, so a sigKeyHeld without a move, or a move
        // without one, would show up as a difference.
        if (b.current() != seen.back().param || held != seen.back().keyHeld)
            seen.push_back({ms, b.current(), held});
    }
    // P1 comes from the press at time 0, before any hold step, hence no sigKeyHeld yet.
    std::vector<Step> expected {{0, P[1], 0}};
    for (int k = 1; k <= 9; ++k)
        expected.push_back({900 + 600 * k, P[1 + k], k});
    // The jump leaves P11 out although it is still in the group, and sends no sigKeyHeld of its
    // own, so the count stays at 9.
    expected.push_back({6900, P[12], 9});
    expected.push_back({7550, P[13], 10});
    // From the last group the jump wraps to the first one and lands on its first parameter, P0,
    // not on the place where the hold left it.
    expected.push_back({8200, P[0], 11});
    expected.push_back({8850, P[12], 12});
    // Stops here on a different length, since the loop indexes both lists with the same i.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].ms, expected[i].ms) << i;
        EXPECT_EQ(seen[i].param, expected[i].param) << i;
        EXPECT_EQ(seen[i].keyHeld, expected[i].keyHeld) << i;
    }
    EXPECT_EQ(b.state(), "NextByGroup");
    b.keys("N");
    // Longer than several group steps of 0.65 s: had the release left the timer running, the
    // parameter would have moved on from P12.
    b.h.advance(RTTimespec(5, 0));
    EXPECT_EQ(b.current(), P[12]);
    EXPECT_EQ(b.state(), "WaitForButtonEventS");
}

TEST(ListEditor, AHoldStepLeavingTheGroupJumpsAtOnceAndAHoldAfterAGroupChangeRedrawsFirst)
{
    // Three groups of falling size, so that the end of the first is reached on the second hold
    // step, long before the tenth step that would change to groups anyway.
    gMenu = {{{1, {P[0], P[1], P[2]}}, {2, {P[3], P[4]}}, {3, {P[5]}}}, {}};
    Bench b;
    b.start(FakeMenuList<CapParamListEditorConfig>::rtClass());
    b.keys("n"); // P1
    b.h.advance(RTTimespec(1, 500000000)); // P2
    EXPECT_EQ(b.current(), P[2]);
    b.h.advance(RTTimespec(0, 600000000)); // past the group's end: the next group at once
    EXPECT_EQ(b.current(), P[3]);
    EXPECT_EQ(b.state(), "NextByGroup");
    b.keys("N");
    b.keys("n"); // P4
    b.keys("N");
    b.keys("n"); // crosses into group 3
    EXPECT_EQ(b.state(), "WaitForGroupNextButtonReleaseS");
    // Taken as a base because the trace still holds the drawings of all the moves before.
    const int drawn = b.h.trace().count({"ListBench/display", "sigInitDisplay"});
    b.h.advance(RTTimespec(1, 500000000)); // the first hold step stays and incarnates the editor again
    EXPECT_EQ(b.current(), P[5]);
    EXPECT_EQ(b.h.trace().count({"ListBench/display", "sigInitDisplay"}), drawn + 1);
    // The redraw also ends the group state: from here a further hold would step by parameter
    // again.
    EXPECT_EQ(b.state(), "WaitForNextButtonReleaseS");
}

TEST(ListEditor, AModeExitWhileHeldStopsTheSteppingAndReentryKeepsTheParameter)
{
    gMenu = {{{1, Ids(P.begin(), P.begin() + 8)}}, {}};
    Bench b;
    b.start(FakeMenuList<CapParamListEditorConfig>::rtClass());
    b.keys("n");
    // Past the first hold step at 1.5 s and short of the second at 2.1 s, so exactly one step has
    // been made: P1 by the press, P2 by the hold.
    b.h.advance(RTTimespec(1, 600000000));
    EXPECT_EQ(b.current(), P[2]);
    // The release of the held key can no longer arrive, so the loss of the link itself has to end
    // the hold.
    b.h.onMain([&] { b.top->frame.destroy(b.keysId); });
    EXPECT_EQ(b.state(), "WaitForButtonEventS");
    b.h.advance(RTTimespec(5, 0));
    EXPECT_EQ(b.current(), P[2]);
    b.h.onMain([&] { b.keysId = b.top->frame.incarnate(b.top->keys, KeySource::rtClass()); });
    // A new key end must not count as a key press, nor send the list back to its first or stored
    // parameter.
    EXPECT_EQ(b.current(), P[2]);
    b.keys("nN");
    EXPECT_EQ(b.current(), P[3]);
}

TEST(ListEditor, AdjustKeysReachTheEditorAndItsKeyHeldReachesTheController)
{
    gMenu = {{{1, {P[0], P[1], P[2]}}}, {}};
    Bench b;
    b.start(FakeMenuList<CapParamListEditorConfig>::rtClass());
    b.keys("++-");
    // The init comes from the editor's start; the same editor object receives all three keys, so
    // adjusting does not incarnate it again.
    EXPECT_EQ(b.editor()->events, (Lines {"init", "inc", "inc", "dec"}));
    b.h.trace().clear();
    // Sent from the editor's end, the opposite way to the keys; the list has to pass it on to the
    // controller.
    b.h.onMain([&] { b.editor()->portKeyPressEvent.send("sigKeyHeld"); });
    EXPECT_EQ(b.h.trace().at("ListBench/keys"), Lines {"portKeyPressEvent[0] sigKeyHeld()"});
}

TEST(ListEditor, AMultiFieldEditTakesTheSelectKeysUntilItCompletes)
{
    gMenu = {{{1, {P[0], P[1], P[2]}}}, {}};
    Bench b;
    b.start(FakeMenuList<CapParamListEditorConfig>::rtClass());
    b.h.onMain([&] { b.editor()->portKeyPressEvent.send("sigMultiModeEditInProgress"); });
    EXPECT_EQ(b.state(), "HoldMultiModeParamEditS");
    b.h.trace().clear();
    b.keys("nN");
    // The parameter stays because the list hands both keys down instead of acting on them, which
    // the trace of the editor's port shows next.
    EXPECT_EQ(b.current(), P[0]);
    EXPECT_EQ(b.h.trace().at("capParamEdit"),
        (Lines {"portKeyPressEvent[0] sigSelectNextButton()",
            "portKeyPressEvent[0] sigSelectNextButtonRelease()"}));
    // The end of the edit, then the editor's own Select next: the list leaves and moves on.
    b.h.onMain([&] {
        // The completion has to go ahead of the key: it takes the list out of
        // HoldMultiModeParamEditS, and the key then moves it from P0 to P1 as one from the
        // controller would.
        b.editor()->portKeyPressEvent.send("sigMultiModeEditComplete");
        b.editor()->portKeyPressEvent.send("sigSelectNextButton");
    });
    EXPECT_EQ(b.current(), P[1]);
    EXPECT_EQ(b.state(), "WaitForNextButtonReleaseS");
}

struct TypeRow
{
    const char* name;
    uint32_t type;
    // The text that must be reported exactly once for the type. The row for an unknown type also
    // fixes the prefix with the state and signal, and the parameter's name.
    const char* line;
};

class UnsupportedTypes : public ::testing::TestWithParam<TypeRow>
{
};

TEST_P(UnsupportedTypes, LeaveNoEditorButBecomeTheLastEdited)
{
    // Both relation lists are empty, so the entry is shown and the type alone decides what
    // happens.
    MenuParam odd = relations(P[1], {}, {}, GetParam().type);
    odd.name = "OddParam";
    gMenu = {{{1, {P[0], P[1]}}}, {{P[1], odd}}};
    // Made before the bench, so that it also catches what is reported while the list starts.
    RTDiagnostics::Capture diagnostics;
    Bench b;
    b.start(FakeMenuList<CapParamListEditorConfig>::rtClass());
    b.keys("n");
    EXPECT_EQ(b.current(), P[1]);
    // The editor of P0 is gone and none has taken its place, so the old parameter cannot be
    // adjusted by mistake.
    EXPECT_EQ(b.list()->capParamEdit.count(), 0);
    EXPECT_EQ(diagnostics.count(GetParam().line), 1) << diagnostics.text();
    // The move is recorded even though no editor was incarnated.
    EXPECT_EQ(b.lastWrites(CapParamListEditorConfig::kLastParam).back(), P[1]);
    b.keys("+"); // to an empty role
    EXPECT_EQ(b.current(), P[1]);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ListEditor, UnsupportedTypes, ::testing::Values(
    TypeRow {"Percentage", 5, "IncarnateParamEditor unsupported type: eCParam_Percentage"},
    TypeRow {"CharString32", 9, "IncarnateParamEditor unsupported type: eCParam_32CharString"},
    TypeRow {"SignedDouble", 11, "IncarnateParamEditor unsupported type: eCParam_Signed_Double"},
    TypeRow {"Unknown", 2, "[UI] Warning: ListBench/list::WaitForButtonEventS::sigSelectNextButton:"
                           "IncarnateParamEditor unknown type - Descriptor info OddParam"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct ChoiceRow
{
    const char* name;
    bool media;
    // Looked at together with the id, and the type may outweigh it: 0x5b010000 gives
    // CapParamEditorPreset for type 4 in the configuration table, but stays an unsupported
    // percentage for type 5.
    uint32_t type;
    uint32_t id;
    const char* expected; // class, or the unsupported type's name
};

class EditorTables : public ::testing::TestWithParam<ChoiceRow>
{
};

TEST_P(EditorTables, ChooseByTypeAndId)
{
    const ChoiceRow& row = GetParam();
    const EditorChoice* choice
        = ChooseEditor(row.media ? MediaEditorTable() : ConfigEditorTable(), row.type, eParam_t(row.id));
    // A null expectation means that the table has no row for the type. That is not the same as an
    // unsupported type, which does have a row, with a type name in place of a class.
    if (!row.expected) {
        EXPECT_EQ(choice, nullptr);
        return;
    }
    ASSERT_NE(choice, nullptr);
    EXPECT_STREQ(choice->cls ? choice->cls : choice->typeName, row.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ListEditor, EditorTables, ::testing::Values(
    ChoiceRow {"ConfigFactoryReset",     false, 3,  0x63010000, "CapParamEditorEnumFactoryReset"},
    ChoiceRow {"ConfigHidePassword",     false, 3,  0x3505000a, "CapParamEditorEnumHidePassword"},
    ChoiceRow {"ConfigEnum",             false, 3,  0x1001000a, "CapParamEditorEnum"},
    ChoiceRow {"ConfigTimeSigned",       false, 4,  0x3706000a, "CapParamEditorZonesTimeOfDay"},
    ChoiceRow {"ConfigDateSignedDisp",   false, 6,  0x3704000a, "CapParamEditorZonesDate"},
    ChoiceRow {"ConfigPresetRecall",     false, 4,  0x5b010000, "CapParamEditorPreset"},
    ChoiceRow {"ConfigPresetStore",      false, 6,  0x5c010000, "CapParamEditorPreset"},
    ChoiceRow {"ConfigSigned",           false, 6,  0x0a030000, "CapParamEditorSigned"},
    ChoiceRow {"ConfigPercentage",       false, 5,  0x5b010000, "eCParam_Percentage"},
    ChoiceRow {"ConfigOctets",           false, 7,  0x32020200, "CapParamEditorZonesOctets"},
    ChoiceRow {"ConfigIPAddress",        false, 10, 0x3602010a, "CapParamEditorZonesOctets"},
    ChoiceRow {"ConfigMask",             false, 8,  0x32030200, "CapParamEditorOctetsMask"},
    ChoiceRow {"Config32CharString",     false, 9,  0x1,        "eCParam_32CharString"},
    ChoiceRow {"ConfigSignedDouble",     false, 11, 0x1,        "eCParam_Signed_Double"},
    ChoiceRow {"ConfigSSIDList",         false, 12, 0x3500000a, "CapParamEditorSSIDList"},
    ChoiceRow {"ConfigPassword",         false, 12, 0x3504000a, "CapParamEditorStringPassword"},
    ChoiceRow {"ConfigTimeString",       false, 12, 0x3706000a, "CapParamEditorZonesTimeOfDay"},
    ChoiceRow {"ConfigDateString",       false, 12, 0x3704000a, "CapParamEditorZonesDate"},
    ChoiceRow {"ConfigString",           false, 12, 0x0d04000a, "CapParamEditorString"},
    ChoiceRow {"ConfigUnknownType",      false, 2,  0x7d01010a, nullptr},
    ChoiceRow {"MediaFormat",            true,  3,  0x1001000a, "CapParamEditorEnumDiskFormatV2"},
    ChoiceRow {"MediaDeleteAll",         true,  3,  0x1002000a, "CapParamEditorEnumDeleteAllClips"},
    ChoiceRow {"MediaFactoryResetPlain", true,  3,  0x63010000, "CapParamEditorEnum"},
    ChoiceRow {"MediaTimeSigned",        true,  4,  0x3706000a, "CapParamEditorSigned"},
    ChoiceRow {"MediaPresetSigned",      true,  6,  0x5b010000, "CapParamEditorSigned"},
    ChoiceRow {"MediaPercentage",        true,  5,  0x1,        "eCParam_Percentage"},
    ChoiceRow {"MediaOctets",            true,  10, 0x1,        "CapParamEditorZonesOctets"},
    ChoiceRow {"MediaMask",              true,  8,  0x1,        "CapParamEditorOctetsMask"},
    ChoiceRow {"Media32CharString",      true,  9,  0x1,        "eCParam_32CharString"},
    ChoiceRow {"MediaSignedDouble",      true,  11, 0x1,        "eCParam_Signed_Double"},
    ChoiceRow {"MediaSSIDListString",    true,  12, 0x3500000a, "CapParamEditorString"},
    ChoiceRow {"MediaUnknownType",       true,  1,  0x1,        nullptr}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct LastRow
{
    const char* name;
    bool media;
    // An id outside the menu's own groups counts as not found. The row MediaInNoGroup stores an id
    // that the configuration menu does have, so the media list must look in its own groups only.
    uint32_t stored;
    eParam_t expected;
    int group;
    const char* editorClass;
};

class LastEdited : public ::testing::TestWithParam<LastRow>
{
};

// The real lists over the real menus: each opens on its own stored parameter, or on the first one of its
// first group (written back) when the stored id is in none of its groups; each move rewrites its own id.
TEST_P(LastEdited, EachMenuOpensWhereItWasLeftAndRecordsItsOwnMoves)
{
    const LastRow& row = GetParam();
    // The two menus store under separate ids; the test follows both, to see that one never writes
    // the other's.
    const eParam_t mine
        = row.media ? CapParamListEditorMedia::kLastParam : CapParamListEditorConfig::kLastParam;
    const eParam_t other
        = row.media ? CapParamListEditorConfig::kLastParam : CapParamListEditorMedia::kLastParam;
    Bench b;
    b.proxy->table()->setValue(mine, row.stored);
    b.start(row.media ? CapParamListEditorMedia::rtClass() : CapParamListEditorConfig::rtClass());
    EXPECT_EQ(b.current(), row.expected);
    EXPECT_EQ(b.list()->currentGroup(), row.group);
    EXPECT_EQ(b.list()->editorClassName(), row.editorClass);
    // Not found: written as the last edited one, then again by the editor's incarnation.
    Ids writes(row.stored == uint32_t(row.expected) ? 1 : 2, row.expected);
    EXPECT_EQ(b.lastWrites(mine), writes);
    b.keys("nN");
    // Ensures that the key really moved the list; otherwise the id appended below would be the old
    // one again.
    EXPECT_NE(b.current(), row.expected);
    writes.push_back(b.current());
    EXPECT_EQ(b.lastWrites(mine), writes);
    EXPECT_TRUE(b.lastWrites(other).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ListEditor, LastEdited, ::testing::Values(
    LastRow {"ConfigStored", false, 0x0f04000a, eParam_t(0x0f04000a), 3, "CapParamEditorEnum"},
    LastRow {"ConfigInNoGroup", false, 0x12345678, eParam_t(0x0201000a), 1, "CapParamEditorEnum"},
    LastRow {"ConfigNothingStored", false, 0, eParam_t(0x0201000a), 1, "CapParamEditorEnum"},
    LastRow {"MediaStoredFormat", true, 0x1001000a, eParam_t(0x1001000a), 101, "CapParamEditorEnumDiskFormatV2"},
    LastRow {"MediaStoredDeleteAll", true, 0x1002000a, eParam_t(0x1002000a), 101, "CapParamEditorEnumDeleteAllClips"},
    LastRow {"MediaInNoGroup", true, 0x0f04000a, eParam_t(0x7b03040a), 101, "CapParamEditorEnum"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// "ConfigDataRead" provided by a capsule that never answers.
class SilentDataRead : public RTActor
{
public:
    // The signal is consumed without a reply, so an invoke on this port comes back empty, which is
    // the case the test needs.
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls
            = RTActorClass::define<SilentDataRead>("SilentDataRead")
                  .transitions({{"TOP", "portConfigDataRead", "*", &SilentDataRead::consume, rtStay}})
                  .build();
        return cls;
    }
    // Offered under a service name rather than through a connector, so the list's own read port
    // finds it by that name and SilentBench needs no wiring.
    RTProtocol portConfigDataRead {this, "portConfigDataRead", ProtocolConfigMessages.base(),
        {.replication = 2,
            .isPublic = false,
            .registration = RTRegistration::AutoSPP,
            .serviceName = "ConfigDataRead"}};

private:
    void consume() { }
};

// Has neither a key end nor a display, so the test has to send its Select next from the editor's
// port.
class SilentBench : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = RTActorClass::define<SilentBench>("SilentBench").build();
        return cls;
    }
    // Fixed, so the service is already there when the list is incarnated and makes its first read.
    RTRole data {this, "data", &SilentDataRead::rtClass, RTRole::Fixed};
    RTRole list {this, "list", &CapParamListEditorBase::rtClass, RTRole::Optional};
    RTFrame frame {this};
};

// Reads without reply are logged and count as 0: the last edited parameter is then none (the first one
// opens) and a relation on a value of 0 matches.
TEST(ListEditor, ReadsWithoutReplyCountAsZero)
{
    // The relation hides P1 when the switch reads 0, so a missing reply has a visible effect: P1
    // is skipped.
    gMenu = {{{1, {P[0], P[1], P[2]}}}, {{P[1], relations(P[1], {{X, 0}})}}};
    RTDiagnostics::Capture diagnostics;
    // Set and taken back by hand, as this test does not use Bench and its constructor and
    // destructor.
    SetParamEditorStandIn(&HarnessParamEditor::rtClass);
    Harness h;
    auto* top = h.start<SilentBench>();
    h.onMain([&] { top->frame.incarnate(top->list, FakeMenuList<CapParamListEditorConfig>::rtClass()); });
    auto* list = dynamic_cast<CapParamListEditor*>(top->list.occupant());
    SetParamEditorStandIn(nullptr);
    EXPECT_EQ(list->currentParam(), P[0]);
    // Exactly one such line so far, from the start, before the relation of P1 has been read.
    EXPECT_EQ(diagnostics.count("SilentBench/list:4 Invoke failed!"), 1) << diagnostics.text();
    // The editor's own Select next: P1's relation reads 0 and hides it.
    h.onMain([&] {
        static_cast<CapParamEditorBase*>(list->capParamEdit.occupant())
            ->portKeyPressEvent.send("sigSelectNextButton");
    });
    // From P0 the list passes P1, whose switch counts as 0 and matches, and stops on P2.
    EXPECT_EQ(list->currentParam(), P[2]);
    // A lower bound, because the move adds at least the failed relation read to the one from the
    // start.
    EXPECT_GE(diagnostics.count("Invoke failed!"), 2);
}

} // namespace
