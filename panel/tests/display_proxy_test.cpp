// The display proxy: the look chosen for each descriptor type and id, screen changes (the old look goes
// before the next comes), requests passed on, the reboot message's swallow-all state and the start-up.
#include "caplooktavintransport.h"
#include "caplooktavinusermessage.h"
#include "cparamdisplaymessagestring.h"
#include "displayfixture.h"

#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace displaytest {
namespace {

using looktest::PrintTo;

// One case of the look table: type and id go into ChooseLook, look and logLine are what must come
// out. The two results vary separately: type 1 gives neither a look nor a line, type 5 gives
// CapLookDefault with a line, type 13 gives a line without a look.
struct ChoiceRow
{
    // Ends up in the test's name, where googletest accepts letters, digits and underscores and
    // refuses duplicates.
    const char* name;
    uint32_t type;
    // Decides the look for types 4 and 6 in the table. Elsewhere it is often set to an id that
    // would pick another look under type 4 or 6, to show that the type is looked at first.
    eParam_t id;
    const char* look; // "" for none
    const char* logLine; // "" for none
};

class LookChoice : public testing::TestWithParam<ChoiceRow>
{
};

// Calls the choice directly, with no proxy started. Type 4 shows the order: with
// eParamID_SystemTime it gives the string look, with eParamID_TimecodePreset the timecode look,
// and with an id that has no entry of its own, such as eParamID_TakeNumber, it falls through to
// the signed look.
TEST_P(LookChoice, FollowsTheTableInItsOrder)
{
    const ChoiceRow& row = GetParam();
    const CapDisplayProxyTavin::LookChoice choice = CapDisplayProxyTavin::ChooseLook(row.type, row.id);
    // A null class becomes an empty string, so a row with "" demands that no look is chosen, and a
    // mismatch prints the class name instead of a pointer.
    EXPECT_EQ(choice.cls ? choice.cls->name() : std::string(), row.look);
    // The std::string on one side makes this a comparison of text. Two plain char pointers would
    // be compared by address.
    EXPECT_EQ(choice.logLine ? choice.logLine : "", std::string(row.logLine));
}

// Goes with CapLookDefault: the type is known but has no look of its own, so something is still
// shown.
constexpr const char* kUnsupported = "CapDisplayProxyTesk incarnate unsupported look type";
// Goes with no look at all. The proxy logs the same text behind a prefix when a hidden request
// finds no look.
constexpr const char* kUnknown = "CapDisplayProxyTesk unknown look type";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LookChoice, testing::Values(
    ChoiceRow{"Status",              1,  eParamID_TakeNumber,     "",                          ""},
    ChoiceRow{"Transport",           2,  eParamID_TransportState, "CapLookTavinTransport",     ""},
    ChoiceRow{"Enumeration",         3,  eParamID_ScreenSaver,    "CapLookTavinEnum",          ""},
    ChoiceRow{"SystemTime4",         4,  eParamID_SystemTime,     "CapLookTavinString",        ""},
    ChoiceRow{"SystemTime6",         6,  eParamID_SystemTime,     "CapLookTavinString",        ""},
    ChoiceRow{"SystemDate",          6,  eParamID_SystemDate,     "CapLookTavinString",        ""},
    ChoiceRow{"SceneLetter",         6,  eParamID_SceneLetter,    "CapLookTavinSigned",        ""},
    ChoiceRow{"TimecodePreset",      4,  eParamID_TimecodePreset, "CapLookTavinTimecode",      ""},
    ChoiceRow{"PresetRecall",        6,  eParamID_PresetRecall,   "CapLookTavinPreset",        ""},
    ChoiceRow{"PresetStore",         4,  eParamID_PresetStore,    "CapLookTavinPreset",        ""},
    ChoiceRow{"OtherSigned",         4,  eParamID_TakeNumber,     "CapLookTavinSigned",        ""},
    ChoiceRow{"OtherSignedDisplay",  6,  eParamID_TakeNumber,     "CapLookTavinSigned",        ""},
    ChoiceRow{"Percentage",          5,  eParamID_TimecodePreset, "CapLookDefault",            kUnsupported},
    ChoiceRow{"String32",            9,  eParamID_SystemTime,     "CapLookDefault",            kUnsupported},
    ChoiceRow{"SignedDouble",        11, eParamID_TakeNumber,     "CapLookDefault",            kUnsupported},
    ChoiceRow{"Octets",              7,  eParamID_IPAddress,      "CapLookTavinOctets",        ""},
    ChoiceRow{"OctetsMask",          8,  eParamID_SubnetMask,     "CapLookTavinOctets",        ""},
    ChoiceRow{"IPAddress",           10, eParamID_IPAddress,      "CapLookTavinOctets",        ""},
    ChoiceRow{"String",              12, eParamID_SystemTime,     "CapLookTavinString",        ""},
    ChoiceRow{"TypeZero",            0,  eParamID_TakeNumber,     "",                          kUnknown},
    ChoiceRow{"Type13",              13, eParamID_TakeNumber,     "",                          kUnknown},
    ChoiceRow{"Type32",              32, eParamID_TakeNumber,     "",                          kUnknown},
    ChoiceRow{"TypeAllOnes",         0xFFFFFFFF, eParamID_TakeNumber, "",                      kUnknown}),
    testing::PrintToStringParamName());
// clang-format on

CParamDisplayMessage show(eParam_t id, unsigned value = 0)
{
    return CParamDisplayMessage(id, value);
}

// Returns the whole file with its line ends, which is why expected texts end in \n. A file that
// cannot be opened gives an empty string, so a missing file fails the comparison.
std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(DisplayTest, StartsWithTheStartUpLookTheOverlayAndTheLedCapsuleAndWritesTheProgressFile)
{
    {
        // The old content is longer than the new line, so a write that did not truncate would
        // leave a tail behind and fail the exact comparison below. The block closes the stream,
        // which puts the text on disk before the start-up.
        std::ofstream old(root.path("/tmp/progress"));
        old << "something much longer than the line that replaces it\n";
    }
    start();
    EXPECT_EQ(lookClass(), "CapLookTavinStartupProgress");
    EXPECT_EQ(fileText(root.path("/tmp/progress")), "It's dead, Zub.\n");
    // Maps each class to the controller it was initialized on, taken from the trace. If a class
    // was initialized more than once, the last entry wins.
    std::map<std::string, std::string> controllers;
    for (const panelharness::TraceEntry& e : h.trace().entries())
        if (e.signal == "initialize")
            controllers[e.cls] = e.controller;
    // Indexing adds an empty entry for a class that never started, so a missing capsule fails here
    // as an empty controller name.
    EXPECT_EQ(controllers["CapTavinFrontPanelLEDs"], "AudioLEDUpdateThread");
    EXPECT_EQ(controllers["CapLookTavinVideoOverlay"], "main");
    // Uses count and not an index, which would add the very entry whose absence is checked.
    EXPECT_EQ(controllers.count("CapUpdateTimecodeValue"), 0u);
    // The timecode counter's role is there, typed and empty.
    EXPECT_STREQ(proxy->capUpdateTimecodeValueR1.declaredClass().name(), "CapUpdateTimecodeValue");
    EXPECT_EQ(proxy->capUpdateTimecodeValueR1.kind(), RTRole::Optional);
    EXPECT_EQ(proxy->capUpdateTimecodeValueR1.occupant(), nullptr);
    // Pins the order of the roles: the timecode role takes the id straight after the lamp role.
    EXPECT_EQ(proxy->capUpdateTimecodeValueR1.id(), proxy->capTavinFrontPanelLEDs.id() + 1);
    // The mask drops the top byte of the pixel and leaves the 24 colour bits, 0 being black.
    EXPECT_EQ(ramtexsim::pixel(160, 100) & 0xFFFFFF, 0u);
    saveScreen("startup");
}

// The start-up must neither write through a symbolic link at the progress file's path nor fail
// because of it: the look still comes up and the link's target keeps its text.
TEST_F(DisplayTest, APlantedLinkAtTheProgressFileIsNotFollowed)
{
    const std::string target = root.path("/victim");
    {
        std::ofstream victim(target);
        victim << "keep\n";
    }
    // An assertion, because without the link the target would stay untouched whatever the start-up
    // did, and the test would prove nothing.
    ASSERT_EQ(::symlink(target.c_str(), root.path("/tmp/progress").c_str()), 0);
    start();
    EXPECT_EQ(lookClass(), "CapLookTavinStartupProgress");
    EXPECT_EQ(fileText(target), "keep\n");
}

TEST_F(DisplayTest, InSafeBootTheStartUpScreenIsInverse)
{
    // The temporary stream is closed at the end of this statement, so the marker file exists
    // before start() runs.
    std::ofstream(root.path("/usr/local/bin/safeboot")).put('\n');
    start();
    // The picture area, black at start, shows inverted; windows defined later draw inverse too.
    EXPECT_EQ(ramtexsim::pixel(160, 100) & 0xFFFFFF, 0xFFFFFFu);
    // Brings in a look that comes after the start-up one, so that the mode bit read next belongs
    // to a window defined after the start.
    send("sigInitUserStringMessage", eUserMessageType(11));
    EXPECT_TRUE(ramtexsim::viewport(3).mode & GINVERSE);
    saveScreen("startup_safeboot");
}

struct ChangeRow
{
    const char* name;
    const char* signal;
    // A function, so the signal's data is built at the moment the row is sent. Rows for signals
    // without data return an empty value.
    std::function<RTTypedValue()> data;
    const char* look;
};

TEST_F(DisplayTest, EachScreenChangeDestroysTheOldLookBeforeTheNextIsIncarnated)
{
    start();
    // These locals are static so that the lambdas in the table can name them without capturing
    // anything.
    static const CParamDisplayMessage enumeration = show(eParamID_ScreenSaver, 1);
    static const CParamDisplayMessage text = show(eParamID_SystemName);
    static const CParamDisplayMessage octets = show(eParamID_IPAddress, 0x0A000001);
    static const CParamDisplayMessage transport = show(eParamID_TransportState);
    static const CParamDisplayMessage password = show(eParamID_WiFiPassword);
    static const eUserMessageType message = eUserMessageType(27);
    static const std::string warning = "disk nearly full";
    // clang-format off
    const ChangeRow rows[] = {
        {"enumeration",    "sigInitDisplay",             [] { return RTTypedValue(enumeration); }, "CapLookTavinEnum"},
        {"text",           "sigInitDisplay",             [] { return RTTypedValue(text); },        "CapLookTavinString"},
        {"octets",         "sigInitDisplay",             [] { return RTTypedValue(octets); },      "CapLookTavinOctets"},
        {"transport",      "sigInitDisplay",             [] { return RTTypedValue(transport); },   "CapLookTavinTransport"},
        {"hidden",         "sigInitDisplayHidden",       [] { return RTTypedValue(password); },    "CapLookTavinStringHidden"},
        {"user message",   "sigInitUserStringMessage",   [] { return RTTypedValue(message); },     "CapLookTavinUserMessage"},
        {"status",         "sigInitStatusDisplay",       [] { return RTTypedValue(); },            "CapLookTavinStatus"},
        {"warning",        "sigDisplayWarningMessage",   [] { return RTTypedValue(warning); },     "CapLookTavinStringMessage"},
        {"screen saver",   "sigInitScreensaver",         [] { return RTTypedValue(); },            "CapLookTavinScreenSaver"},
        {"progress",       "sigInitProgressScreen",      [] { return RTTypedValue(warning); },     "CapLookTavinProgressBar"},
        {"status tc",      "sigInitStatusDisplayTimecode", [] { return RTTypedValue(); },          "CapLookTavinStatusTimecode"},
        {"interval",       "sigInitStatusDisplayIntervalRecord", [] { return RTTypedValue(); },    "CapLookTavinStatusIntervalRecord"},
    };
    // clang-format on
    for (const ChangeRow& row : rows) {
        // Taken before the request, since currentLook() names the new look afterwards. In the
        // first row this is the start-up look, and from then on the look of the row before.
        const RTActorId before = proxy->currentLook();
        send(row.signal, row.data());
        // The role has room for one look only: the incarnation succeeded because the old one had gone.
        EXPECT_FALSE(before.isValid()) << row.name;
        EXPECT_EQ(lookClass(), row.look) << row.name;
    }
    // Checked once after the loop, so it covers the start-up and all the rows.
    EXPECT_EQ(diagnostics.count("Incarnation failed"), 0);
}

TEST_F(DisplayTest, ReplacingTheStartUpLookClearsThePictureArea)
{
    start();
    // Paints a corner of the picture window. Pixel (10, 10) lies inside the painted square and
    // (200, 100) outside it.
    gfillvp_vp(1, 0, 0, 50, 50, 0xFFFF);
    ghw_dispon();
    // Proves that the paint is visible first. Without this the equality at the end would hold even
    // if nothing had been cleared.
    ASSERT_NE(ramtexsim::pixel(10, 10), ramtexsim::pixel(200, 100));
    send("sigInitDisplay", show(eParamID_ScreenSaver));
    EXPECT_EQ(ramtexsim::pixel(10, 10), ramtexsim::pixel(200, 100));
}

// A repeated transport request keeps the look, with the same actor id, and is passed to it as
// sigUpdateDisplay. The trace is not cleared in between, so the single entry counts over both
// requests.
TEST_F(DisplayTest, ASecondTransportRequestReachesTheTransportLookInsteadOfReplacingIt)
{
    start();
    send("sigInitDisplay", show(eParamID_TransportState));
    const RTActorId first = proxy->currentLook();
    send("sigInitDisplay", show(eParamID_TransportState, 3));
    EXPECT_TRUE(first == proxy->currentLook());
    EXPECT_EQ(h.trace().count({"capDisplayControl.portDisplayUpdate", "sigUpdateDisplay"}), 1);
}

TEST_F(DisplayTest, TransportAndTimecodeOnlyRequestsReachOnlyTheirLooks)
{
    start();
    send("sigInitDisplay", show(eParamID_ScreenSaver));
    // Drops what the start and the first look left in the trace, so that a count of zero speaks
    // for the two requests that follow.
    h.trace().clear();
    send("sigUpdateClipName", show(eParamID_ClipName));
    send("sigUpdateTimecodeIn", show(eParamID_ClipName));
    // Names the role alone, without port or signal, so a delivery to the enumeration look under
    // another signal would be counted too.
    EXPECT_EQ(h.trace().count({"capDisplayControl"}), 0);
    send("sigInitDisplay", show(eParamID_TransportState));
    send("sigUpdateClipName", show(eParamID_ClipName));
    send("sigVolumeName", std::string("VOL"));
    EXPECT_EQ(h.trace().count({"capDisplayControl.portDisplayUpdate", "sigUpdateClipName"}), 1);
    EXPECT_EQ(h.trace().count({"capDisplayControl.portDisplayUpdate", "sigVolumeName"}), 1);
}

TEST_F(DisplayTest, AStatusTypeOrUnknownTypeLeavesTheScreenEmptyAndTheNextChangeFillsIt)
{
    start();
    send("sigInitDisplay", show(eParamID_ScreenSaver));
    send("sigInitDisplay", show(eParamID_CurrentPlaylist));
    EXPECT_EQ(lookClass(), "CapLookTavinString");
    // The hidden request has its own choice of look: the screen saver parameter gets the
    // enumeration look through sigInitDisplay but none here. The string look is gone by then, so
    // the role ends up empty.
    send("sigInitDisplayHidden", show(eParamID_ScreenSaver));
    EXPECT_EQ(lookClass(), "");
    EXPECT_EQ(diagnostics.count("InitDisplayHidden: CapDisplayProxyTesk unknown look type"), 1);
    // Requests for the look are lost without a look, and nothing breaks.
    send("sigUpdateDisplay", show(eParamID_ScreenSaver, 1));
    send("sigInitStatusDisplay");
    EXPECT_EQ(lookClass(), "CapLookTavinStatus");
}

TEST_F(DisplayTest, AnIdWithoutADescriptorIsLoggedAndLeavesTheScreenAsItIs)
{
    start();
    send("sigInitDisplay", show(eParamID_ScreenSaver));
    const RTActorId shown = proxy->currentLook();
    send("sigInitDisplay", show(eParam_t(0x7fff1234)));
    send("sigInitDisplayHidden", show(eParam_t(0x7fff1234)));
    EXPECT_TRUE(shown == proxy->currentLook());
    // One line for the plain and one for the hidden request. The descriptor is looked up before
    // the old look is destroyed, which is why the look survives.
    EXPECT_EQ(diagnostics.count("no descriptor for parameter 0x7fff1234"), 2);
}

TEST_F(DisplayTest, APasswordIsNeverShownByThePlainTextLook)
{
    start();
    // A recognisable text, set before the look exists, so that it can be searched for on the
    // screen later.
    config->table()->setText(eParamID_WiFiPassword, "hunter22");
    // The ordinary request, not sigInitDisplayHidden: the proxy itself must turn to the hidden
    // look for this parameter.
    send("sigInitDisplay", show(eParamID_WiFiPassword));
    EXPECT_EQ(lookClass(), "CapLookTavinStringHidden");
    send("sigUpdateDisplay", show(eParamID_WiFiPassword));
    EXPECT_EQ(ramtexsim::viewportList().find("hunter22"), std::string::npos) << ramtexsim::viewportList();
    saveScreen("password_hidden");
}

TEST_F(DisplayTest, AfterTheRebootMessageEveryRequestIsSwallowed)
{
    start();
    send("sigDisplayRebootMessage", std::string("Rebooting"));
    EXPECT_EQ(lookClass(), "CapLookTavinStringMessage");
    const RTActorId shown = proxy->currentLook();
    // The screen is recorded once the reboot message is up, and compared after requests for looks,
    // lamps and the graticule have been sent.
    const std::string screen = ramtexsim::viewportList();
    h.trace().clear();
    send("sigInitDisplay", show(eParamID_ScreenSaver));
    send("sigInitStatusDisplay");
    send("sigShutdownLEDs");
    send("sigGraticuleOn");
    send("sigUpdateMediaLED", show(eParamID_S1LED, 1));
    EXPECT_TRUE(shown == proxy->currentLook());
    EXPECT_EQ(h.trace().count({"capTavinFrontPanelLEDs"}), 0);
    EXPECT_EQ(h.trace().count({"capLookTavinVideoOverlay"}), 0);
    EXPECT_EQ(ramtexsim::viewportList(), screen);
}

TEST_F(DisplayTest, LampAndGraticuleRequestsGoToTheirCapsules)
{
    start();
    // Needed for the exact list at the end, which would otherwise also hold the overlay's entries
    // from the start-up.
    h.trace().clear();
    send("sigUpdateMediaLED", show(eParamID_S1LED, 1));
    send("sigUpdateD1LED", show(eParamID_S1LED, 1));
    send("sigUpdateDisplayIntensity", int32_t(4));
    send("sigGraticuleOn");
    send("sigGraticuleOff");
    EXPECT_EQ(h.trace().count({"capTavinFrontPanelLEDs", "sigUpdateMediaLED"}), 1);
    EXPECT_EQ(h.trace().count({"capTavinFrontPanelLEDs", "sigUpdateD1LED"}), 1);
    // The value is part of the matched text, so the level 4 must arrive unchanged.
    EXPECT_EQ(h.trace().count({"capTavinFrontPanelLEDs", "sigUpdateDisplayIntensity(4)"}), 1);
    // Compares the overlay's complete trace, so the two signals must come in this order with
    // nothing else between them, and no lamp request may stray there.
    EXPECT_EQ(h.trace().at("capLookTavinVideoOverlay"),
        (std::vector<std::string> {"portVideoDisplayUpdate[0] sigGraticuleEnable()",
            "portVideoDisplayUpdate[0] sigGraticuleDisable()"}));
}

} // namespace
} // namespace displaytest
