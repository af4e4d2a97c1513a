// The looks in the display proxy's role, on the virtual clock: what each screen shows (saved as PNGs), the
// animations and blink cycles, the pages rebuilt with their model, and a look without a configuration.
#include "caplooktavinoctets.h"
#include "caplooktavinprogressbar.h"
#include "caplooktavinscreensaver.h"
#include "caplooktavinstatustimecode.h"
#include "caplooktavinstring.h"
#include "caplooktavinstringhidden.h"
#include "caplooktavinstringmessage.h"
#include "caplooktavintimecode.h"
#include "caplooktavintransport.h"
#include "caplooktavinusermessage.h"
#include "cparamdisplaymessageoctets.h"
#include "cparamdisplaymessagestring.h"
#include "displayfixture.h"

#include "mirex/shmstring.h"

#include <algorithm>

namespace displaytest {
namespace {

using looktest::cutWindows;
using looktest::PrintTo;

// The value can be left out where the page takes its text from the configuration table.
CParamDisplayMessage show(eParam_t id, unsigned value = 0)
{
    return CParamDisplayMessage(id, value);
}

// Counts since the last clear() of the trace, so a test clears it right before the span it
// measures. A match needs the display capsule, the timer's port and a timeout together.
int timeouts(panelharness::MessageTrace& trace, const char* port)
{
    return trace.count({"capDisplayControl.", port, "timeout"});
}

// ---- parameter pages ---------------------------------------------------------------------------------

TEST_F(DisplayTest, ParameterPagesShowNameAndValue)
{
    start();
    config->table()->setText(eParamID_SystemName, "Studio 4");
    struct Page
    {
        const char* png;
        CParamDisplayMessage message;
        const char* name;
        const char* value;
    };
    // Entry 2 of the enumeration has the text System Name; 66 is the character code of B; the
    // third octet of 0x0A000102 is 1, padded to three places and followed by its dot. The quotes
    // in the octet text make it match a whole window, not a part of a longer one.
    const Page pages[] = {
        {"enumeration", show(eParamID_ScreenSaver, 2), "Screen Saver", "System Name"},
        {"signed", show(eParamID_SceneLetter, 66), "Scene", "B"},
        {"octets", show(eParamID_IPAddress, 0x0A000102), "IP Address", "\"  1.\""},
        {"string", show(eParamID_SystemName), "System Name", "Studio 4"},
    };
    for (const Page& page : pages) {
        send("sigInitDisplay", page.message);
        const std::string screen = ramtexsim::viewportList();
        EXPECT_NE(screen.find(page.name), std::string::npos) << page.png << "\n" << screen;
        EXPECT_NE(screen.find(page.value), std::string::npos) << page.png << "\n" << screen;
        saveScreen(std::string("param_") + page.png);
    }
}

TEST_F(DisplayTest, AnUpdateForAnotherParameterIsDrawnThroughThatParametersModel)
{
    start();
    send("sigInitDisplay", show(eParamID_ScreenSaver, 2));
    send("sigUpdateDisplay", show(eParamID_DisplayIntensity, 4));
    auto* page = look<CapLookDefaultTavin>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->currentParam(), eParamID_DisplayIntensity);
    const std::string screen = ramtexsim::viewportList();
    EXPECT_NE(screen.find("Display Intensity"), std::string::npos) << screen;
    // System Name was the value of entry 2 on the first page, so finding it would mean that the
    // old model still supplies the text.
    EXPECT_EQ(screen.find("System Name"), std::string::npos) << screen;
}

TEST_F(DisplayTest, OctetsBlinkTheEditedOctetAndZoneZeroStopsTheCycle)
{
    start();
    send("sigInitDisplay", show(eParamID_IPAddress, 0x0A000102));
    auto* octets = look<CapLookTavinOctets>();
    ASSERT_NE(octets, nullptr);
    // Reference for the text with every octet drawn, taken before blinking starts.
    const std::string whole = ramtexsim::viewportList();
    h.trace().clear();
    // The cycle is 800 ms shown and 200 ms blank: timeouts fall at 800, 1000 and 1800 ms after
    // this message. The cycle is stopped right after the third, in a blank part, where an octet
    // left undrawn would show.
    send("sigUpdateDisplayOctets", CParamDisplayMessageOctets(eParamID_IPAddress, 0x0A000102, eActiveZone_3));
    advance(799);
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 0);
    advance(1); // blanked
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 1);
    EXPECT_NE(ramtexsim::viewportList(), whole);
    advance(199);
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 1);
    advance(1); // shown again
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 2);
    advance(800); // blanked: zone 0 now must draw it again and stop
    send("sigUpdateDisplayOctets",
        CParamDisplayMessageOctets(eParamID_IPAddress, 0x0A000102, eActiveZone_None));
    EXPECT_FALSE(octets->blinkPending());
    EXPECT_EQ(ramtexsim::viewportList().substr(ramtexsim::viewportList().find('\n')),
        whole.substr(whole.find('\n')));
    // Five more seconds of the cycle would bring ten timeouts; the count stays at 3.
    advance(5000);
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 3);
}

TEST_F(DisplayTest, PresetBlinksTheNumberOnAValueRequestAndTheStatusOnAStringRequest)
{
    start();
    send("sigInitDisplay", show(eParamID_PresetRecall, 3));
    ASSERT_EQ(lookClass(), "CapLookTavinPreset");
    // The last argument marks the message as a request and starts the blinking of the number; in
    // the string message below it moves the blinking to the status text.
    send("sigUpdateDisplay", CParamDisplayMessage(eParamID_PresetRecall, 4, true));
    h.trace().clear();
    advance(800);
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 1);
    const std::string numberBlank = ramtexsim::viewportList();
    advance(200);
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 2);
    EXPECT_NE(ramtexsim::viewportList(), numberBlank);
    send("sigUpdateDisplayString", CParamDisplayMessageString(eParamID_PresetRecall, 4, "Recalled", 0, true));
    EXPECT_NE(ramtexsim::viewportList().find("Recalled"), std::string::npos);
    advance(800);
    EXPECT_EQ(ramtexsim::viewportList().find("Recalled"), std::string::npos);
    advance(200);
    EXPECT_NE(ramtexsim::viewportList().find("Recalled"), std::string::npos);
    // The cycle runs for the page's life.
    advance(10000);
    // Four timeouts up to here, at 800, 1000, 1800 and 2000 ms, then two a second for ten seconds:
    // 4 + 20 = 24.
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 24);
}

TEST_F(DisplayTest, StringCursorBlinksAtPointEightAndOneSecond)
{
    start();
    config->table()->setText(eParamID_SystemName, "Studio");
    send("sigInitDisplay", show(eParamID_SystemName));
    auto* text = look<CapLookTavinString>();
    ASSERT_NE(text, nullptr);
    h.trace().clear();
    // Index 3 counts from 0, so the blinking character is the d of Studio.
    send("sigUpdateDisplayString", CParamDisplayMessageString(eParamID_SystemName, 0, "Studio", 3));
    EXPECT_EQ(text->currentCharIndex(), 3);
    EXPECT_TRUE(ramtexsim::viewport(text->page()->ScrollOffset() + 0).number >= 0);
    advance(799);
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 0);
    advance(1);
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 1);
    advance(200);
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 2);
    // -1 restores the character and stops the blinking.
    send("sigUpdateDisplayString", CParamDisplayMessageString(eParamID_SystemName, 0, "Studio", -1));
    EXPECT_FALSE(text->blinkPending());
    advance(3000);
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 2);
    // -20 blinks the whole text: gone after 0.8 s, back after 0.2 s more.
    send("sigUpdateDisplayString", CParamDisplayMessageString(eParamID_SystemName, 0, "Studio", -20));
    advance(800);
    EXPECT_EQ(ramtexsim::viewportList().find("Studio"), std::string::npos) << ramtexsim::viewportList();
    advance(200);
    EXPECT_NE(ramtexsim::viewportList().find("Studio"), std::string::npos) << ramtexsim::viewportList();
}

TEST_F(DisplayTest, HiddenPageStartsBlankAndShowsOnlyWhatTheEditorSends)
{
    start();
    // The table holds a text, which an ordinary text page would show at once; here it must stay
    // off the LCD.
    config->table()->setText(eParamID_WiFiPassword, "hunter22");
    send("sigInitDisplayHidden", show(eParamID_WiFiPassword));
    auto* hidden = look<CapLookTavinStringHidden>();
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(ramtexsim::viewportList().find("hunter22"), std::string::npos);
    EXPECT_EQ(hidden->currentStringValue(), "");
    // The page has its heading like every parameter page: menu number and name.
    const std::string name = "text \"" + GetDescriptor(eParamID_WiFiPassword)->GetDisplayName() + "\"";
    EXPECT_NE(ramtexsim::viewportList().find(name), std::string::npos) << ramtexsim::viewportList();
    EXPECT_EQ(ramtexsim::viewport(2).text, "53.4");
    // On other pages this signal redraws the value. Here it must not bring out the stored text;
    // only a string message fills the line.
    send("sigUpdateDisplay", show(eParamID_WiFiPassword));
    EXPECT_EQ(ramtexsim::viewportList().find("hunter22"), std::string::npos);
    send("sigUpdateDisplayString", CParamDisplayMessageString(eParamID_WiFiPassword, 0, "****", -1));
    EXPECT_NE(ramtexsim::viewportList().find("****"), std::string::npos);
    EXPECT_NE(ramtexsim::viewportList().find(name), std::string::npos) << ramtexsim::viewportList();
}

struct TimecodeRow
{
    const char* name;
    // Hours alone; minutes, seconds and frames stay 00 in every row. The value is unsigned: all
    // ones is 4294967295 = 24 * 178956970 + 15, which gives 15 hours.
    unsigned value;
    const char* text;
};

class TimecodeLook : public testing::TestWithParam<TimecodeRow>
{
};

TEST_P(TimecodeLook, ShowsHoursModulo24)
{
    EXPECT_EQ(CapLookTavinTimecode::timecodeText(GetParam().value), GetParam().text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, TimecodeLook, testing::Values(
    TimecodeRow{"Zero", 0, "00:00:00:00"}, TimecodeRow{"Seven", 7, "07:00:00:00"},
    TimecodeRow{"TwentyThree", 23, "23:00:00:00"}, TimecodeRow{"TwentyFour", 24, "00:00:00:00"},
    TimecodeRow{"TwentyFive", 25, "01:00:00:00"}, TimecodeRow{"AllOnes", 0xFFFFFFFF, "15:00:00:00"}),
    testing::PrintToStringParamName());
// clang-format on

TEST_F(DisplayTest, TimecodePresetPageShowsTheValueAsATimecode)
{
    start();
    send("sigInitDisplay", show(eParamID_TimecodePreset, 7));
    // The value line holds the timecode alone: not the text model's "None" of the integer parameter.
    EXPECT_EQ(windowText(25), "07:00:00:00") << ramtexsim::viewportList();
    EXPECT_EQ(ramtexsim::viewportList().find("None"), std::string::npos) << ramtexsim::viewportList();
    // An update has to go through the same conversion as the first drawing: 25 becomes 01 hours,
    // not 25.
    send("sigUpdateDisplay", show(eParamID_TimecodePreset, 25));
    EXPECT_EQ(windowText(25), "01:00:00:00") << ramtexsim::viewportList();
    saveScreen("param_timecode");
}

// ---- every page the menus reach -------------------------------------------------------------------------

// The parameters of the configuration and media menus, as the list editors walk them.
std::vector<const ParamDescriptor*> menuParameters()
{
    std::vector<int> groups = GetConfigParamGroups();
    for (int group : GetMediaParamGroups())
        groups.push_back(group);
    std::vector<const ParamDescriptor*> out;
    // An id without a descriptor is skipped, so the callers can use each pointer unchecked. An id
    // found in two groups is listed twice.
    for (int group : groups)
        for (eParam_t id : GetParamGroup(group, false))
            if (const ParamDescriptor* d = GetDescriptor(id))
                out.push_back(d);
    return out;
}

// The two ends of a parameter's range: first and last entry, minimum and maximum, or an empty and a
// longest text (the text page lays out 20 characters; a longer text scrolls while it is edited).
struct RangeEnd
{
    // Used by every type but strings; a string row leaves it 0 and fills text instead.
    uint32_t number;
    std::string text;
};

std::vector<RangeEnd> rangeEnds(const ParamDescriptor& d)
{
    // W is a wide letter, so twenty of them are a hard fit. The clamp keeps the long end between 1
    // and 20 characters: a limit of 0 still gives one W, a limit of 64 gives twenty.
    if (d.GetType() == eCParam_String)
        return {{0, ""}, {0, std::string(std::clamp(d.GetMaxLength(), 1u, 20u), 'W')}};
    // The entries themselves are asked for their values, so both ends are settings that have a
    // text. An enumeration without entries falls through to the minimum and maximum.
    if (d.GetType() == eCParam_Enum && !d.GetEnumValues().empty())
        return {{d.GetEnumValues().front().GetValue(), ""}, {d.GetEnumValues().back().GetValue(), ""}};
    return {{d.GetMin(), ""}, {d.GetMax(), ""}};
}

// Each page of the menus at both ends of its value's range: every text whole in its window, and nothing
// of the page before left on the LCD (the page looks the same after two different pages).
TEST_F(DisplayTest, EveryMenuPageShowsItsValueWholeAndNothingOfThePageBefore)
{
    start();
    const std::vector<const ParamDescriptor*> params = menuParameters();
    // With an empty or short list the loop below would pass without having checked much.
    ASSERT_GT(params.size(), 60u);
    // The page before: a text page outside the menus.
    constexpr eParam_t kBefore = eParamID_ClipName;
    // Were it in the menus, its own round would have the text under test overwritten by the one
    // showAfter sets.
    ASSERT_EQ(std::count_if(params.begin(), params.end(), [&](auto* d) { return d->GetID() == kBefore; }), 0);
    // Opens the text page with the given text, then the page under test, and returns the LCD's
    // pixels, so two calls differ in nothing but what was there before.
    const auto showAfter = [&](const std::string& before, const ParamDescriptor& d, const RangeEnd& end) {
        config->table()->setText(kBefore, before);
        send("sigInitDisplay", show(kBefore));
        send("sigInitDisplay", show(eParam_t(d.GetID()), end.number));
        return ramtexsim::screen();
    };
    using Cut = std::vector<std::string>;
    for (const ParamDescriptor* d : params) {
        const eParam_t id = eParam_t(d->GetID());
        for (const RangeEnd& end : rangeEnds(*d)) {
            // The table is set as well as the message, since a text page reads its value from the
            // table.
            if (d->GetType() == eCParam_String)
                config->table()->setText(id, end.text);
            else
                config->table()->setValue(id, end.number);
            const std::string shown = d->GetName() + " = " + std::to_string(int32_t(end.number)) + end.text;
            // Twenty W fill much of the value line, twenty dots hardly any of it. A pixel the new
            // page fails to clear therefore differs between the two screens.
            const std::vector<uint32_t> afterWide = showAfter(std::string(20, 'W'), *d, end);
            EXPECT_EQ(cutWindows(), Cut {}) << shown << "\n" << ramtexsim::viewportList();
            const std::vector<uint32_t> afterNarrow = showAfter(std::string(20, '.'), *d, end);
            EXPECT_TRUE(afterWide == afterNarrow) << shown << ": the page before shows\n"
                                                  << ramtexsim::viewportList();
            if (afterWide != afterNarrow)
                saveScreen("menu_page_left_over_" + d->GetName());
            // The value as the editor sends it on a change.
            if (d->GetType() != eCParam_String) {
                // An update draws into the page that is open instead of opening it, so the fit is
                // checked again.
                send("sigUpdateDisplay", show(id, end.number));
                EXPECT_EQ(cutWindows(), Cut {}) << shown << " (update)\n" << ramtexsim::viewportList();
            }
        }
    }
}

// ---- status and transport ------------------------------------------------------------------------------

TEST_F(DisplayTest, StatusPageIsRedrawnEveryOneAndAHalfSeconds)
{
    start();
    send("sigInitStatusDisplay");
    ASSERT_EQ(lookClass(), "CapLookTavinStatus");
    saveScreen("status");
    h.trace().clear();
    // Timeouts at 1.5, 3, 4.5, 6, 7.5 and 9 s give six; the drawing at the start is not a timeout.
    // The refresh timer runs once a second, ten times.
    advance(10000);
    // Drawn at start and after each 1.5 s: seven times in 10 s.
    EXPECT_EQ(timeouts(h.trace(), "blinkTimer"), 6);
    EXPECT_EQ(timeouts(h.trace(), "refreshDisplayTimer"), 10);
}

TEST_F(DisplayTest, TransportScreenShowsClipSlotUsageReelAndTheRunningTimecode)
{
    // Created before start(), so the screen finds a timecode on its first drawing.
    ShmString recorder(shm.name("/mox_currentTimecode").c_str());
    ASSERT_TRUE(recorder.create(64));
    recorder.set("01:02:03:04");
    start();
    config->table()->setText(eParamID_ClipName, "A001C003.mov");
    config->table()->setText(eParamID_VolumeName, "Untitled");
    config->table()->setValue(eParamID_MediaAvailable, 1);
    send("sigInitDisplay", show(eParamID_TransportState));
    EXPECT_EQ(windowText(3), "A001C003");
    EXPECT_EQ(windowText(5), "Reel Untitled");
    EXPECT_EQ(windowText(7), "01:02:03:04");
    // The screen polls every 100 ms, so the new text appears at the next poll, not when it is
    // written.
    recorder.set("01:02:03:05");
    advance(99);
    EXPECT_EQ(windowText(7), "01:02:03:04");
    advance(1);
    EXPECT_EQ(windowText(7), "01:02:03:05");
    saveScreen("transport");
}

TEST_F(DisplayTest, ANewModelRebuildsThePageAndRepointsTheTimecodeChild)
{
    start();
    send("sigInitStatusDisplayTimecode");
    auto* status = look<CapLookTavinStatusTimecode>();
    ASSERT_NE(status, nullptr);
    // Looks the child up afresh on each call: a rebuild of the page may replace what the role
    // holds, and a stored pointer could then be dead.
    auto child = [&] {
        return dynamic_cast<CapUpdateTimecodeDisplayTavin*>(status->capUpdateTimecodeDisplay.occupant());
    };
    ASSERT_NE(child(), nullptr);
    EXPECT_EQ(child()->look(), status->page());
    // A parameter with another model makes the look build a new page. The child keeps a pointer to
    // the page it draws through, so it must be given the new one.
    send("sigUpdateDisplay", show(eParamID_TimecodeSource));
    ASSERT_NE(child(), nullptr);
    EXPECT_EQ(child()->look(), status->page());
    // Confirms that the model did change; without it the pointer check would also hold for a page
    // that was never rebuilt.
    EXPECT_EQ(status->model()->GetParamEnum(), eParamID_TimecodeSource);
    advance(500); // the child draws through the page that lives
    EXPECT_EQ(diagnostics.count("Incarnation failed"), 0);
}

// A bare top actor with one optional role of two places, so the timecode child can be started
// without a page around it.
class ChildTop : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = RTActorClass::define<ChildTop>("ChildTop").build();
        return cls;
    }
    RTRole child {this, "child", &CapUpdateTimecodeDisplayTavin::rtClass, RTRole::Optional, 2};
    RTFrame frame {this};
};

TEST_F(DisplayTest, ATimecodeChildWithoutALookReportsAndStartsNoTimer)
{
    auto* top = h.start<ChildTop>();
    h.onMain([&] {
        // The two ways to have no look: place 0 gets data that holds a null pointer, place 1 gets
        // no data at all. Each must report, hence the count of 2 below.
        void* none = nullptr;
        top->frame.incarnate(top->child, CapUpdateTimecodeDisplayTavin::rtClass(),
            {.data = RTTypedValue(&none, RTType_pointer), .index = 0});
        top->frame.incarnate(top->child, CapUpdateTimecodeDisplayTavin::rtClass(), {.index = 1});
    });
    advance(1000);
    EXPECT_EQ(diagnostics.count("_pLook_Transport is NULL, No Timecode display possible"), 2)
        << diagnostics.text();
    EXPECT_EQ(h.trace().count({"updateTimecodeDisplayTimer"}), 0);
}

// ---- without a configuration -----------------------------------------------------------------------------

TEST_F(DisplayTest, WithoutAConfigurationHandleALookBuildsNothingAndDrawsNothing)
{
    start<DisplayTopWithoutConfig>();
    const std::string before = ramtexsim::viewportList();
    // The look is still put in place, as the class check shows, but it has no configuration to
    // build its page from and reports once.
    send("sigInitDisplay", show(eParamID_ScreenSaver, 2));
    EXPECT_EQ(lookClass(), "CapLookTavinEnum");
    EXPECT_EQ(diagnostics.count("Invoke failed!"), 1);
    // An update to that unbuilt look must end in a report, not in a use of the missing parameter.
    send("sigUpdateDisplay", show(eParamID_ScreenSaver, 1));
    EXPECT_EQ(diagnostics.count("DoUpdateDisplayValue _pParam not initialized"), 1);
    send("sigInitDisplay", show(eParamID_TransportState));
    send("sigInitStatusDisplayTimecode");
    advance(1000);
    EXPECT_EQ(h.trace().count({"capUpdateTimecodeDisplay", "timeout"}), 0);
    EXPECT_EQ(ramtexsim::viewportList().find("System Name"), std::string::npos);
    (void)before;
}

// ---- animations ----------------------------------------------------------------------------------------

TEST_F(DisplayTest, ProgressBarBouncesOneCharacterEveryTenthOfASecond)
{
    start();
    send("sigInitProgressScreen", std::string("Formatting S1"));
    auto* bar = look<CapLookTavinProgressBar>();
    ASSERT_NE(bar, nullptr);
    // From 3 on, progress is the number of columns up to the end of the three-character block, so
    // the blanks before it are progress - 3: one at 4, and turn - 3 at the right end.
    const int turn = bar->lastProgress();
    EXPECT_EQ(turn, CapLookTavinProgressBar::MAX_NUM_PROGRESS_BLOCKS - 3);
    EXPECT_EQ(windowText(3), "Formatting S1");
    EXPECT_EQ(windowText(4), "***");
    // The first three steps keep the block at the left edge.
    for (int step = 1; step <= 3; ++step) {
        advance(100);
        EXPECT_EQ(windowText(4), "***") << step;
    }
    advance(100);
    EXPECT_EQ(windowText(4), " ***");
    // Progress is 4 here, so turn - 4 steps reach the right end. From turn - 1 the same number of
    // steps comes down to 3, where the direction changes again.
    advance(100 * (turn - 4));
    EXPECT_EQ(bar->progress(), turn);
    EXPECT_EQ(windowText(4), std::string(size_t(turn - 3), ' ') + "***");
    advance(100);
    EXPECT_EQ(bar->progress(), turn - 1);
    advance(100 * (turn - 4));
    EXPECT_EQ(bar->progress(), 3);
    advance(100);
    EXPECT_EQ(bar->progress(), 4);
    saveScreen("progress");
}

TEST_F(DisplayTest, ScreenSaverStepsEveryFiftyMillisecondsAndSwitchesModeAtTheNextStep)
{
    start();
    config->table()->setValue(eParamID_ScreenSaver, 0);
    send("sigInitScreensaver");
    auto* saver = look<CapLookTavinScreenSaver>();
    ASSERT_NE(saver, nullptr);
    // One row down a step: 2 at 50 ms, and ten more steps make 12.
    EXPECT_EQ(saver->y(), 1);
    advance(49);
    EXPECT_EQ(saver->y(), 1);
    advance(1);
    EXPECT_EQ(saver->y(), 2);
    advance(500);
    EXPECT_EQ(saver->y(), 12);
    saveScreen("screensaver_logo");
    // A system name with characters beyond ASCII reaches the LCD in code page 437.
    config->table()->setValue(eParamID_ScreenSaver, 2);
    config->table()->setText(eParamID_SystemName, "Régie 2 ÄÖ");
    // The mode is read again at the step, so the change shows after 50 ms and the row goes on from
    // 12 to 13 instead of starting over.
    advance(50);
    EXPECT_EQ(saver->y(), 13);
    // The three accented letters are two bytes each in UTF-8 and become the single bytes 0x82,
    // 0x8E and 0x99.
    EXPECT_EQ(saver->systemName(), "R\x82gie 2 \x8E\x99");
    EXPECT_EQ(windowText(0), "R\x82gie 2 \x8E\x99");
    saveScreen("screensaver_name");
}

TEST_F(DisplayTest, ScreenSaverStartsAColumnFurtherRightAtTheBottomAndANameTooWideAtTheLeft)
{
    start();
    config->table()->setValue(eParamID_ScreenSaver, 2);
    config->table()->setText(eParamID_SystemName, "a");
    send("sigInitScreensaver");
    auto* saver = look<CapLookTavinScreenSaver>();
    ASSERT_NE(saver, nullptr);
    // From row 1, 238 steps would reach 239, so the row goes back to 0 and the column moves on by
    // one.
    advance(50 * 238); // the bottom row (239) is never used
    EXPECT_EQ(saver->y(), 0);
    EXPECT_EQ(saver->x(), 1);
    // Sixty W do not fit beside column 1, so the name is drawn from column 0; the row still takes
    // its step.
    config->table()->setText(eParamID_SystemName, std::string(60, 'W'));
    advance(50);
    EXPECT_EQ(saver->x(), 0);
    EXPECT_EQ(saver->y(), 1);
    config->table()->setText(eParamID_SystemName, "");
    advance(50);
    EXPECT_EQ(saver->y(), 2);
}

// ---- messages ------------------------------------------------------------------------------------------

struct MessageRow
{
    const char* name;
    // Signed, since the number is printed back when the table has no entry: -1 must read as -1,
    // not as 4294967295.
    int32_t number;
    const char* line1;
    const char* line2;
};

class UserMessages : public DisplayTest, public testing::WithParamInterface<MessageRow>
{
};

TEST_P(UserMessages, DrawBothLines)
{
    const MessageRow& row = GetParam();
    start();
    send("sigInitUserStringMessage", eUserMessageType(row.number));
    EXPECT_EQ(windowText(3), row.line1);
    EXPECT_EQ(windowText(4), row.line2);
    if (row.number == 27)
        saveScreen("user_message");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Numbers, UserMessages, testing::Values(
    MessageRow{"First",         0,  "ARE YOU SURE?",        "ADJ_UP=YES, DOWN=NO"},
    MessageRow{"NoSecondLine",  1,  "Press Stop",           ""},
    MessageRow{"NoQuestion",    4,  "ERASE MEDIA S2",       "ADJ_UP=YES, DOWN=NO"},
    MessageRow{"Dots",          10, "ERASING MEDIA",        "..............."},
    MessageRow{"MarkAfterS2",   27, "DELETE ALL CLIPS? S2", "Hold ADJ_UP 2 secs"},
    MessageRow{"UnsupportedVersion", 48, "UNSUPPORTED VERSION", "CHANGE FIRMWARE"},
    MessageRow{"ResetFailed",   50, "Reset to Factory",     "Failed"},
    MessageRow{"PastTheTable",  51, "NO MESSAGE DEFINED",   "51"},
    MessageRow{"AllBitsSet",    -1, "NO MESSAGE DEFINED",   "-1"}),
    testing::PrintToStringParamName());
// clang-format on

TEST_F(DisplayTest, WarningShowsItsFirstLineOnly)
{
    start();
    send("sigDisplayWarningMessage", std::string("Fan failure\nsecond line"));
    EXPECT_EQ(windowText(3), "WARNING");
    EXPECT_EQ(windowText(4), "Fan failure");
    saveScreen("warning");
}

// Every text an alarm of the recorder or its video device can carry (the longest values in the variable
// ones) is read whole under "WARNING": on one line, or wrapped over two (in the narrow font when need be);
// no word is cut.
class AlarmTexts : public DisplayTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(AlarmTexts, AreShownWhole)
{
    const std::string text = GetParam();
    start();
    send("sigDisplayWarningMessage", text);
    EXPECT_EQ(windowText(3), "WARNING");
    // The width is in pixels, measured for window 3. Up to 307 the text stays on one line in
    // window 4; above that it is split at a blank over windows 4 and 5, so joining them with a
    // blank must give the text back.
    const bool wrapped = gpstrlen_vp(3, text.c_str()) > 307;
    const std::string shown = wrapped ? windowText(4) + " " + windowText(5) : windowText(4);
    EXPECT_EQ(shown, text);
    EXPECT_EQ(looktest::cutWindows(), std::vector<std::string> {});
    if (text.starts_with("LUT file refused"))
        saveScreen("warning_wrapped");
    // The next screen finds the band clear beyond its own windows.
    send("sigInitUserStringMessage", eUserMessageType(1));
    // Two rows near the top of the warning band and two near its bottom are compared with one
    // background pixel. ASSERT stops at the first wrong pixel instead of printing up to 1228
    // failures.
    for (const int y : {181, 185, 235, 239})
        for (int x = 5; x < 312; ++x)
            ASSERT_EQ(ramtexsim::pixel(x, y), ramtexsim::pixel(5, 239)) << x << "," << y;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Recorder, AlarmTexts, testing::Values(
    "Media Full", "Media Read Only", "Clip Clip99999TK999.mov already exists",
    "Input format changed during record, recording stopped",
    "YCbCr SDI output - user selected RGB output is not supported",
    "RGB SDI output not supported when using this YCbCr format",
    "RGB SDI input does not match YCbCr config input color space",
    "YCbCr SDI input does not match RGB config input color space",
    "YCbCr SDI input does not match Raw config input color space",
    "Cannot configure SDI output for high frame rate RGB using this format",
    "Not enough sources 1 for SDI outputs 4", "Not enough SDI outputs 1 for sources 4",
    "Raw conversion of 47.95 fps not supported", "Loss of video during record, recording continued",
    "Parse of LUT returned unexpected number of entries. Expected 4096, found 4095",
    "LUT file refused: File of 4294967296 bytes, larger than a LUT file can be (10485760)",
    "LUT file refused: Internal error - out of memory allocating token stream",
    "Rollover to Clip99999TK999.mov failed", "Recording stopped due to dropped frame"));
// clang-format on

TEST_F(DisplayTest, AWarningLongerThanTheBandEndsMarkedCut)
{
    start();
    // There is no blank to wrap at, so the text has to be shortened and end in dots. Once
    // shortened it fits its window, which the empty cutWindows() shows.
    send("sigDisplayWarningMessage", std::string(200, 'M'));
    EXPECT_TRUE(windowText(5).ends_with("...")) << windowText(5);
    EXPECT_EQ(looktest::cutWindows(), std::vector<std::string> {});
    // Saved because the reboot message draws over it; both messages must shorten the same text
    // alike.
    const std::string shown = windowText(5);
    send("sigDisplayRebootMessage", std::string(200, 'M'));
    EXPECT_EQ(windowText(5), shown);
}

TEST_F(DisplayTest, GraticuleDrawsTwoLinesAndDisableClearsThePictureArea)
{
    start();
    // Taken before the lines are drawn, as the value for a cleared pixel.
    const uint32_t black = ramtexsim::pixel(100, 100);
    send("sigGraticuleOn");
    EXPECT_EQ(ramtexsim::pixel(9, 100) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ramtexsim::pixel(309, 100) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ramtexsim::pixel(100, 100), black);
    send("sigGraticuleOff");
    EXPECT_EQ(ramtexsim::pixel(9, 100), black);
    // Switching off a graticule that is already off must leave the area clear; the second line's
    // column is checked after it.
    send("sigGraticuleOff");
    EXPECT_EQ(ramtexsim::pixel(309, 100), black);
}

} // namespace
} // namespace displaytest
