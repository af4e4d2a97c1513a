// The graticule control in the program's tree with the fake proxy: the rule, the start-up query, sends only
// on a change, and the screen saver.
#include "capgraticulecontrol.h"
#include "captavinuicontainer.h"
#include "fakeconfigproxy.h"
#include "panelharness.h"
#include "scriptedparts.h"
#include "stubmenucontrol.h"

#include <gtest/gtest.h>

namespace {

using namespace panelharness;
using Lines = std::vector<std::string>;
using GraticuleTree = CapTavinUIContainerOf<
    CapUIControlOf<panelharness::StubMenuControl, ScriptedTransport, CapGraticuleControl>, FakeConfigProxy,
    RecordingHardwareInterface>;

// The five parameters that decide about the graticule. The rows fill them by position, so the
// order of these fields must not change without the rows.
struct Values
{
    int convert;
    int hdmi;
    int transport;
    int input;
    int media;
};

class GraticuleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        h.start<GraticuleTree>();
        proxy = h.find<FakeConfigProxy>("capConfigMessageQueueProxyR1");
        graticule = h.find<CapGraticuleControl>("capGraticuleControlR1");
        menu = h.find<panelharness::StubMenuControl>("capConfigControl");
        ASSERT_TRUE(proxy && graticule && menu);
        // Lets the start-up queries and the first decision finish, so that each test starts from a
        // sent sigGraticuleOff.
        h.runUntilIdle();
    }
    void set(eParam_t id, int value)
    {
        h.onMain([&] { proxy->paramChanged(id, value); });
    }
    // The values go in one at a time and each may cause a new decision. With {4, 1, 2, 60, 0} the
    // rule first holds when the input format 60 arrives, and the media format after it changes
    // nothing, so one sigGraticuleOn is sent.
    void setAll(const Values& v)
    {
        set(eParamID_VideoOutConvert, v.convert);
        set(eParamID_HDMIOutput, v.hdmi);
        set(eParamID_TransportState, v.transport);
        set(eParamID_InputFormat, v.input);
        set(eParamID_MediaFormat, v.media);
    }
    Lines sent() const
    {
        Lines out;
        // Index 3 is the graticule control's place at the display. Cutting after the first space
        // leaves the signal, such as "sigGraticuleOn()".
        for (const std::string& line : h.trace().at("capHardwareInterface"))
            if (line.rfind("portDisplayUpdate[3]", 0) == 0)
                out.push_back(line.substr(line.find(' ') + 1));
        return out;
    }

    mutable Harness h;
    FakeConfigProxy* proxy = nullptr;
    CapGraticuleControl* graticule = nullptr;
    panelharness::StubMenuControl* menu = nullptr;
};

// The rows pin down which format counts: transport states 0, 2, 16 and 17 use the input's, while
// 3, 18 and 20 use the media's. The two are numbered differently: with conversion 4, input 60
// turns the graticule on but media 60 does not. With conversion 6 the input must be from 23 to 38.
struct RuleRow
{
    const char* name;
    Values values;
    bool on;
};

class GraticuleRule : public GraticuleTest, public testing::WithParamInterface<RuleRow>
{
};

TEST_P(GraticuleRule, TheRuleDecides)
{
    setAll(GetParam().values);
    EXPECT_EQ(graticule->CheckGraticuleEnabled(), GetParam().on);
    // For a row that stays off nothing new is sent, and the last message is still the one from
    // start-up, so the list is not empty.
    EXPECT_EQ(sent().back(), GetParam().on ? "sigGraticuleOn()" : "sigGraticuleOff()");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rule, GraticuleRule, testing::Values(
    RuleRow{"Record4KInput",        {4, 1, 2, 60, 0},   true},
    RuleRow{"Play4KMedia60",        {4, 1, 3, 60, 60},  false},
    RuleRow{"Play4KMedia70",        {4, 1, 3, 0, 70},   true},
    RuleRow{"Idle2KInputLow",       {6, 1, 0, 23, 0},   true},
    RuleRow{"Idle2KInputHigh",      {6, 1, 0, 38, 0},   true},
    RuleRow{"Idle2KInputBelow",     {6, 1, 0, 22, 0},   false},
    RuleRow{"Idle2KInputAbove",     {6, 1, 0, 39, 0},   false},
    RuleRow{"HdmiOff",              {4, 0, 2, 60, 70},  false},
    RuleRow{"OtherConversion",      {5, 1, 2, 60, 70},  false},
    RuleRow{"Failing16UsesInput",   {4, 1, 16, 60, 0},  true},
    RuleRow{"Failing17UsesInput",   {4, 1, 17, 60, 0},  true},
    RuleRow{"Failing18UsesMedia",   {4, 1, 18, 60, 0},  false},
    RuleRow{"Shutdown20UsesMedia",  {4, 1, 20, 0, 70},  true},
    RuleRow{"NegativeUsesMedia",    {4, 1, -1, 60, 70}, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(GraticuleTest, StartsOffQueriesTheFiveAndSendsOnlyChanges)
{
    EXPECT_EQ(sent().front(), "sigGraticuleOff()");
    EXPECT_EQ(h.trace().count({"capConfigMessageQueueProxyR1", "sigGetParamState"}), 5);
    h.trace().clear();
    setAll({4, 1, 2, 60, 0});
    EXPECT_EQ(sent(), Lines {"sigGraticuleOn()"});
    set(eParamID_InputFormat, 61); // still 4K: no send
    set(eParamID_TakeNumber, 3); // not a graticule parameter
    // The list is as long as before: neither a format that leaves the decision the same nor an
    // unrelated parameter causes a send.
    EXPECT_EQ(sent(), Lines {"sigGraticuleOn()"});
    set(eParamID_HDMIOutput, 0);
    EXPECT_EQ(sent(), (Lines {"sigGraticuleOn()", "sigGraticuleOff()"}));
}

TEST_F(GraticuleTest, TheScreenSaverSuppressesSendsButItsEndDecidesAfresh)
{
    setAll({4, 1, 2, 60, 0});
    h.onMain([&] { menu->startScreensaver(); });
    // Cleared once the screen saver runs, so that the list shows only what is sent during it and
    // at its end.
    h.trace().clear();
    set(eParamID_HDMIOutput, 0); // kept, not sent
    EXPECT_TRUE(sent().empty());
    h.onMain([&] { menu->portGraticuleControl.send("sigScreensaverComplete"); });
    EXPECT_EQ(sent(), Lines {"sigGraticuleOff()"}) << "the change made during the screen saver counts";
    // Nothing changed during a second screen saver: its end states the same decision again.
    h.onMain([&] { menu->portGraticuleControl.send("sigScreensaverInProgress"); });
    h.onMain([&] { menu->portGraticuleControl.send("sigScreensaverComplete"); });
    // The end of a screen saver sends the decision even if it equals the last one sent, which is
    // the exception to sending only on a change. Hence a second sigGraticuleOff.
    EXPECT_EQ(sent(), (Lines {"sigGraticuleOff()", "sigGraticuleOff()"}));
}

} // namespace
