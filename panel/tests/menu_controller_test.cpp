// The menu controller in the panel's tree: key scripts through the modes and the configuration lock, and
// the transient screens on the virtual clock. Each row gives what the transport control (T), the button
// lamps (L), the controller's display requests (D), the graticule control (G) and the plugged-in editor's
// display (E) receive, in order. The transport and graticule controls are scripted; the lists and their
// harness editors are real.
#include "alarmvector.h"
#include "calarmdisplaymessage.h"
#include "capconfigcontrolv3.h"
#include "captavinuicontainer.h"
#include "captransportcontrol.h"
#include "fakeconfigproxy.h"
#include "harnessparameditor.h"
#include "menutesting.h"
#include "panelharness.h"
#include "parameditorclasses.h"
#include "scriptedparts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace panelharness;

using MenuTree
    = CapTavinUIContainerOf<CapUIControlOf<CapConfigControlV3, ScriptedTransport, ScriptedGraticule>,
        FakeConfigProxy, RecordingHardwareInterface>;

// One started panel with the parts a script drives or watches. Each test builds its own, so no
// mode, lock, alarm or timer carries over from one row to the next.
struct Menu
{
    Menu()
    {
        SetParamEditorStandIn(&HarnessParamEditor::rtClass);
        h.start<MenuTree>();
        menu = h.find<CapConfigControlV3>("capConfigControl");
        transport = h.find<ScriptedTransport>("capTransportControl");
        proxy = h.find<FakeConfigProxy>("capConfigMessageQueueProxyR1");
        hardware = h.find<RecordingHardwareInterface>("capHardwareInterface");
        // Drops what the start-up sent. Without this the first expect of every row would have to
        // list those lines too.
        h.trace().clear();
    }
    ~Menu() { SetParamEditorStandIn(nullptr); }

    // The messages of interest since the last call.
    Lines seen()
    {
        // Turns the raw trace into short tagged lines such as "L sigUpdateModeButtons(0)". All
        // receivers share one list in the order of the trace, so a row checks the order between
        // lamps, transport and display as well as within each of them.
        Lines out;
        // The two display tags share one port name and differ only by its index: 2 gives D and 1
        // gives E. Actors are matched by the end of their name, so what stands before it does not
        // matter. An entry that matches no branch is dropped for good, and a row cannot notice it.
        for (const TraceEntry& e : h.trace().take()) {
            std::string tag;
            if (e.actor.ends_with("capTransportControl") && e.port == "portConfigControl")
                tag = "T ";
            else if (e.actor.ends_with("capGraticuleControlR1") && e.port == "portGraticuleControl")
                tag = "G ";
            else if (e.actor.ends_with("capHardwareInterface") && e.port == "portKeyPressEvent")
                tag = "L ";
            else if (e.actor.ends_with("capHardwareInterface") && e.port == "portDisplayUpdate"
                && e.index == 2)
                tag = "D ";
            else if (e.actor.ends_with("capHardwareInterface") && e.port == "portDisplayUpdate"
                && e.index == 1)
                tag = "E ";
            else
                continue;
            // A signal without data leaves the parentheses empty, as in "T sigConfigComplete()",
            // so the expected texts need them even then.
            out.push_back(tag + e.signal + "(" + e.data + ")");
        }
        return out;
    }

    // Declared first and so destroyed last. The pointers below belong to the tree it runs and are
    // valid only as long as it is.
    Harness h;
    CapConfigControlV3* menu = nullptr;
    // Works in both directions: scripts send the lock, unlock and abort signals from it, and the T
    // lines are what it receives.
    ScriptedTransport* transport = nullptr;
    // The source of the status events in the scripts: alarms, media loading, progress, data mode,
    // screensaver setting and shutdown.
    FakeConfigProxy* proxy = nullptr;
    // Key presses and releases start here, and the lamp and display messages that seen() tags L, D
    // and E arrive here.
    RecordingHardwareInterface* hardware = nullptr;
};

// One step of a script.
struct Step
{
    // Takes the fixture as an argument because the steps are built with the parameter table,
    // before a Menu exists for them to act on.
    std::function<void(Menu&)> run;
};

// Keeps only the pointer to the signal's name, not its text, so the argument must outlive the
// table. The string literals used in the rows do. The same holds for the other steps that take a
// name.
Step key(const char* signal)
{
    // Every step makes its own onMain call, so the controller has dealt with one step before the
    // next is sent. Two messages that must wait in the queue together have to go into a single
    // call, as in statusPair.
    return {[signal](Menu& m) { m.h.onMain([&] { m.hardware->pressMenuKey(signal); }); }};
}
// The release is a message of its own, and leaving status mode depends on it: in
// StatusFromConfigSendsNoConfigComplete the second status press leads to WaitForButtonReleaseS,
// and the release then brings the controller to ConfigUnlockedS.
Step release(const char* signal)
{
    return {[signal](Menu& m) { m.h.onMain([&] { m.hardware->portKeyPressEvent.send(signal); }); }};
}
// Sends as the transport control would, on the same port where its T lines arrive. The rows use it
// for sigLockConfig, sigUnlockConfig and the sigAbort signals.
Step control(const char* signal)
{
    return {[signal](Menu& m) { m.h.onMain([&] { m.transport->portConfigControl.send(signal); }); }};
}
// Reports a transport state on the relay port without any lock signal. A script that wants the
// configuration locked as well must send sigLockConfig itself with control().
Step transportState(int state)
{
    return {[state](Menu& m) {
        m.h.onMain([&] {
            m.transport->portTransportStatusRelay.send("sigUpdateTransportButtons", eTransportState_t(state));
        });
    }};
}
Step status(const char* signal)
{
    return {[signal](Menu& m) { m.h.onMain([&] { m.proxy->portStatusUpdate.send(signal); }); }};
}
// The signal's data type is deduced from the argument, which is why the rows write
// std::string("M"): a bare literal would be sent as a const char* instead. The value is copied
// into the step, since the step runs long after the table was built.
template <class T> Step status(const char* signal, T data)
{
    return {[signal, data](Menu& m) { m.h.onMain([&] { m.proxy->portStatusUpdate.send(signal, data); }); }};
}
// Both queued before the menu controller takes the first.
Step statusPair(const char* first, const char* second)
{
    // Used for a medium that is mounted at once: sigMediaLoadingComplete is already queued when
    // the controller handles sigMediaLoading. The row then expects neither the loading message nor
    // a transport lock, whereas the same two signals sent as separate steps give both.
    return {[first, second](Menu& m) {
        m.h.onMain([&] {
            m.proxy->portStatusUpdate.send(first);
            m.proxy->portStatusUpdate.send(second);
        });
    }};
}
// Moves the virtual clock, so three minutes cost no real time. The rows use it in pairs to pin a
// limit from both sides: wait(179999) must bring nothing, and wait(1) must then bring the
// screensaver at exactly 180 s.
Step wait(int64_t ms)
{
    // Splits milliseconds into whole seconds and nanoseconds: 2999 becomes 2 s and 999000000 ns,
    // and 500 would become 0 s and 500000000 ns.
    return {[ms](Menu& m) { m.h.advance(RTTimespec(ms / 1000, (ms % 1000) * 1000000)); }};
}
// Checks the lines seen so far.
Step expect(Lines lines)
{
    // Reading the lines also removes them, so each expect covers just the steps since the one
    // before, and expect({}) states that these steps sent nothing of interest. A mismatch is
    // reported but does not stop the row, so later steps still run and may fail as a consequence.
    return {[lines](Menu& m) { EXPECT_EQ(m.seen(), lines); }};
}
// Looks at the state without touching the trace, so it can stand between a key and its expect. In
// LockWhileConfiguringIsDropped it follows the lock directly, and the next expect then shows that
// the lock itself sent nothing.
Step inState(const char* state)
{
    return {[state](Menu& m) { EXPECT_STREQ(m.menu->getCurrentStateString(), state); }};
}

// A row is a name and its steps, run from top to bottom on a freshly started panel.
struct ScriptRow
{
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // nothing but letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::vector<Step> steps;
};

// Holds nothing itself; the panel is created in the test's body. Both tables, Modes and Screens,
// are run through the one test below.
class Script : public ::testing::TestWithParam<ScriptRow>
{
};

// A row passes only if each of its expects matches and no line is left over at the end.
TEST_P(Script, GivesTheseMessagesInThisOrder)
{
    Menu m;
    for (const Step& step : GetParam().steps)
        step.run(m);
    // Catches messages sent after the row's last expect. A new row must therefore end by
    // accounting for all that its steps send, even where it is only interested in the final state.
    EXPECT_TRUE(m.seen().empty());
}

// What the harness editor shows when a list opens on its first parameter: this one for the
// configuration list, the next for the media list. Seeing the same text again after an alarm or
// the screensaver shows that the list was entered anew and that a key which ended the screen did
// not move it on.
const std::string kShown = "E sigInitDisplay({_param=VideoInput, _value=0, _blink=false})";
const std::string kMediaShown = "E sigInitDisplay({_param=SelectedSlot, _value=0, _blink=false})";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Modes, Script, ::testing::Values(
    ScriptRow {"ConfigTwice", {
        key("sigConfigButton"), release("sigConfigButtonRelease"),
        expect({"L sigUpdateModeButtons(0)", "T sigConfigInProgress()", kShown}),
        inState("ConfigS"),
        key("sigConfigButton"),
        expect({"L sigClearModeButtons()", "T sigConfigComplete()", "L sigClearModeButtons()",
            "T sigRefreshTransportDisplay()", "L sigClearModeButtons()", "L sigClearModeButtons()"}),
        inState("ConfigUnlockedS")}},
    ScriptRow {"ConfigMediaMedia", {
        key("sigConfigButton"), key("sigMediaButton"),
        expect({"L sigUpdateModeButtons(0)", "T sigConfigInProgress()", kShown, "L sigClearModeButtons()",
            "L sigUpdateModeButtons(2)", "T sigConfigInProgress()", kMediaShown}),
        key("sigMediaButton"),
        expect({"L sigClearModeButtons()", "T sigConfigComplete()", "L sigClearModeButtons()",
            "T sigRefreshTransportDisplay()", "L sigClearModeButtons()", "L sigClearModeButtons()"}),
        inState("ConfigUnlockedS")}},
    ScriptRow {"StatusFromConfigSendsNoConfigComplete", {
        key("sigConfigButton"), expect({"L sigUpdateModeButtons(0)", "T sigConfigInProgress()", kShown}),
        key("sigStatusButton"),
        expect({"L sigClearModeButtons()", "T sigStatusInProgress()", "L sigUpdateModeButtons(1)",
            "E sigInitStatusDisplay()"}),
        inState("WaitForStatusCompleteS"),
        release("sigStatusButtonRelease"), key("sigStatusButton"), inState("WaitForButtonReleaseS"),
        release("sigStatusButtonRelease"),
        expect({"T sigStatusComplete()", "L sigClearModeButtons()", "L sigClearModeButtons()",
            "L sigClearModeButtons()", "T sigRefreshTransportDisplay()", "L sigClearModeButtons()"}),
        inState("ConfigUnlockedS")}},
    ScriptRow {"LockInIdleThenLockedConfigShowsPressStop", {
        control("sigLockConfig"), expect({"L sigClearModeButtons()"}), inState("ConfigLockedS"),
        key("sigConfigButton"),
        expect({"L sigClearModeButtons()", "D sigInitUserStringMessage(1)"}), inState("WaitForTimer"),
        release("sigConfigButtonRelease"), expect({"L sigClearModeButtons()"}),
        wait(1000), key("sigConfigButton"), // again within 1.5 s: shown again, the timer not re-armed
        expect({"L sigClearModeButtons()", "D sigInitUserStringMessage(1)"}),
        wait(499), expect({}), wait(1), expect({"T sigRefreshTransportDisplay()"}),
        control("sigUnlockConfig"), expect({"L sigClearModeButtons()"}), inState("ConfigUnlockedS"),
        key("sigConfigButton"), expect({"L sigUpdateModeButtons(0)", "T sigConfigInProgress()", kShown})}},
    ScriptRow {"LockWhileConfiguringIsDropped", {
        key("sigConfigButton"), expect({"L sigUpdateModeButtons(0)", "T sigConfigInProgress()", kShown}),
        control("sigLockConfig"), inState("ConfigS"), control("sigAbortConfig"),
        expect({"L sigClearModeButtons()", "T sigConfigComplete()", "L sigClearModeButtons()",
            "T sigRefreshTransportDisplay()", "L sigClearModeButtons()", "L sigClearModeButtons()"}),
        inState("ConfigUnlockedS")}},
    ScriptRow {"StatusWhileLocked", {
        control("sigLockConfig"), key("sigStatusButton"),
        expect({"L sigClearModeButtons()", "T sigStatusInProgress()", "L sigUpdateModeButtons(1)",
            "E sigInitStatusDisplay()"}),
        key("sigConfigButton"), expect({"L sigUpdateModeButtons(1)"}), inState("WaitForStatusCompleteS"),
        key("sigStatusButton"), release("sigStatusButtonRelease"),
        expect({"T sigStatusComplete()", "L sigClearModeButtons()", "L sigClearModeButtons()",
            "L sigClearModeButtons()", "T sigRefreshTransportDisplay()", "L sigClearModeButtons()"}),
        inState("ConfigLockedS")}},
    ScriptRow {"StatusThenConfigGoesStraightToConfiguration", {
        key("sigStatusButton"), expect({"T sigStatusInProgress()", "L sigUpdateModeButtons(1)",
            "E sigInitStatusDisplay()"}),
        key("sigConfigButton"),
        expect({"T sigStatusComplete()", "L sigClearModeButtons()", "L sigClearModeButtons()",
            "L sigUpdateModeButtons(0)", "T sigConfigInProgress()", kShown}),
        inState("ConfigS")}},
    ScriptRow {"StatusThenMediaGoesStraightToMedia", {
        key("sigStatusButton"), key("sigMediaButton"),
        expect({"T sigStatusInProgress()", "L sigUpdateModeButtons(1)",
            "E sigInitStatusDisplay()", "T sigStatusComplete()",
            "L sigClearModeButtons()", "L sigClearModeButtons()", "L sigUpdateModeButtons(2)",
            "T sigConfigInProgress()", kMediaShown}),
        inState("MediaS")}},
    ScriptRow {"AbortStatusAndTheAlarmLampInStatusMode", {
        key("sigStatusButton"), status("sigAlarmPresent", true),
        expect({"T sigStatusInProgress()", "L sigUpdateModeButtons(1)",
            "E sigInitStatusDisplay()", "L sigAlarmsOn()",
            "L sigUpdateModeButtons(1)"}),
        control("sigAbortStatus"),
        expect({"L sigClearModeButtons()", "T sigStatusComplete()", "L sigClearModeButtons()",
            "L sigClearModeButtons()", "T sigRefreshTransportDisplay()", "L sigClearModeButtons()"}),
        inState("ConfigUnlockedS")}},
    ScriptRow {"DataModeMessagesInIdleAndSilentChangesInConfig", {
        status("sigMediaStateRecordPlay", false),
        expect({"T sigDataModeLockTransport()", "D sigInitUserStringMessage(32)"}), inState("WaitForMessageTimeoutS"),
        wait(3000), expect({"L sigClearModeButtons()", "D sigInitUserStringMessage(32)", "L sigClearModeButtons()"}),
        key("sigConfigButton"), expect({"L sigUpdateModeButtons(0)", "T sigConfigInProgress()", kShown}),
        status("sigMediaStateRecordPlay", true), status("sigMediaStateRecordPlay", true),
        expect({"T sigDataModeUnlockTransport()"}), inState("ConfigS"),
        key("sigConfigButton"),
        expect({"L sigClearModeButtons()", "T sigConfigComplete()", "L sigClearModeButtons()",
            "T sigRefreshTransportDisplay()", "L sigClearModeButtons()", "L sigClearModeButtons()"}),
        status("sigMediaStateRecordPlay", true), // no change: back at once
        expect({"L sigClearModeButtons()", "T sigRefreshTransportDisplay()", "L sigClearModeButtons()"}),
        inState("ConfigUnlockedS")}},
    ScriptRow {"ATransportChangeInDataModeIsRefused", {
        status("sigMediaStateRecordPlay", false), wait(3000), expect({"T sigDataModeLockTransport()",
            "D sigInitUserStringMessage(32)", "L sigClearModeButtons()", "D sigInitUserStringMessage(32)",
            "L sigClearModeButtons()"}),
        transportState(2), expect({"D sigInitUserStringMessage(33)"}), inState("WaitForMessageTimeoutS"),
        wait(3000), expect({"L sigClearModeButtons()", "D sigInitUserStringMessage(32)", "L sigClearModeButtons()"})}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// No value list: a bit's text is its value in decimal (signed, as the parameter is).
const eParam_t kTake = eParam_t(0x1108000a);
// The three lines sent when a transient screen gives way to idle. If the screen interrupted
// configuration or media mode, the rows expect that mode's lamp and sigConfigInProgress in their
// place, because the controller goes back into the mode.
const Lines kIdleAgain {
    "L sigClearModeButtons()", "T sigRefreshTransportDisplay()", "L sigClearModeButtons()"};
// Sent when an alarm display ends, whether by its timer, a key or sigAbortAlarm. It comes before
// the lines of whatever follows: idle, or the mode that was interrupted.
const Lines kAlarmEnd {"L sigFlashButtonsOff()", "T sigAlarmComplete()"};

// Puts named and literal pieces into one flat list, since expect compares a single list in order.
// For example join({kAlarmEnd, kIdleAgain}) gives five lines, the two of the alarm's end followed
// by the three of idle.
Lines join(std::initializer_list<Lines> parts)
{
    Lines out;
    for (const Lines& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Three alarms on one parameter, kept apart by the values 1, 2 and 4. Left alone they are shown at
// 0, 3 and 6 s and the display ends at 9 s, which is why the tests that end it early then wait 10
// s.
AlarmVector threeAlarms()
{
    return AlarmVector {
        CAlarmStatus(kTake, 1, "A"), CAlarmStatus(kTake, 2, "B"), CAlarmStatus(kTake, 4, "C")};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Screens, Script, ::testing::Values(
    ScriptRow {"MediaAlarmInConfigModeReentersItAfterThreeSeconds", {
        key("sigConfigButton"), expect({"L sigUpdateModeButtons(0)", "T sigConfigInProgress()", kShown}),
        status("sigMediaAlarm", std::string("Disk full")),
        expect({"L sigClearModeButtons()", "T sigAlarmInProgress()", "L sigFlashButtonsOn()",
            "D sigDisplayWarningMessage(Disk full)"}),
        wait(2999), expect({}),
        wait(1), expect({"L sigFlashButtonsOff()", "T sigAlarmComplete()", "L sigUpdateModeButtons(0)",
            "T sigConfigInProgress()", kShown}),
        inState("ConfigS")}},
    ScriptRow {"PleaseRebootHasNoTimer", {
        status("sigMediaAlarm", std::string("Please Reboot")),
        expect({"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayRebootMessage(Please Reboot)"}),
        wait(60000), expect({}), inState("MessagesDisplayedS")}},
    ScriptRow {"ThreeSystemAlarmsThreeSecondsApart", {
        status("sigSystemAlarm", threeAlarms()),
        expect({"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(A)"}),
        wait(3000), expect({"D sigDisplayWarningMessage(B)"}),
        wait(3000), expect({"D sigDisplayWarningMessage(C)"}),
        wait(2999), expect({}),
        wait(1), expect(join({kAlarmEnd, kIdleAgain}))}},
    ScriptRow {"ASystemAlarmDuringAnAlarmDisplayIsShownAfterIt", {
        status("sigMediaAlarm", std::string("M")), status("sigSystemAlarm", AlarmVector {CAlarmStatus(kTake, 1, "A")}),
        expect({"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(M)"}),
        wait(3000), expect(join({kAlarmEnd, kIdleAgain, {"T sigAlarmInProgress()", "L sigFlashButtonsOn()",
            "D sigDisplayWarningMessage(A)"}})),
        wait(3000), expect(join({kAlarmEnd, kIdleAgain}))}},
    ScriptRow {"AnAlarmAlreadyShownIsShownAgainOnlyWhenRaisedAgain", {
        status("sigSystemAlarm", AlarmVector {CAlarmStatus(eParamID_AlarmClipExists, 1, "A")}),
        expect({"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(A)"}),
        // B raised during A's display: its list, with A behind it, waits for the display's end.
        status("sigSystemAlarm", AlarmVector {CAlarmStatus(eParamID_AlarmLUT, 1, "B"),
            CAlarmStatus(eParamID_AlarmClipExists, 1, "A")}),
        key("sigSelectNextButton"),
        expect(join({{"L sigClearModeButtons()"}, kAlarmEnd, kIdleAgain,
            {"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(B)"}})),
        wait(3000), expect(join({kAlarmEnd, kIdleAgain})),
        // A cleared and raised again comes first in its list and is shown; B is not.
        status("sigSystemAlarm", AlarmVector {CAlarmStatus(eParamID_AlarmClipExists, 1, "A"),
            CAlarmStatus(eParamID_AlarmLUT, 1, "B")}),
        expect({"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(A)"}),
        wait(3000), expect(join({kAlarmEnd, kIdleAgain}))}},
    ScriptRow {"PowertrainBitsZeroAndFive", {
        status("sigPowertrainAlarm", CAlarmDisplayMessage(kTake, 0x21)),
        expect({"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(1)"}),
        wait(3000), expect({"D sigDisplayWarningMessage(32)"}),
        wait(3000), expect(join({{"D sigDisplayWarningMessage()"}, kAlarmEnd, kIdleAgain}))}},
    ScriptRow {"PowertrainBitsThirtyAndThirtyOne", {
        status("sigPowertrainAlarm", CAlarmDisplayMessage(kTake, int32_t(0xc0000000u))),
        expect({"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(1073741824)"}),
        wait(3000), expect(join({{"D sigDisplayWarningMessage(-2147483648)"}, kAlarmEnd, kIdleAgain}))}},
    ScriptRow {"TheSamePowertrainAlarmAgainIsSuppressedForThirtySeconds", {
        status("sigPowertrainAlarm", CAlarmDisplayMessage(kTake, 1)),
        status("sigPowertrainAlarm", CAlarmDisplayMessage(kTake, 1)), // during its own display
        expect({"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(1)"}),
        wait(3000), expect(join({{"D sigDisplayWarningMessage()"}, kAlarmEnd, kIdleAgain})),
        wait(20000),
        status("sigPowertrainAlarm", CAlarmDisplayMessage(kTake, 1)),
        expect(join({{"T sigAlarmInProgress()", "L sigFlashButtonsOn()"}, kAlarmEnd, kIdleAgain})),
        wait(7000), // 30 s after the suppression began
        status("sigPowertrainAlarm", CAlarmDisplayMessage(kTake, 1)),
        expect({"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(1)"})}},
    ScriptRow {"AbortAlarm", {
        status("sigMediaAlarm", std::string("M")), control("sigAbortAlarm"),
        expect(join({{"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(M)"},
            kAlarmEnd, kIdleAgain}))}},
    ScriptRow {"ALockDuringAnAlarmWaitsForItsEnd", {
        status("sigMediaAlarm", std::string("M")), control("sigLockConfig"), inState("MessagesDisplayedS"),
        wait(3000), expect(join({{"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(M)"},
            kAlarmEnd, kIdleAgain, {"L sigClearModeButtons()"}})),
        inState("ConfigLockedS")}},
    ScriptRow {"IdleTimeoutInMediaModeAndAKeyEndsTheScreensaver", {
        status("sigScreenSaverEnable", true), key("sigMediaButton"),
        expect({"L sigUpdateModeButtons(2)", "T sigConfigInProgress()", kMediaShown}),
        wait(179999), expect({}),
        wait(1), expect({"L sigClearModeButtons()", "T sigScreensaverInProgress()", "G sigScreensaverInProgress()",
            "D sigInitScreensaver()"}),
        key("sigSelectNextButton"), // consumed: the media list stays on its parameter
        expect({"L sigClearModeButtons()", "T sigScreensaverComplete()", "G sigScreensaverComplete()",
            "L sigUpdateModeButtons(2)", "T sigConfigInProgress()", kMediaShown}),
        inState("MediaS")}},
    ScriptRow {"ProgressDuringTheScreensaver", {
        status("sigScreenSaverEnable", true), wait(180000),
        expect({"T sigScreensaverInProgress()", "G sigScreensaverInProgress()", "D sigInitScreensaver()"}),
        status("sigProgressBarStart", std::string("Formatting")),
        expect(join({{"T sigScreensaverComplete()", "G sigScreensaverComplete()"}, kIdleAgain,
            {"T sigLockTransport()", "D sigInitProgressScreen(Formatting)"}})),
        key("sigConfigButton"), expect({}), inState("S1"),
        status("sigProgressBarComplete"), expect(join({{"T sigUnlockTransport()"}, kIdleAgain}))}},
    ScriptRow {"AlarmsDuringAProgressAreShownWhenItEnds", {
        key("sigMediaButton"), expect({"L sigUpdateModeButtons(2)", "T sigConfigInProgress()", kMediaShown}),
        status("sigProgressBarStart", std::string("Formatting")),
        expect({"L sigClearModeButtons()", "T sigLockTransport()", "D sigInitProgressScreen(Formatting)"}),
        status("sigSystemAlarm", AlarmVector {CAlarmStatus(kTake, 1, "A")}),
        status("sigMediaAlarm", std::string("M")), wait(5000), expect({}),
        status("sigProgressBarComplete"),
        expect({"T sigUnlockTransport()", "L sigUpdateModeButtons(2)", "T sigConfigInProgress()",
            "L sigClearModeButtons()", "T sigAlarmInProgress()", "L sigFlashButtonsOn()",
            "D sigDisplayWarningMessage(A)"}),
        wait(3000), expect(join({kAlarmEnd, {"L sigUpdateModeButtons(2)", "T sigConfigInProgress()",
            "L sigClearModeButtons()", "T sigAlarmInProgress()", "L sigFlashButtonsOn()",
            "D sigDisplayWarningMessage(M)"}})),
        wait(3000), expect(join({kAlarmEnd, {"L sigUpdateModeButtons(2)", "T sigConfigInProgress()", kMediaShown}}))}},
    ScriptRow {"MediaMountedAtOnceDuringTheScreensaver", {
        status("sigScreenSaverEnable", true), wait(180000),
        expect({"T sigScreensaverInProgress()", "G sigScreensaverInProgress()", "D sigInitScreensaver()"}),
        statusPair("sigMediaLoading", "sigMediaLoadingComplete"),
        expect(join({{"T sigScreensaverComplete()", "G sigScreensaverComplete()"}, kIdleAgain})),
        inState("ConfigUnlockedS"),
        status("sigMediaLoading"), expect({"D sigInitUserStringMessage(14)", "T sigLockTransport()"}),
        status("sigMediaLoadingComplete"), expect(join({{"T sigUnlockTransport()"}, kIdleAgain}))}},
    ScriptRow {"LowBatteryThenShutdown", {
        status("sigLowBattery", CAlarmDisplayMessage(kTake, 1)),
        expect({"T sigConfigInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(Low Battery)"}),
        wait(3000), expect({"D sigShutdownLEDs()"}), inState("ShutdownLEDS"),
        key("sigConfigButton"), key("sigStopButton"), expect({"L sigUpdateModeButtons(1)"}),
        status("sigSystemShutdown"),
        expect({"L sigClearModeButtons()", "L sigFlashButtonsOff()", "L sigClearAllButtons()"}),
        status("sigShutdownMessage", std::string("Bye")), expect({"D sigDisplayWarningMessage(Bye)"}),
        inState("WaitForShutdownDisplayMessagS")}},
    ScriptRow {"MediaLoadingDefersStatusEventsAndRecallsThemInOrder", {
        status("sigMediaLoading"), expect({"D sigInitUserStringMessage(14)", "T sigLockTransport()"}),
        status("sigAlarmPresent", true), status("sigMediaAlarm", std::string("X")), key("sigConfigButton"),
        expect({}),
        status("sigMediaLoadingComplete"),
        expect(join({{"T sigUnlockTransport()"}, kIdleAgain, {"L sigAlarmsOn()", "T sigAlarmInProgress()",
            "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(X)"}}))}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

class EndingKeys : public ::testing::TestWithParam<const char*>
{
};

// A key ends the whole display, not just the alarm on the screen: B and C are never shown. The key
// is also used up by this, so even the configuration, media and status keys open no mode here.
TEST_P(EndingKeys, EndASystemAlarmDisplayAtOnce)
{
    Menu m;
    m.h.onMain([&] { m.proxy->portStatusUpdate.send("sigSystemAlarm", threeAlarms()); });
    // Throws away the lines of the display's start, so that the comparison below holds only what
    // the key caused.
    m.seen();
    m.h.onMain([&] { m.hardware->pressMenuKey(GetParam()); });
    EXPECT_EQ(m.seen(), join({{"L sigClearModeButtons()"}, kAlarmEnd, kIdleAgain}));
    // Longer than the 9 s the three alarms would have taken, so a timer left running would show up
    // as a further line.
    m.h.advance(RTTimespec(10, 0));
    EXPECT_TRUE(m.seen().empty());
}

// The test names drop the leading "sig" of the signal, three characters: "sigStatusButton" becomes
// "StatusButton". An entry must therefore be longer than that prefix and differ from the others
// after it.
INSTANTIATE_TEST_SUITE_P(Screens, EndingKeys,
    ::testing::Values("sigStatusButton", "sigConfigButton", "sigMediaButton", "sigSelectNextButton",
        "sigSelectPreviousButton", "sigAdjustIncButton", "sigAdjustDecButton", "sigDeleteClipButton",
        "sigSlotSelectButton"),
    [](const auto& info) { return std::string(info.param).substr(3); });

// The start-up's sigRefreshTransportDisplay goes out before the container binds the controller's border
// (its initial transition runs first), so it is not seen here.
TEST(MenuController, StartsUnlockedWithTheIdleTimerRunningWhateverTheScreensaverSetting)
{
    // Sets up the harness by hand instead of using Menu, and sends no screensaver setting at all
    // before looking at the timer.
    Harness h;
    SetParamEditorStandIn(&HarnessParamEditor::rtClass);
    h.start<MenuTree>();
    SetParamEditorStandIn(nullptr);
    auto* menu = h.find<CapConfigControlV3>("capConfigControl");
    EXPECT_STREQ(menu->getCurrentStateString(), "ConfigUnlockedS");
    EXPECT_TRUE(menu->keyPadIdleTimerRunning());
    h.advance(RTTimespec(180, 0));
    // Counts in the raw trace on the port that seen() tags D. Exactly one request is expected once
    // the 180 s are over.
    EXPECT_EQ(h.trace().count({"capHardwareInterface.portDisplayUpdate[2]", "sigInitScreensaver"}), 1);
}

// Follows the timer through a lock and an unlock. While locked, neither a key nor the screensaver
// setting may start it, though either could look like a reason to; the unlock after the
// transport's return to state 1 does.
TEST(MenuController, TheIdleTimerStaysOffWhileLockedOrWhileTheTransportRuns)
{
    Menu m;
    m.h.onMain([&] { m.proxy->portStatusUpdate.send("sigScreenSaverEnable", true); });
    EXPECT_TRUE(m.menu->keyPadIdleTimerRunning());
    // The transport control locks when the transport leaves its stopped state, after relaying the state.
    m.h.onMain([&] {
        m.transport->portTransportStatusRelay.send("sigUpdateTransportButtons", eTransportState_t(2));
        m.transport->portConfigControl.send("sigLockConfig");
    });
    EXPECT_FALSE(m.menu->keyPadIdleTimerRunning());
    // The key goes to a locked controller, so it must not start the timer again.
    m.h.onMain([&] { m.hardware->pressMenuKey("sigAdjustIncButton"); });
    EXPECT_FALSE(m.menu->keyPadIdleTimerRunning());
    // The setting arrives again while the lock holds, and the timer must still stay off.
    m.h.onMain([&] { m.proxy->portStatusUpdate.send("sigScreenSaverEnable", true); });
    EXPECT_FALSE(m.menu->keyPadIdleTimerRunning());
    m.h.onMain([&] {
        m.transport->portTransportStatusRelay.send("sigUpdateTransportButtons", eTransportState_t(1));
        m.transport->portConfigControl.send("sigUnlockConfig");
    });
    EXPECT_TRUE(m.menu->keyPadIdleTimerRunning());
}

// Reads the trace entries directly because the lines from seen() leave out the priority.
TEST(MenuController, MediaLoadingCompleteUnlocksTheTransportAtHighPriority)
{
    Menu m;
    m.h.onMain([&] { m.proxy->portStatusUpdate.send("sigMediaLoading"); });
    m.h.onMain([&] { m.proxy->portStatusUpdate.send("sigMediaLoadingComplete"); });
    // The count makes sure that the loop has checked something: with no unlock in the trace the
    // priority check would never run and the test would pass for nothing. It also rules out a
    // second unlock.
    int unlocks = 0;
    for (const TraceEntry& e : m.h.trace().entries())
        if (e.signal == "sigUnlockTransport") {
            ++unlocks;
            EXPECT_EQ(e.priority, RTPriority::High);
        }
    EXPECT_EQ(unlocks, 1);
}

// With the real transport control: an alarm raised just before the transport's report (a take stopped by
// its medium's end), each handled in turn. The transport page the report redraws comes before the alarm's
// warning, not over it, and the page comes back only when the display ends.
TEST(MenuController, AnAlarmRaisedAheadOfAReportKeepsTheScreenForItsTime)
{
    using Tree
        = CapTavinUIContainerOf<CapUIControlOf<CapConfigControlV3, CapTransportControl, ScriptedGraticule>,
            FakeConfigProxy, RecordingHardwareInterface>;
    Harness h;
    SetParamEditorStandIn(&HarnessParamEditor::rtClass);
    h.start<Tree>();
    SetParamEditorStandIn(nullptr);
    auto* proxy = h.find<FakeConfigProxy>("capConfigMessageQueueProxyR1");
    ASSERT_TRUE(proxy);
    // A take must be running first, so that the later stop is a real change of state for the
    // transport control to report.
    h.onMain([&] { proxy->transportModeChange(eTransportState_Record); });
    h.trace().clear();
    // The screen's requests in order: the transport control's page and the controller's warning.
    const auto screen = [&] {
        // Reduces the hardware's trace to the two things that compete for the screen. A transport
        // page becomes "page"; a warning is cut to start at its signal name, so the port in front
        // of it plays no part in the comparison.
        Lines out;
        for (const std::string& line : h.trace().at("capHardwareInterface")) {
            if (line.find("sigInitDisplay({_param=TransportState") != std::string::npos)
                out.push_back("page");
            else if (line.find("sigDisplayWarningMessage") != std::string::npos)
                out.push_back(line.substr(line.find("sigDisplayWarningMessage")));
        }
        // Each call starts afresh, so the result covers only what came after the previous call.
        h.trace().clear();
        return out;
    };
    // Tries both orders of alarm and report. The result must be the same: the warning is drawn
    // last and stays for its full time.
    for (const bool seenRaisedFirst : {true, false}) {
        SCOPED_TRACE(seenRaisedFirst ? "raised, then the stop" : "the stop, then raised");
        // Both messages are sent in one call, so the second is already on its way when the first
        // is handled.
        h.onMain([&] {
            const auto raise = [&] {
                proxy->portStatusUpdate.send("sigSystemAlarm",
                    AlarmVector {CAlarmStatus(eParamID_AlarmRecordInhibited, 1, "No Media")});
            };
            if (seenRaisedFirst)
                raise();
            proxy->transportModeChange(eTransportState_Stopped);
            if (!seenRaisedFirst)
                raise();
        });
        const Lines shown = screen();
        // Stops the test here if nothing was drawn, because back() on an empty list is undefined.
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), "sigDisplayWarningMessage(No Media)") << testing::PrintToString(shown);
        // At 2.9 s of the 3 s nothing may have been drawn, neither a page over the warning nor an
        // early return to it. The next 0.1 s completes the time.
        h.advance(RTTimespec(2, 900000000));
        EXPECT_EQ(screen(), Lines {});
        h.advance(RTTimespec(0, 100000000));
        const Lines after = screen();
        // Needed beside the next check, which an empty list would also pass with 0 equal to 0.
        EXPECT_FALSE(after.empty());
        // Every entry must be a page, however many there are. The size is cast because std::count
        // returns a signed number.
        EXPECT_EQ(std::count(after.begin(), after.end(), "page"), std::ptrdiff_t(after.size()))
            << testing::PrintToString(after);
        // Starts a take again for the second round, and the call after it drops the lines this
        // causes.
        h.onMain([&] { proxy->transportModeChange(eTransportState_Record); });
        screen();
    }
}

// A key queued behind the alarm ends its display before the warning is drawn: nothing is drawn after the
// end, and the next alarm is drawn as usual.
TEST(MenuController, AWarningNotYetDrawnWhenItsDisplayEndsIsNotDrawn)
{
    Menu m;
    // Alarm and key go into one call, so the key is waiting before the controller has handled the
    // alarm. As separate steps the warning would be drawn first.
    m.h.onMain([&] {
        m.proxy->portStatusUpdate.send("sigSystemAlarm", threeAlarms());
        m.hardware->pressMenuKey("sigAdjustIncButton");
    });
    const Lines seen = m.seen();
    const auto end = std::find(seen.begin(), seen.end(), "T sigAlarmComplete()");
    // The search result is the start of the range counted next, so the test must not go on without
    // it.
    ASSERT_NE(end, seen.end()) << testing::PrintToString(seen);
    // Only what follows the end of the display is checked; the lines before it are left open.
    EXPECT_EQ(
        std::count_if(end, seen.end(), [](const std::string& line) { return line.starts_with("D "); }), 0)
        << testing::PrintToString(seen);
    // Outlasts the 9 s that the three alarms would have needed, so a late timer or a warning held
    // back would be seen.
    m.h.advance(RTTimespec(10, 0));
    EXPECT_TRUE(m.seen().empty());
    // Shows that the dropped warning leaves nothing behind that would keep the next alarm from
    // being drawn.
    m.h.onMain([&] { m.proxy->portStatusUpdate.send("sigMediaAlarm", std::string("M")); });
    EXPECT_EQ(m.seen(),
        (Lines {"T sigAlarmInProgress()", "L sigFlashButtonsOn()", "D sigDisplayWarningMessage(M)"}));
}

} // namespace
