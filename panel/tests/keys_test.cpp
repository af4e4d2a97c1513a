// The key path: switch register, push-button interrupt loop, key-scan handler and front-panel control, with
// a scripted menu and transport on the other side. Keys are written to the simulated switch window, so the
// interrupt loop runs as it does in the program; lamps are read from the button expander's register image.
#include "capfrontpanelcontroltavin.h"
#include "capkeyscanhandlergrv4.h"
#include "cappushbutton.h"
#include "capsyncmessagehandler.h"
#include "capupdatetimecodevalue.h"
#include "cbuttonleds.h"
#include "cteskbuttonsadapter.h"
#include "panelharness.h"
#include "panelswitches.h"
#include "paneltesting.h"
#include "paneltypes.h"
#include "scriptedparts.h"
#include "timecode.h"

#include "capsule/rtdiagnostics.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace {

using namespace panelharness;
using paneltesting::setSwitches;
using Lines = std::vector<std::string>;

const testing::Environment* const gEnvironment
    = testing::AddGlobalTestEnvironment(new paneltesting::SwitchWindowRoot("panel-keys"));

// The nibble of a button lamp in the expander's image (0xF off).
int lamp(int index)
{
    const uint8_t byte = CButtonLEDs::imageByte(0x10u + unsigned(index / 2));
    return (index % 2 ? byte >> 4 : byte) & 0x0F;
}

constexpr int kStatusLamp = 0;
constexpr int kPlayLamp = 4;
constexpr int kStopLamp = 6;

// The front-panel control between a scripted menu and a scripted transport, as the program wires them.
class KeyPathTop : public RTActor
{
public:
    static const RTActorClass& rtClass();
    RTRole capFrontPanelControlR1 {
        this, "capFrontPanelControlR1", &CapFrontPanelControlTavin::rtClass, RTRole::Fixed};
    RTRole capConfigControl {this, "capConfigControl", &ScriptedMenu::rtClass, RTRole::Fixed};
    RTRole capTransportControl {this, "capTransportControl", &ScriptedTransport::rtClass, RTRole::Fixed};
};

const RTActorClass& KeyPathTop::rtClass()
{
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<KeyPathTop>("KeyPathTop")
        .states({"S1"})
        .initial("TOP", nullptr, "S1")
        .connectors({
            {"capFrontPanelControlR1.portConfigKeyPressEvent", "capConfigControl.portKeyPressEvent"},
            {"capFrontPanelControlR1.portTransportKeyPressEvent", "capTransportControl.portKeyPressEvent"},
        })
        .build();
    // clang-format on
    return cls;
}

class KeyPathTest : public testing::Test
{
protected:
    void SetUp() override
    {
        diagnostics.emplace();
        setSwitches(0);
        grv4sim::Board::instance().clearFailures();
        h.start<KeyPathTop>();
        control = h.find<CapFrontPanelControlTavin>("capFrontPanelControlR1");
        menu = h.find<ScriptedMenu>("capConfigControl");
        transport = h.find<ScriptedTransport>("capTransportControl");
        ASSERT_TRUE(control && menu && transport);
        // The loop is running once it has woken the handler.
        grv4sim::Board::instance().injectInterruptTimeouts(1);
        ASSERT_TRUE(h.waitFor([&] { return notices() > 0; }));
        h.trace().clear();
    }
    void TearDown() override { grv4sim::Board::instance().clearFailures(); }

    int notices() const { return h.trace().count({"capKeyScanHandler.portPushButtonChange", "sigPushButtonChange"}); }
    Lines keysAt(const char* actor) const
    {
        Lines out;
        for (const std::string& line : h.trace().at(actor))
            if (line.rfind("portKeyPressEvent", 0) == 0)
                out.push_back(line.substr(line.find(' ') + 1));
        return out;
    }
    Lines menuKeys() const { return keysAt("capConfigControl"); }
    Lines transportKeys() const { return keysAt("capTransportControl"); }
    // Writes the switches and waits until both sides have seen `menuCount` and `transportCount` messages.
    void keys(uint16_t switches, std::size_t menuCount, std::size_t transportCount)
    {
        setSwitches(switches);
        ASSERT_TRUE(h.waitFor([&] {
            return menuKeys().size() >= menuCount && transportKeys().size() >= transportCount;
        })) << testing::PrintToString(menuKeys()) << testing::PrintToString(transportKeys());
    }
    void fromMenu(const char* signal)
    {
        h.onMain([&] { menu->portKeyPressEvent.send(signal); });
    }
    void transportState(eTransportState_t state)
    {
        h.onMain([&] { transport->portKeyPressEvent.send("sigUpdateTransportButtons", state); });
        // The handler sets the lamps on its thread and echoes the state back.
        ASSERT_TRUE(h.waitFor([&] {
            return h.trace().count({"capFrontPanelControlR1.portTransportKeyPressEventHandle",
                       "sigUpdateTransportButtons(" + std::to_string(state) + ")"})
                > 0;
        }));
        h.runUntilIdle();
    }
    void advance(int milliseconds) { h.advance(RTTimespec::fromNanoseconds(int64_t(milliseconds) * 1000000)); }

    std::optional<RTDiagnostics::Capture> diagnostics;
    mutable Harness h;
    CapFrontPanelControlTavin* control = nullptr;
    ScriptedMenu* menu = nullptr;
    ScriptedTransport* transport = nullptr;
};

// ---- keys to the two sides

struct KeyRow
{
    const char* name;
    int bit;
    const char* press;
    bool menu;
    bool transport;
};

class KeyBits : public KeyPathTest, public testing::WithParamInterface<KeyRow>
{
};

TEST_P(KeyBits, EachKeyReachesItsSidesAfterAnIdleReset)
{
    const KeyRow& row = GetParam();
    const std::string press = std::string(row.press) + "()";
    const std::string release = std::string(row.press) + "Release()";
    Lines menuExpected {"sigResetKeypadIdleTimeout()"};
    if (row.menu)
        menuExpected.push_back(press);
    menuExpected.push_back("sigResetKeypadIdleTimeout()");
    if (row.menu)
        menuExpected.push_back(release);
    const Lines transportExpected = row.transport ? Lines {press, release} : Lines {};
    keys(uint16_t(1u << row.bit), row.menu ? 2 : 1, row.transport ? 1 : 0);
    keys(0, menuExpected.size(), transportExpected.size());
    EXPECT_EQ(menuKeys(), menuExpected);
    EXPECT_EQ(transportKeys(), transportExpected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Bits, KeyBits, testing::Values(
    KeyRow{"Status",         0,  "sigStatusButton",         true,  false},
    KeyRow{"Config",         1,  "sigConfigButton",         true,  false},
    KeyRow{"Media",          2,  "sigMediaButton",          true,  false},
    KeyRow{"Rewind",         3,  "sigRewindButton",         false, true},
    KeyRow{"Play",           4,  "sigPlayButton",           false, true},
    KeyRow{"FastForward",    5,  "sigFastForwardButton",    false, true},
    KeyRow{"Stop",           6,  "sigStopButton",           false, true},
    KeyRow{"Record",         7,  "sigRecordButton",         false, true},
    KeyRow{"SelectNext",     8,  "sigSelectNextButton",     true,  true},
    KeyRow{"SelectPrevious", 9,  "sigSelectPreviousButton", true,  true},
    KeyRow{"DeleteClip",     10, "sigDeleteClipButton",     false, true},
    KeyRow{"AdjustUp",       11, "sigAdjustIncButton",      true,  true},
    KeyRow{"AdjustDown",     12, "sigAdjustDecButton",      true,  true},
    KeyRow{"SlotSelect",     13, "sigSlotSelectButton",     false, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(KeyPathTest, KeysChangedInOneReadComeInBitOrderAndBitsAbove13AreIgnored)
{
    keys(0xC041, 3, 1); // Status and Stop, with bits 14 and 15 set
    EXPECT_EQ(menuKeys(), (Lines {"sigResetKeypadIdleTimeout()", "sigStatusButton()", "sigResetKeypadIdleTimeout()"}));
    EXPECT_EQ(transportKeys(), Lines {"sigStopButton()"});
    keys(0, 6, 2);
    EXPECT_EQ(transportKeys(), (Lines {"sigStopButton()", "sigStopButtonRelease()"}));
}

// The program tests' key helper (panelswitches::press) on the real key path, with the handler held up
// between reading a press and lighting its lamp (the lamps' lock taken, as a stalled thread or a slow write
// of the lamps' file would): the press is held until the lamp lights, not let go and made again, so the
// panel reads one press.
TEST_F(KeyPathTest, ThePressHelperMakesAPressWhoseLampComesLateOnce)
{
    constexpr int kNextBit = 8;
    const std::string stateFile = (paneltesting::SwitchWindowRoot::root / "var/run/i2c-0.state").string();
    const auto down = [] {
        zel::hw::MemWindow window(zel::hw::kFpgaWindowBase, 8);
        return (window.readBE16(4) & (1u << kNextBit)) != 0;
    };
    // Polled, not through the harness: its waits run until the handler, stopped here, is idle.
    const auto holds = [](const std::function<bool()>& condition, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    CFrontPanelLEDs::LampLock lamps = CFrontPanelLEDs::lockLamps();
    auto pressed
        = std::async(std::launch::async, [&] { return panelswitches::press(stateFile, kNextBit, {}); });
    const bool pressedDown = holds(down, std::chrono::seconds(30));
    // The lamp stays dark for well over the second after which the helper used to press again.
    const bool letGo = pressedDown && holds([&] { return !down(); }, std::chrono::seconds(3));
    lamps.unlock();
    ASSERT_TRUE(pressedDown);
    ASSERT_TRUE(pressed.get());
    EXPECT_FALSE(letGo) << "let go before the panel had lit the lamp";
    ASSERT_TRUE(h.waitFor([&] { return menuKeys().size() >= 4; }));
    h.runUntilIdle();
    EXPECT_EQ(menuKeys(),
        (Lines {"sigResetKeypadIdleTimeout()", "sigSelectNextButton()", "sigResetKeypadIdleTimeout()",
            "sigSelectNextButtonRelease()"}));
}

// A key's own lamp goes out with the wake that takes its release, not before: a lamp put out by a second
// read within the wake that took the press would say a release was taken that was not, and the same key
// pressed again at once would then be no change to the panel. With the interrupt off the handler wakes
// once a second; the release comes between its read of the press and its lamps (the lamps' lock held).
TEST_F(KeyPathTest, AKeysLampGoesOutOnlyWithTheWakeThatTakesItsRelease)
{
    constexpr int kNext = 8; // bit and lamp
    struct InterruptOff
    {
        InterruptOff() { grv4sim::Board::instance().controlCommand("buttons interrupt off"); }
        ~InterruptOff() { grv4sim::Board::instance().controlCommand("buttons interrupt on"); }
    } interruptOff;
    const auto polled = [](const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    const auto count = [&](const char* key) {
        const Lines keys = menuKeys();
        return std::count(keys.begin(), keys.end(), key);
    };
    CFrontPanelLEDs::LampLock lamps = CFrontPanelLEDs::lockLamps();
    const int before = notices();
    setSwitches(1u << kNext);
    // Polled, not through the harness, whose waits last until the handler stopped here is idle.
    const bool woken = polled([&] { return notices() > before; });
    const int pressWake = notices();
    // Its read comes at once; nothing else reads before the next wake, a second away.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    setSwitches(0);
    lamps.unlock();
    ASSERT_TRUE(woken);
    ASSERT_TRUE(h.waitFor([&] { return count("sigSelectNextButton()") == 1; }));
    ASSERT_TRUE(polled([&] { return lamp(kNext) == 0xF; }));
    EXPECT_GT(notices(), pressWake) << "the lamp went out in the wake that took the press";
    ASSERT_TRUE(h.waitFor([&] { return count("sigSelectNextButtonRelease()") == 1; }));
}

TEST_F(KeyPathTest, TheHiddenCombinationRepeatsAtEveryWakeButNotWithAFifthKey)
{
    auto eggs = [&] { return h.trace().count({"capTransportControl.portKeyPressEvent", "sigSetEasterEgg"}); };
    setSwitches(CapKeyScanHandlerGRV4::kEasterEggSwitches);
    ASSERT_TRUE(h.waitFor([&] { return eggs() >= 1; }));
    const int held = eggs();
    grv4sim::Board::instance().injectInterruptTimeouts(3); // three wakes without a change
    ASSERT_TRUE(h.waitFor([&] { return eggs() >= held + 3; }));

    setSwitches(CapKeyScanHandlerGRV4::kEasterEggSwitches | 0x0010);
    ASSERT_TRUE(h.waitFor([&] { return h.trace().count({"capTransportControl", "sigPlayButton()"}) == 1; }));
    const int before = notices();
    grv4sim::Board::instance().injectInterruptTimeouts(3);
    const int eggsBefore = eggs();
    ASSERT_TRUE(h.waitFor([&] { return notices() >= before + 3; }));
    EXPECT_EQ(eggs(), eggsBefore);
    setSwitches(0);
}

TEST_F(KeyPathTest, AWaitThatFailsAtOnceIsPacedAndReportedOnce)
{
    // The set-up's timed-out wait came back at once too: still one report for the loop.
    const int before = notices();
    const auto start = std::chrono::steady_clock::now();
    grv4sim::Board::instance().injectFailure("WaitForInterrupt", GRV4_Status_Failure, 10);
    ASSERT_TRUE(h.waitFor([&] { return notices() >= before + 10; }));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 9 * CapPushButtonChangeInterruptHandlerGRV4::kFailedWaitPacing);
    EXPECT_EQ(diagnostics->count("push-button interrupt wait failed at once"), 1) << diagnostics->text();
    // Keys still come through once the wait works again.
    keys(0x0010, 1, 1);
    keys(0, 2, 2);
}

// ---- lamps

TEST_F(KeyPathTest, BlinkAllAlternatesAndDefersAlarmChangesUntilItEnds)
{
    fromMenu("sigFlashButtonsOn");
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(lamp(i), 0x3) << i;
    advance(399);
    EXPECT_EQ(lamp(kPlayLamp), 0x3);
    advance(1);
    EXPECT_EQ(lamp(kPlayLamp), 0xE);
    fromMenu("sigAlarmsOn"); // waits for the end of blink-all
    advance(799);
    EXPECT_EQ(lamp(kStatusLamp), 0xE);
    advance(1);
    EXPECT_EQ(lamp(kStatusLamp), 0x3);
    fromMenu("sigFlashButtonsOff");
    EXPECT_EQ(lamp(kPlayLamp), 0xF);
    EXPECT_EQ(lamp(kStatusLamp), 0xB) << "the deferred alarm starts the Status blink";
    advance(500);
    EXPECT_EQ(lamp(kStatusLamp), 0xE);
    advance(1000);
    EXPECT_EQ(lamp(kStatusLamp), 0xB);
    fromMenu("sigAlarmsOff");
    EXPECT_EQ(lamp(kStatusLamp), 0xF);
    advance(2000);
    EXPECT_EQ(lamp(kStatusLamp), 0xF);
}

TEST_F(KeyPathTest, TheStopLampBlinksWhileStillAndPlaySwitchesItOffFirst)
{
    transportState(eTransportState_Paused);
    EXPECT_EQ(control->blinkingLamps(), CapFrontPanelControlBase::kPauseBlink);
    EXPECT_EQ(lamp(kStopLamp), 0xB);
    advance(500);
    EXPECT_EQ(lamp(kStopLamp), 0xE);
    advance(1000);
    EXPECT_EQ(lamp(kStopLamp), 0xB);
    keys(0x0010, 1, 1);
    EXPECT_EQ(transportKeys(), Lines {"sigPlayButton()"});
    EXPECT_EQ(control->blinkingLamps(), 0u);
    EXPECT_EQ(lamp(kStopLamp), 0xF);
    advance(3000);
    EXPECT_EQ(lamp(kStopLamp), 0xF);
    keys(0, 2, 2);
}

TEST_F(KeyPathTest, AfterBlinkAllTheSelectedBlinkRunsAgain)
{
    transportState(eTransportState_Paused);
    fromMenu("sigFlashButtonsOn");
    advance(700);
    fromMenu("sigFlashButtonsOff");
    EXPECT_EQ(lamp(kStopLamp), 0xB);
    advance(500);
    EXPECT_EQ(lamp(kStopLamp), 0xE) << "the blink's timer runs again";
    advance(1000);
    EXPECT_EQ(lamp(kStopLamp), 0xB);
}

// The menu clears all lamps for the system's shutdown; nothing the panel does afterwards may look alive.
TEST_F(KeyPathTest, AfterTheShutdownKeysReachNobodyAndNoLampLights)
{
    transportState(eTransportState_Paused);
    fromMenu("sigAlarmsOn");
    EXPECT_EQ(lamp(kStopLamp), 0xB);
    fromMenu("sigClearAllButtons");
    ASSERT_TRUE(h.waitFor([&] {
        return h.trace().count({"capKeyScanHandler.portConfigKeyPressEvent", "sigClearAllButtons"}) > 0;
    }));
    h.runUntilIdle();
    h.trace().clear();
    const int seen = notices();
    setSwitches(0x0012); // Config and Play
    ASSERT_TRUE(h.waitFor([&] { return notices() > seen; }));
    EXPECT_EQ(lamp(kPlayLamp), 0xF) << "no key feedback";
    setSwitches(0);
    ASSERT_TRUE(h.waitFor([&] { return notices() > seen + 1; }));
    fromMenu("sigAlarmsOn");
    fromMenu("sigFlashButtonsOn");
    h.onMain([&] { transport->portKeyPressEvent.send("sigUpdateTransportButtons", eTransportState_Paused); });
    advance(3000);
    EXPECT_TRUE(menuKeys().empty()) << testing::PrintToString(menuKeys());
    EXPECT_TRUE(transportKeys().empty()) << testing::PrintToString(transportKeys());
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(lamp(i), 0xF) << i;
}

TEST_F(KeyPathTest, ClearModeButtonsSparesTheBlinkingStatusLamp)
{
    auto cleared = [&](const char* signal) {
        return h.trace().count({"capKeyScanHandler.portConfigKeyPressEvent", signal});
    };
    fromMenu("sigClearModeButtons");
    ASSERT_TRUE(h.waitFor([&] { return cleared("sigClearModeButtons") == 1; }));
    fromMenu("sigAlarmsOn");
    fromMenu("sigClearModeButtons");
    ASSERT_TRUE(h.waitFor([&] { return cleared("sigClearConfigAndMediaButtons") == 1; }));
    EXPECT_EQ(cleared("sigClearModeButtons"), 1);
    EXPECT_EQ(lamp(kStatusLamp), 0xB);
    fromMenu("sigAlarmsOff");
}

// ---- the capsules no role of the program starts

class IdleTop : public RTActor
{
public:
    static const RTActorClass& rtClass();
    RTRole timecode {this, "timecode", &CapUpdateTimecodeValue::rtClass, RTRole::Optional};
    RTRole button {this, "button", &CapPushButton::rtClass, RTRole::Optional};
    RTRole sync {this, "sync", &CapSyncMessageHandler::rtClass, RTRole::Optional};
    RTFrame frame {this};
    RTProtocol buttonControl {
        this, "buttonControl", ProtocolButtonLEDControl.conjugate(), {.isPublic = false}};
};

const RTActorClass& IdleTop::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<IdleTop>("IdleTop")
                                         .states({"S1"})
                                         .initial("TOP", nullptr, "S1")
                                         .connectors({{"buttonControl", "button.portButtonLEDControl"}})
                                         .build();
    return cls;
}

// The runtime copies and prints the handler's adapter through its descriptor.
TEST(ButtonsAdapterDescriptor, CopiesAndPrintsTheStatusButtonAndTheLastSwitches)
{
    setSwitches(0);
    CTeskButtonsAdapter adapter;
    EXPECT_EQ(RTType_CTeskButtonsAdapter.encode(&adapter), "{_statusButton={}, _previous_closed_switches=0}");
    alignas(CTeskButtonsAdapter) unsigned char place[sizeof(CTeskButtonsAdapter)];
    RTType_CTeskButtonsAdapter.copy(place, &adapter);
    auto* copy = reinterpret_cast<CTeskButtonsAdapter*>(place);
    EXPECT_EQ(copy->statusButton().id(), adapter.statusButton().id());
    EXPECT_EQ(copy->previousClosedSwitches(), 0);
    RTType_CTeskButtonsAdapter.destroy(place);
}

TEST(IdleCapsules, EachRunsWhenATestIncarnatesIt)
{
    const std::string prefix = "panel_keys_idle_" + std::to_string(::getpid()) + "_";
    setenv("MOX_SHM_PREFIX", prefix.c_str(), 1);
    RTDiagnostics::Capture diagnostics;
    {
        Timecode shared("transport_timecode");
        TimecodeRecord before;
        shared.read(before);
        Harness h;
        auto* top = h.start<IdleTop>();
        ASSERT_NE(top, nullptr);
        h.onMain([&] {
            EXPECT_TRUE(top->frame.incarnate(top->timecode, CapUpdateTimecodeValue::rtClass()).isValid());
            EXPECT_TRUE(top->frame.incarnate(top->button, CapPushButton::rtClass()).isValid());
            EXPECT_TRUE(top->frame.incarnate(top->sync, CapSyncMessageHandler::rtClass()).isValid());
        });
        auto* button = h.find<CapPushButton>("button");
        ASSERT_NE(button, nullptr);
        // Without data: an error line, and a button object all the same, for index 0.
        EXPECT_EQ(diagnostics.count("No initialization data"), 1);
        EXPECT_EQ(button->buttonIndex(), eButtonIndex_None);
        EXPECT_NE(button->button(), nullptr);
        EXPECT_STREQ(button->getCurrentStateString(), "ButtonLEDOffS");
        h.onMain([&] { top->buttonControl.send("sigButtonFlash"); });
        EXPECT_STREQ(button->getCurrentStateString(), "ButtonHighTalleyS");
        h.onMain([&] { top->buttonControl.send("sigButtonOn"); });
        EXPECT_STREQ(button->getCurrentStateString(), "ButtonLEDOnS");
        // The timecode updater advances the shared transport timecode every 33.33 ms.
        h.advance(RTTimespec(0, 100000000));
        TimecodeRecord after;
        shared.read(after);
        EXPECT_NE(std::vector<uint32_t>(after.words, after.words + 6), std::vector<uint32_t>(before.words, before.words + 6));
        ::shm_unlink(shared.segmentName().c_str());
        ::shm_unlink(shared.mutexName().c_str());
    }
    unsetenv("MOX_SHM_PREFIX");
}

} // namespace
