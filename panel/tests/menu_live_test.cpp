// The menus in the program's tree against a running configuration service: the Config key opens the
// configuration list on its first parameter, Select next walks on and records the last edited parameter in
// the service, Config again ends the mode, and with the transport recording Config shows "Press Stop". Keys
// enter through the key-scan handler's ports; the display proxy's input is read from the trace.
#include "capkeyscanhandler.h"
#include "capparamlisteditorconfig.h"
#include "captavinuicontainer.h"
#include "liveservice.h"
#include "panelharness.h"

#include <gtest/gtest.h>

namespace {

using namespace panelharness;

// Parameter numbers of the transport's and the system's state. The tests write them through the
// service's client, so the tree learns of a new state as it would from another program.
constexpr eParam_t kTransportState = eParam_t(0x7d01010a);
constexpr eParam_t kSystemState = eParam_t(0x7d02010a);

// Every step goes one of two ways: a state written in the service, or a key sent into the key-scan
// handler. Results are read from the trace or back from the service. The harness is declared after
// the service and is therefore destroyed first, while the service still exists.
class MenuLive : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.ok());
        // Stored before the tree starts, so that the first transport state it meets is one that
        // unlocks the configuration.
        ASSERT_TRUE(service.client().SetUInt32(kTransportState, eTransportState_Stopped));
        harness.start<CapTavinUIContainer>();
        // Unlocked by the transport's first state, both lists on their parameters.
        ASSERT_TRUE(harness.waitFor([&] {
            // Both lines must be there before a test sends a key; an earlier key could meet a
            // locked configuration or a list without its parameter.
            return harness.trace().count({"capConfigControl.portConfigControl", "sigUnlockConfig"}) > 0
                && harness.trace().count({"portConfigDataRead", "sigSetInteger", "MediaMenuLastParam"}) > 0;
        })) << testing::PrintToString(harness.trace().lines());
        keyScan = harness.find<CapKeyScanHandler>("capKeyScanHandler");
        ASSERT_NE(keyScan, nullptr);
    }

    // Sends the idle-timeout reset ahead of the key, and no release; a test that needs the release
    // sends it itself.
    void press(const char* key)
    {
        keyScan->portConfigKeyPressEvent.send("sigResetKeypadIdleTimeout");
        keyScan->portConfigKeyPressEvent.send(key);
    }

    // Searches the whole trace since the start or the last clear, so a text displayed earlier also
    // satisfies it. Ask only for a text the test has not yet caused.
    bool shown(const char* part)
    {
        return harness.waitFor([&] {
            return harness.trace().count({"capDisplayProxy.portDisplayUpdate", part}) > 0;
        });
    }

    LiveService service;
    Harness harness;
    CapKeyScanHandler* keyScan = nullptr;
};

TEST_F(MenuLive, ConfigOpensTheFirstParameterAndSelectNextRecordsTheNextInTheService)
{
    press("sigConfigButton");
    ASSERT_TRUE(shown("[1] sigInitDisplay({_param=VideoInput,"));
    press("sigSelectNextButton");
    keyScan->portConfigKeyPressEvent.send("sigSelectNextButtonRelease");
    ASSERT_TRUE(shown("[1] sigInitDisplay({_param=VideoOutput,"));
    // The record reaches the service some time after the display changes, hence the wait in place
    // of a single read.
    ASSERT_TRUE(harness.waitFor(
        [&] { return service.client().GetUInt32(CapParamListEditorConfig::kLastParam) == 0x0106000a; }));
    press("sigConfigButton");
    ASSERT_TRUE(harness.waitFor([&] {
        return harness.trace().count({"capTransportControl.portConfigControl", "sigConfigComplete"}) > 0;
    }));
}

TEST_F(MenuLive, WithTheTransportRecordingConfigShowsPressStop)
{
    ASSERT_TRUE(service.client().SetUInt32(kTransportState, eTransportState_Record));
    // The key may go out only once the lock has arrived; before that, Config could still open the
    // list.
    ASSERT_TRUE(harness.waitFor([&] {
        return harness.trace().count({"capConfigControl.portConfigControl", "sigLockConfig"}) > 0;
    }));
    press("sigConfigButton");
    ASSERT_TRUE(shown("[2] sigInitUserStringMessage(1)"));
}

TEST_F(MenuLive, AKeyAfterLowBatteryLeavesTheTreeQuietWhileTheLampsBlink)
{
    auto count = [&](std::initializer_list<std::string_view> parts) { return harness.trace().count(parts); };
    ASSERT_TRUE(service.client().SetUInt32(kSystemState, 6));
    ASSERT_TRUE(harness.waitFor([&] {
        return count({"capFrontPanelControlR1.portConfigKeyPressEvent", "sigFlashButtonsOn"}) > 0
            && count({"capTransportControl.portConfigControl", "sigConfigInProgress"}) > 0;
    })) << testing::PrintToString(harness.trace().lines());
    // Waits for the message before the trace is cleared, so that its late arrival is not mixed
    // with what the keys cause.
    ASSERT_TRUE(harness.waitFor([&] {
        return count({"capDisplayProxy.portDisplayUpdate", "Low Battery"}) > 0;
    }));
    harness.trace().clear();
    // The release's name contains the press's name, so a count of "sigSelectNextButton" finds
    // both: two sends give 2.
    keyScan->portTransportKeyPressEvent.send("sigSelectNextButton");
    keyScan->portTransportKeyPressEvent.send("sigSelectNextButtonRelease");
    // The bound turns an endless echo into a failure of this line instead of a test that never
    // returns.
    ASSERT_TRUE(harness.runUntilIdle(500)) << "the lamp echo still circulates";
    // Each key is answered with the lamps once; the echo stops at the front-panel control.
    EXPECT_EQ(count({"capTransportControl.portKeyPressEvent", "sigSelectNextButton"}), 2);
    EXPECT_EQ(count({"capKeyScanHandler.portTransportKeyPressEvent", "sigUpdateTransportButtons"}), 2);
    EXPECT_EQ(count({"capTransportControl.portKeyPressEvent", "sigUpdateTransportButtons"}), 0);
    harness.advance(RTTimespec(2, 0));
    EXPECT_GE(count({"capFrontPanelControlR1.LEDTimer", "timeout"}), 2) << "blink-all goes on";
}

TEST_F(MenuLive, OnceThePowerButtonShutdownIsShownKeysWriteNothing)
{
    constexpr eParam_t kPanelUIState = eParam_t(0x7d07050a);
    constexpr eParam_t kTransportCommand = eParam_t(0x7d01000a);
    // A known 0 to start from, so that the last check notices a command written by one of the
    // keys.
    ASSERT_TRUE(service.client().SetUInt32(kTransportCommand, 0));
    ASSERT_TRUE(service.client().SetUInt32(kSystemState, 9));
    ASSERT_TRUE(harness.waitFor([&] { return service.client().GetUInt32(kPanelUIState) == 6; }));
    ASSERT_TRUE(harness.waitFor([&] {
        return harness.trace().count({"capFrontPanelControlR1.portConfigKeyPressEvent", "sigClearAllButtons"})
            > 0;
    }));
    harness.runUntilIdle();
    harness.trace().clear();
    // Stop and Play go in at the transport port and Config at the configuration port, so both ways
    // into the tree are tried.
    for (const char* key : {"sigStopButton", "sigStopButtonRelease", "sigPlayButton", "sigPlayButtonRelease"})
        keyScan->portTransportKeyPressEvent.send(key);
    press("sigConfigButton");
    harness.runUntilIdle();
    EXPECT_EQ(harness.trace().count({"capTransportControl.portKeyPressEvent"}), 0);
    // Narrowed to "Button" because press also sends the idle-timeout reset, which is no key and
    // must not count here.
    EXPECT_EQ(harness.trace().count({"capConfigControl.portKeyPressEvent", "Button"}), 0);
    EXPECT_EQ(harness.trace().count({"capDisplayProxy.portDisplayUpdate"}), 0);
    EXPECT_EQ(service.client().GetUInt32(kTransportCommand), 0u);
}

} // namespace
