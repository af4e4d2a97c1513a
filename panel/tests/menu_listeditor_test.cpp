// The list editors: navigation over groups and hidden parameters, the key hold timeline, the last edited
// parameter of both menus, the editor class tables, unsupported types, key relaying and a menu with
// nothing to show. The parameter editors are the harness's editor standing in for the tables' classes.
#include "capparamlisteditorconfig.h"
#include "capparamlisteditormedia.h"
#include "csetparaminteger.h"
#include "fakeconfigproxy.h"
#include "harnessparameditor.h"
#include "panelharness.h"
#include "parameditorclasses.h"
#include "scriptedparts.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace panelharness;
using Lines = std::vector<std::string>;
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
constexpr eParam_t kNoDescriptor = eParam_t(0x7e7e0020);

struct FakeMenu
{
    std::vector<std::pair<int, Ids>> groups;
    std::map<eParam_t, MenuParam> params; // entries that differ from a plain enumeration
};
FakeMenu gMenu;

// A list over gMenu, with the last-edited and editor table of `List`.
template <class List> class FakeMenuList : public List
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls
            = RTActorClass::define<FakeMenuList>("FakeMenuList", &List::rtClass).build();
        return cls;
    }

protected:
    void GetParamGroups() override
    {
        this->_groupList.clear();
        for (const auto& g : gMenu.groups)
            this->_groupList.push_back(g.first);
    }
    std::vector<eParam_t> ParamGroupOf(int group) override
    {
        for (const auto& g : gMenu.groups)
            if (g.first == group)
                return g.second;
        return {};
    }
    MenuParam DescribeParam(eParam_t id) override
    {
        if (id == kNoDescriptor)
            return {};
        if (auto found = gMenu.params.find(id); found != gMenu.params.end())
            return found->second;
        MenuParam p;
        p.known = true;
        p.id = id;
        p.type = 3;
        p.name = "Param";
        return p;
    }
};

// The menu controller's key end.
class KeySource : public RTActor
{
public:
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
    RTRole config {this, "config", &FakeConfigProxy::rtClass, RTRole::Fixed};
    RTRole display {this, "display", &RecordingHardwareInterface::rtClass, RTRole::Fixed};
    RTRole keys {this, "keys", &KeySource::rtClass, RTRole::Optional};
    RTRole list {this, "list", &CapParamListEditorBase::rtClass, RTRole::Optional};
    RTFrame frame {this};
};

struct Bench
{
    Bench() { SetParamEditorStandIn(&HarnessParamEditor::rtClass); }
    ~Bench() { SetParamEditorStandIn(nullptr); }

    Harness h;
    ListBench* top = h.start<ListBench>();
    FakeConfigProxy* proxy = dynamic_cast<FakeConfigProxy*>(top->config.occupant());
    RTActorId keysId;

    void start(const RTActorClass& cls)
    {
        h.onMain([&] {
            keysId = top->frame.incarnate(top->keys, KeySource::rtClass());
            top->frame.incarnate(top->list, cls);
        });
    }
    CapParamListEditor* list() const { return dynamic_cast<CapParamListEditor*>(top->list.occupant()); }
    HarnessParamEditor* editor() const
    {
        return dynamic_cast<HarnessParamEditor*>(list()->capParamEdit.occupant());
    }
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
    Ids lastWrites(eParam_t id) const
    {
        Ids out;
        for (const auto& w : proxy->writes())
            if (w.id == id)
                out.push_back(eParam_t(w.value));
        return out;
    }
};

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
    std::map<eParam_t, uint32_t> values;
    eParam_t last; // ConfigMenuLastParam at start
    const char* keys;
    eParam_t expected;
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
    b.proxy->table()->setValue(CapParamListEditorConfig::kLastParam, row.last);
    b.start(FakeMenuList<CapParamListEditorConfig>::rtClass());
    b.keys(row.keys);
    EXPECT_EQ(b.current(), row.expected);
    EXPECT_EQ(b.state(), row.state);
}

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
    gMenu = {{{1, {}}, {2, {}}}, {}};
    Bench b;
    b.start(FakeMenuList<CapParamListEditorConfig>::rtClass());
    b.keys("nN");
    EXPECT_EQ(b.h.trace().count({"ListBench/display", "sigDisplayWarningMessage(no parameters)"}), 2);
    EXPECT_TRUE(b.lastWrites(CapParamListEditorConfig::kLastParam).empty());
}

} // namespace
