// The transport control in the program's tree, with the menu controller's stand-in, the fake proxy and the
// recording display and key end, on the virtual clock: reported states, keys and commands, the acknowledge
// time-out, held keys, key repeat, locks and menu modes, clip, slot and delete selection.
#include "captavinuicontainer.h"
#include "captransportcontrol.h"
#include "fakeconfigproxy.h"
#include "liveservice.h"
#include "mediaagent.h"
#include "panelharness.h"
#include "scriptedparts.h"
#include "stubmenucontrol.h"

#include "capsule/rtdiagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace panelharness;
using Lines = std::vector<std::string>;
using Tree = CapTavinUIContainerOf<
    CapUIControlOf<panelharness::StubMenuControl, CapTransportControl, ScriptedGraticule>, FakeConfigProxy,
    RecordingHardwareInterface>;

RTTimespec ms(int milliseconds)
{
    // Widened to 64 bits before the multiplication: the 3000 ms used below are 3,000,000,000 ns,
    // more than a 32-bit int can hold.
    return RTTimespec::fromNanoseconds(int64_t(milliseconds) * 1000000);
}

std::string refreshLine(int state)
{
    // The tests compare whole lines, so this has to match the trace's text character by character.
    // A change in how the signal prints its data belongs here too.
    return "portDisplayUpdate[0] sigInitDisplay({_param=TransportState, _value=" + std::to_string(state)
        + ", _blink=false})";
}

// The cast matters for the Negative row: its -1 becomes 4294967295 here, while refreshLine()
// prints the same state as -1.
std::string lampLine(int state)
{
    // Transport states are printed unsigned.
    return "portTransportKeyPressEvent[0] sigUpdateTransportButtons("
        + std::to_string(static_cast<uint32_t>(state)) + ")";
}

std::string messageLine(int message)
{
    return "portDisplayUpdate[0] sigInitUserStringMessage(" + std::to_string(message) + ")";
}

// Runs the transport control inside the whole tree. Each test starts in the stopped state with an
// empty trace, so what it finds there is its own doing. Keys enter at the display end, reports at
// the proxy and notices at the menu stub.
class TransportTest : public testing::Test
{
protected:
    void SetUp() override { startTree(); }

    void startTree()
    {
        h.start<Tree>();
        proxy = h.find<FakeConfigProxy>("capConfigMessageQueueProxyR1");
        tc = h.find<CapTransportControl>("capTransportControl");
        menu = h.find<panelharness::StubMenuControl>("capConfigControl");
        hw = h.find<RecordingHardwareInterface>("capHardwareInterface");
        // A fatal failure during set-up keeps the test body from running, so the tests can use the
        // four pointers without checking them.
        ASSERT_TRUE(proxy && tc && menu && hw);
        // Lets the start-up finish before the first report. A report that comes earlier is a case
        // of its own, tested in TransportStartUp.
        h.runUntilIdle();
        report(eTransportState_Stopped);
        clear();
    }

    void clear()
    {
        h.trace().clear();
        if (proxy->table())
            proxy->table()->clearWrites();
        // Taken last, after the table's writes have been dropped, so the mark fits the list as it
        // now stands. writesOf() and textWritesOf() begin reading here.
        _writesSeen = proxy->writes().size();
    }
    void key(const char* signal)
    {
        h.onMain([&] { hw->pressTransportKey(signal); });
    }
    void report(int state)
    {
        // The cast lets a test report numbers without a named state, such as 255 and -1.
        h.onMain([&] { proxy->transportModeChange(static_cast<eTransportState_t>(state)); });
    }
    void notice(const char* signal)
    {
        // Sends the bare signal from the menu's port without going through the stub's own mode
        // functions. A test can so send locks and ends of alarms in whatever order it needs.
        h.onMain([&] { menu->portConfigControl.send(signal); });
    }
    void advance(int milliseconds) { h.advance(ms(milliseconds)); }

    // The transport commands written since the last clear().
    std::vector<int> commands() const { return writesOf(eParamID_TransportCommand); }
    std::vector<int> writesOf(eParam_t id) const
    {
        std::vector<int> values;
        const auto all = proxy->writes();
        // Starts at the mark set by clear(). Text writes are passed over here and collected by
        // textWritesOf().
        for (std::size_t i = _writesSeen; i < all.size(); ++i)
            if (all[i].id == id && !all[i].text)
                values.push_back(all[i].value);
        return values;
    }
    std::vector<std::string> textWritesOf(eParam_t id) const
    {
        std::vector<std::string> values;
        const auto all = proxy->writes();
        for (std::size_t i = _writesSeen; i < all.size(); ++i)
            if (all[i].id == id && all[i].text)
                values.push_back(all[i].string);
        return values;
    }
    // What the display and key end received from the transport control, in order.
    Lines shown() const
    {
        Lines out;
        // Keeps the first display port and the key port. Lines the same actor received on other
        // ports would upset comparisons of the whole list.
        for (const std::string& line : h.trace().at("capHardwareInterface"))
            if (line.rfind("portDisplayUpdate[0]", 0) == 0
                || line.rfind("portTransportKeyPressEvent", 0) == 0)
                out.push_back(line);
        return out;
    }
    int count(const std::string& line) const
    {
        const Lines all = h.trace().at("capHardwareInterface");
        // Counts lines that are equal as a whole, so a refresh for another state does not count.
        return int(std::count(all.begin(), all.end(), line));
    }
    // What the menu controller received from the transport control.
    Lines toMenu() const
    {
        Lines out;
        // Keeps the two ports on which the menu hears from the transport control, in the order of
        // arrival.
        for (const std::string& line : h.trace().at("capConfigControl"))
            if (line.rfind("portConfigControl", 0) == 0 || line.rfind("portTransportStatusRelay", 0) == 0)
                out.push_back(line);
        return out;
    }
    std::string state() const { return tc->getCurrentStateString(); }

    // Mutable so that const helpers such as shown() and toMenu() can get at the trace through it.
    mutable Harness h;
    FakeConfigProxy* proxy = nullptr;
    CapTransportControl* tc = nullptr;
    panelharness::StubMenuControl* menu = nullptr;
    RecordingHardwareInterface* hw = nullptr;
    std::size_t _writesSeen = 0;
};

// ---- reported states

struct ReportRow
{
    const char* name;
    int state;
    // The state in which the machine comes to rest. The warning texts name states such as
    // TransportFailingS that are only passed through on the way to TransportStoppedS.
    const char* restsIn;
    // False for Shutdown alone: it sets the lamps but leaves the screen as it was.
    bool refreshed;
    const char* warning; // "" for none
};

class TransportReports : public TransportTest, public testing::WithParamInterface<ReportRow>
{
};

TEST_P(TransportReports, EachReportedStateLandsInItsStateWithScreenLampsAndRelay)
{
    const ReportRow& row = GetParam();
    // The fixture has already reported stopped. Going to play first makes the rows that end in
    // TransportStoppedS come from a different state.
    report(eTransportState_Play);
    clear();
    // Opened after the play report, so the warnings counted below belong to the row's report.
    RTDiagnostics::Capture diagnostics;
    report(row.state);
    EXPECT_EQ(state(), row.restsIn);
    // The number is kept as it was reported, even when the state is unknown and the machine rests
    // in TransportStoppedS.
    EXPECT_EQ(tc->latestTransportState(), row.state);
    // The order is part of the check: the lamps change before the screen is refreshed.
    Lines expected {lampLine(row.state)};
    if (row.refreshed)
        expected.push_back(refreshLine(row.state));
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(h.trace().count({"capConfigControl.portTransportStatusRelay", "sigUpdateTransportButtons"}), 1);
    if (*row.warning)
        EXPECT_EQ(diagnostics.count(row.warning), 1) << diagnostics.text();
    else
        EXPECT_EQ(diagnostics.count("[UI] Warning"), 0) << diagnostics.text();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(States, TransportReports, testing::Values(
    ReportRow{"Idle",          0,  "TransportStoppedS", true,  ""},
    ReportRow{"Stopped",       1,  "TransportStoppedS", true,  ""},
    ReportRow{"Record",        2,  "recordModeS",       true,  ""},
    ReportRow{"Play",          3,  "PlayModeS",         true,  ""},
    ReportRow{"FastForward4",  4,  "FFModeS",           true,  ""},
    ReportRow{"FastForward7",  7,  "FFModeS",           true,  ""},
    ReportRow{"PlaySlow",      8,  "PlayModeS",         true,  ""},
    ReportRow{"Reverse9",      9,  "rewindModeS",       true,  ""},
    ReportRow{"Reverse13",     13, "rewindModeS",       true,  ""},
    ReportRow{"Step",          14, "PlayModeS",         true,  ""},
    ReportRow{"Paused",        15, "TransportPausedS",  true,  ""},
    ReportRow{"FailingIdle",   16, "TransportStoppedS", true,  "TransportFailingS::sigTransportModeChange:eTSFailingInIdle"},
    ReportRow{"FailingPause",  19, "TransportStoppedS", true,  "TransportFailingS::sigTransportModeChange:eTSFailingInPauseWhilePaying"},
    ReportRow{"Shutdown",      20, "TransportStoppedS", false, ""},
    ReportRow{"Unknown21",     21, "TransportStoppedS", true,  "UnknownTransportModeS::sigTransportModeChange:Unknown transport state change 21"},
    ReportRow{"Unknown255",    255, "TransportStoppedS", true, "Unknown transport state change 255"},
    ReportRow{"Negative",      -1, "TransportStoppedS", true,  "Unknown transport state change -1"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(TransportStartUp, AReportBeforeTheDisplayBindsEndsTheStartUp)
{
    // Builds the tree without the fixture, whose set-up would already have let the start-up finish
    // and reported a state.
    Harness h;
    h.start<Tree>();
    auto* proxy = h.find<FakeConfigProxy>("capConfigMessageQueueProxyR1");
    auto* tc = h.find<CapTransportControl>("capTransportControl");
    ASSERT_TRUE(proxy && tc);
    h.onMain([&] { proxy->transportModeChange(eTransportState_Record); });
    EXPECT_STREQ(tc->getCurrentStateString(), "recordModeS");
}

// ---- commands and the acknowledge time-out

struct AckRow
{
    const char* name;
    const char* press;
    const char* release;
    // Two cases hang on this: a key released before the time-out at 750 ms, and one held past it,
    // where nothing is restored until the release.
    int holdMs; // when the key is let go
    int command;
    int restoredAtMs; // when lamps, screen and state return to stopped
};

class TransportAck : public TransportTest, public testing::WithParamInterface<AckRow>
{
};

TEST_P(TransportAck, AnUnacknowledgedCommandRestoresTheLastReportButIsNotWithdrawn)
{
    const AckRow& row = GetParam();
    key(row.press);
    // The command is written on the press, not on the release.
    EXPECT_EQ(commands(), std::vector<int> {row.command});
    EXPECT_NE(state(), "TransportStoppedS");
    int now = 0;
    // Takes a time counted from the press and advances by the difference. PlayReleasedEarly thus
    // goes to 100, 749 and 750 ms.
    auto until = [&](int t) {
        advance(t - now);
        now = t;
    };
    if (row.holdMs < row.restoredAtMs) {
        until(row.holdMs);
        key(row.release);
    }
    // Stops one millisecond short, so a restoration that comes too early is caught as well as one
    // that comes late.
    until(row.restoredAtMs - 1);
    EXPECT_NE(state(), "TransportStoppedS");
    // With the key still down past the time-out the state has not been restored yet.
    // RecordHeldLonger is checked at 1499 ms, and the release at 1500 ms brings the stopped state
    // back.
    if (row.holdMs >= row.restoredAtMs) {
        until(row.holdMs);
        key(row.release);
    } else {
        until(row.restoredAtMs);
    }
    EXPECT_EQ(state(), "TransportStoppedS");
    EXPECT_EQ(shown().back(), refreshLine(eTransportState_Stopped));
    // Restoring the lamps twice, once for the time-out and once for the release, would fail here.
    EXPECT_EQ(count(lampLine(eTransportState_Stopped)), 1);
    EXPECT_EQ(commands(), std::vector<int> {row.command}) << "nothing withdrawn";
    // A late report still moves the machine.
    report(row.command == 3 ? eTransportState_Record : eTransportState_Play);
    // The report differs from the stopped state just restored: record for the record command, play
    // for the others. The time-out must not make the machine deaf to it.
    EXPECT_NE(state(), "TransportStoppedS");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Commands, TransportAck, testing::Values(
    AckRow{"PlayReleasedEarly",    "sigPlayButton",        "sigPlayButtonRelease",        100,  1, 750},
    AckRow{"RewindReleasedEarly",  "sigRewindButton",      "sigRewindButtonRelease",      300,  6, 750},
    AckRow{"RecordHeldLonger",     "sigRecordButton",      "sigRecordButtonRelease",      1500, 3, 1500},
    AckRow{"FastForwardHeldLonger","sigFastForwardButton", "sigFastForwardButtonRelease", 900,  5, 900}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TransportTest, RecordWithCameraDataShowsTheNoticeAndStillRecords)
{
    proxy->table()->setValue(eParamID_CameraData, 1);
    key("sigRecordButton");
    // The notice does not stand in the way of the command, which is written on the same press.
    EXPECT_EQ(commands(), std::vector<int> {3});
    EXPECT_EQ(count(messageLine(CapTransportControl::kMessageCameraData)), 1);
    // From play there is no camera-data check.
    key("sigRecordButtonRelease");
    // The camera data value is still set; the state the key is pressed in is the only thing that
    // changes.
    report(eTransportState_Play);
    clear();
    key("sigRecordButton");
    EXPECT_EQ(commands(), std::vector<int> {3});
    EXPECT_EQ(count(messageLine(CapTransportControl::kMessageCameraData)), 0);
}

TEST_F(TransportTest, AHeldKeyHoldsBackReportsAndKeepsItsLampsUntilReleased)
{
    key("sigPlayButton");
    report(eTransportState_Play);
    EXPECT_EQ(count(refreshLine(eTransportState_Play)), 0) << "the report waits for the release";
    key("sigRewindButton");
    EXPECT_EQ(commands(), std::vector<int> {1}) << "rewind is not carried out while play is held";
    // The refused key must not touch the lamps, so the last line shown is still the one for play.
    EXPECT_EQ(shown().back(), lampLine(eTransportState_Play));
    // Well past the 750 ms after which an unacknowledged command would be given up.
    advance(2000); // no time-out: the report cancelled it
    key("sigPlayButtonRelease");
    EXPECT_EQ(state(), "PlayModeS");
    // The held-back report is handled once on the release, and the screen is drawn then.
    EXPECT_EQ(count(refreshLine(eTransportState_Play)), 1);
    key("sigRewindButton");
    EXPECT_EQ(commands(), (std::vector<int> {1, 6}));
    // Pressing fast forward again writes the same command again: the recorder keeps its own speed steps.
    key("sigRewindButtonRelease");
    key("sigFastForwardButton");
    key("sigFastForwardButtonRelease");
    key("sigFastForwardButton");
    // Releasing the key between the presses matters: a second press counts as a new command, while
    // other keys are refused as long as one is held.
    EXPECT_EQ(commands(), (std::vector<int> {1, 6, 5, 5}));
}

struct RepeatRow
{
    const char* name;
    const char* press;
    const char* release;
    int command;
    // Counted from the press, with the first command at 0. The first repeat comes after 1000 ms,
    // then the step keys repeat every 100 ms and the clip keys every 500 ms.
    std::vector<int> atMs; // when each command is written
    const char* endsIn;
};

class TransportRepeat : public TransportTest, public testing::WithParamInterface<RepeatRow>
{
};

TEST_P(TransportRepeat, AHeldKeyRepeatsItsCommandAndDefersReports)
{
    const RepeatRow& row = GetParam();
    report(eTransportState_Paused);
    clear();
    key(row.press);
    int now = 0;
    std::vector<int> at;
    std::size_t seen = 0;
    // Runs 50 ms past the last expected command in steps of 10 ms, so a repeat up to that point
    // that is not in the row is noticed too. StepForward, for example, runs to 1350 ms.
    for (int t = 0; t <= row.atMs.back() + 50; t += 10) {
        advance(t - now);
        now = t;
        // Writes down the current time once for each command that is new since the last step. The
        // command of the press itself is found at 0.
        for (; seen < commands().size(); ++seen)
            at.push_back(t);
        // Falls before the first repeat at 1000 ms, so the row also shows that a report does not
        // stop the repeating.
        if (t == 500)
            report(eTransportState_Play);
    }
    EXPECT_EQ(at, row.atMs);
    EXPECT_EQ(commands(), std::vector<int>(row.atMs.size(), row.command));
    EXPECT_EQ(count(refreshLine(eTransportState_Paused)), 1) << "the report refreshes the previous state";
    // While the key is down the machine still holds the old report, paused; the new one waits for
    // the release.
    EXPECT_EQ(tc->latestTransportState(), eTransportState_Paused);
    key(row.release);
    EXPECT_EQ(tc->latestTransportState(), eTransportState_Play) << "handled after the release";
    EXPECT_EQ(state(), row.endsIn);
    const std::size_t written = commands().size();
    // Six times the longer repeat interval of 500 ms, enough for a timer left running to show
    // itself.
    advance(3000);
    EXPECT_EQ(commands().size(), written) << "the repeat ends with the release";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, TransportRepeat, testing::Values(
    RepeatRow{"StepForward", "sigAdjustIncButton",  "sigAdjustIncButtonRelease",  7,  {0, 1000, 1100, 1200, 1300}, "PlayModeS"},
    RepeatRow{"StepReverse", "sigAdjustDecButton",  "sigAdjustDecButtonRelease",  8,  {0, 1000, 1100, 1200}, "PlayModeS"},
    RepeatRow{"NextClip",    "sigSelectNextButton", "sigSelectNextButtonRelease", 9,  {0, 1000, 1500, 2000}, "PlayModeS"},
    RepeatRow{"PreviousClip","sigSelectPreviousButton", "sigSelectPreviousButtonRelease", 10, {0, 1000, 1500}, "PlayModeS"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TransportTest, StopPausesAnActiveTransportAndRecordingNeedsStopTwice)
{
    // Stop while stopped writes 4 again; the menu sees the stopped state left and entered again.
    key("sigStopButton");
    EXPECT_EQ(commands(), std::vector<int> {4});
    EXPECT_EQ(state(), "TransportStoppedS");
    EXPECT_EQ(
        toMenu(), (Lines {"portConfigControl[0] sigLockConfig()", "portConfigControl[0] sigUnlockConfig()"}));
    // Stop depends on the state it is pressed in: from play it leads to pause, from stopped it
    // leads back to stopped, with the same command 4 each time.
    report(eTransportState_Play);
    clear();
    key("sigStopButton");
    EXPECT_EQ(commands(), std::vector<int> {4});
    EXPECT_EQ(state(), "TransportPausedS");

    report(eTransportState_Record);
    clear();
    key("sigPlayButton"); // refused while recording
    // The refused key answers with a message and writes no command, as the empty list below
    // confirms.
    EXPECT_EQ(count(messageLine(CapTransportControl::kMessagePressStop)), 1);
    key("sigFastForwardButton"); // brings the transport screen back at once
    EXPECT_EQ(count(refreshLine(eTransportState_Record)), 1);
    EXPECT_TRUE(commands().empty());
    key("sigStopButton");
    EXPECT_EQ(state(), "S1");
    // Longer than the 750 ms time-out, so a timer started by the first stop would have run out by
    // now.
    advance(1000);
    EXPECT_EQ(state(), "S1") << "the first stop runs no acknowledge timer";
    key("sigStopButton");
    key("sigPlayButton");
    // Play after the second stop adds no 1 to the list, and the lamps stay on stopped.
    EXPECT_EQ(commands(), (std::vector<int> {4, 4}));
    EXPECT_EQ(shown().back(), lampLine(eTransportState_Stopped));
    advance(750);
    // No report has confirmed the stop, so the last one, record, is what the machine returns to.
    EXPECT_EQ(state(), "recordModeS") << "the second stop's time-out returns to the last report";
}

// ---- locks and the menu controller's modes

TEST_F(TransportTest, PlayInTheConfigurationMenuAbortsItAndIsCarriedOutAfterwards)
{
    h.onMain([&] { menu->enterMode(panelharness::StubMenuControl::Mode::Config); });
    EXPECT_EQ(state(), "WaitForConfigCompleteS");
    // A stopped report does not disturb the menu, unlike other states: the record report below
    // ends it.
    report(eTransportState_Stopped); // consumed
    EXPECT_EQ(state(), "WaitForConfigCompleteS");
    clear();
    key("sigPlayButton");
    EXPECT_EQ(menu->mode(), panelharness::StubMenuControl::Mode::None);
    // One key press goes through three steps: the menu is told to abort, its end brings back the
    // stopped state, which unlocks the configuration, and the play key then leaves that state and
    // locks it again.
    EXPECT_EQ(toMenu(),
        (Lines {"portConfigControl[0] sigAbortConfig()", "portConfigControl[0] sigUnlockConfig()",
            "portConfigControl[0] sigLockConfig()"}));
    EXPECT_EQ(commands(), std::vector<int> {1});
    EXPECT_EQ(state(), "PlayButtonHeldS");
    // Compares places in the trace: the transport screen for state 1, stopped, has to be drawn
    // before the menu hears that it is unlocked.
    EXPECT_LT(h.trace().indexOf({"capHardwareInterface", refreshLine(1)}),
        h.trace().indexOf({"capConfigControl", "sigUnlockConfig"}));

    // A report other than stopped aborts the menu and is handled after it ends.
    key("sigPlayButtonRelease");
    // Puts the machine back in the stopped state, so that the media menu is entered from there.
    report(eTransportState_Stopped);
    h.onMain([&] { menu->enterMode(panelharness::StubMenuControl::Mode::Media); });
    report(eTransportState_Record);
    EXPECT_EQ(menu->mode(), panelharness::StubMenuControl::Mode::None);
    // The report survives the abort: it is handled once the menu has ended and decides the state.
    EXPECT_EQ(state(), "recordModeS");
}

TEST_F(TransportTest, TheStatusBrowserOverPlayReturnsToPlayAndAReportAbortsIt)
{
    report(eTransportState_Play);
    h.onMain([&] { menu->enterMode(panelharness::StubMenuControl::Mode::Status); });
    EXPECT_EQ(state(), "WaitForStatusCompleteS");
    h.onMain([&] { menu->endMode(); });
    // The menu ended by itself, and the machine finds its way back to play without a new report.
    EXPECT_EQ(state(), "PlayModeS");
    h.onMain([&] { menu->enterMode(panelharness::StubMenuControl::Mode::Status); });
    // Here the report ends the browser, and the machine goes to the reported state instead of the
    // one it came from.
    report(eTransportState_Paused);
    EXPECT_EQ(menu->mode(), panelharness::StubMenuControl::Mode::None);
    EXPECT_EQ(state(), "TransportPausedS");
}

TEST_F(TransportTest, AnAlarmTakesTheKeysAndThePanelReturnsWhereItWas)
{
    report(eTransportState_Play);
    h.onMain([&] { menu->showAlarm(); });
    EXPECT_EQ(state(), "WaitForAlarmCompleteS");
    clear();
    key("sigPlayButton"); // only aborts the alarm (the stand-in ends it at once)
    EXPECT_EQ(h.trace().count({"capConfigControl", "sigAbortAlarm"}), 1);
    // The key is used up by the abort: playback was running and no new command is written.
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(state(), "PlayModeS");

    // During a transport lock: the alarm ends the lock, and its end needs no unlock.
    notice("sigLockTransport");
    EXPECT_EQ(state(), "BlockTransportChangesS");
    key("sigRecordButton");
    // The transport lock refuses the key without writing anything.
    EXPECT_TRUE(commands().empty());
    h.onMain([&] { menu->showAlarm(); });
    EXPECT_EQ(state(), "WaitForAlarmCompleteS");
    // Held back until the alarm ends. The release that follows belongs to no press and must change
    // nothing.
    report(eTransportState_Stopped);
    key("sigStopButtonRelease");
    notice("sigAlarmComplete");
    // No unlock has been sent since the lock, so a lock that outlived the alarm would show here as
    // BlockTransportChangesS.
    EXPECT_EQ(state(), "TransportStoppedS") << "the deferred report, handled after the alarm";
}

// The menu controller shows an alarm held back during another's display as soon as that display ends: the
// end's notice and the next display's are queued one behind the other. A report held back meanwhile (a
// take's automatic stop) draws nothing between them; the next alarm keeps the screen until its own end.
TEST_F(TransportTest, AnAlarmShownRightAfterAnotherKeepsTheScreenUntilItsOwnEnd)
{
    report(eTransportState_Record);
    h.onMain([&] { menu->showAlarm(); });
    ASSERT_EQ(state(), "WaitForAlarmCompleteS");
    report(eTransportState_Stopped);
    clear();
    // The three signals go out in one call and are queued before the transport control runs. Sent
    // one by one, the first end would be handled alone and would draw the transport screen.
    h.onMain([&] {
        menu->portConfigControl.send("sigAlarmComplete");
        menu->portConfigControl.send("sigRefreshTransportDisplay");
        menu->portConfigControl.send("sigAlarmInProgress");
    });
    EXPECT_EQ(state(), "WaitForAlarmCompleteS");
    // Adds up both states, because neither the held-back report nor the one before it may be drawn
    // between the two alarms.
    EXPECT_EQ(count(refreshLine(eTransportState_Stopped)) + count(refreshLine(eTransportState_Record)), 0)
        << testing::PrintToString(shown());
    notice("sigAlarmComplete");
    EXPECT_EQ(state(), "TransportStoppedS");
    EXPECT_GE(count(refreshLine(eTransportState_Stopped)), 1) << testing::PrintToString(shown());
    // Alone, an end brings the transport screen back as before.
    h.onMain([&] { menu->showAlarm(); });
    // The trace is emptied while the alarm is on screen, so the first line below is what its end
    // brings.
    clear();
    notice("sigAlarmComplete");
    EXPECT_EQ(state(), "TransportStoppedS");
    EXPECT_EQ(shown().front(), lampLine(eTransportState_Stopped));
}

TEST_F(TransportTest, TheScreenSaverSwallowsKeysAndRelaysReportsUntilItEnds)
{
    h.onMain([&] { menu->startScreensaver(); });
    EXPECT_EQ(state(), "WaitForScreensaverCompleteS");
    clear();
    key("sigPlayButton");
    // The key ends neither the screen saver nor the silence on the command parameter; it is simply
    // used up.
    EXPECT_TRUE(commands().empty());
    report(eTransportState_Play);
    // The key and the report together give the menu just this one line, on the relay port. The
    // machine itself takes up the report after the screen saver has ended.
    EXPECT_EQ(toMenu(), Lines {"portTransportStatusRelay[0] sigUpdateTransportButtons(1)"});
    EXPECT_EQ(state(), "WaitForScreensaverCompleteS");
    notice("sigScreensaverComplete");
    EXPECT_EQ(state(), "PlayModeS");
}

TEST_F(TransportTest, ALockDuringClipSelectionWaitsForTheRelease)
{
    key("sigSelectNextButton");
    notice("sigLockTransport");
    // The lock arrives while the key is down and does not change the state yet. It must not be
    // lost, as the state after the release shows.
    EXPECT_EQ(state(), "WaitForNextReleaseT");
    key("sigSelectNextButtonRelease");
    EXPECT_EQ(state(), "BlockTransportChangesS");
    notice("sigUnlockTransport");
    EXPECT_EQ(state(), "TransportStoppedS");
}

// ---- slot and delete selection

struct DeleteRow
{
    const char* name;
    uint32_t slot;
    // Both an empty name and "N/A" count as no clip. With slot 0 the name does not matter: the
    // storage message comes first.
    const char* clipName;
    int message;
};

class TransportDelete : public TransportTest, public testing::WithParamInterface<DeleteRow>
{
};

TEST_P(TransportDelete, DeleteShowsNoStorageNoClipOrTheConfirmation)
{
    const DeleteRow& row = GetParam();
    proxy->table()->setValue(eParamID_SelectedSlot, row.slot);
    proxy->table()->setText(eParamID_ClipName, row.clipName);
    key("sigDeleteClipButton");
    // The message appears on the press, before the key is let go.
    EXPECT_EQ(count(messageLine(row.message)), 1);
    key("sigDeleteClipButtonRelease");
    if (row.message == CapTransportControl::kMessageDeleteConfirm) {
        EXPECT_EQ(state(), "WaitForDeleteConfirmS");
        // In the confirmation this key means no: it leads back to stopped, and neither a play
        // command nor a deletion is written.
        key("sigPlayButton"); // returns without starting playback
        EXPECT_TRUE(commands().empty());
    } else {
        EXPECT_EQ(state(), "S1") << "the release does not end the message";
        // The message stands for 1250 ms: it is still there after 1249 and gone with the one that
        // follows.
        advance(1249);
        EXPECT_EQ(state(), "S1");
        advance(1);
    }
    EXPECT_EQ(state(), "TransportStoppedS");
    // Holds for each row: without a yes to the question nothing may be written to the parameter
    // that deletes.
    EXPECT_TRUE(textWritesOf(eParamID_ClipToDelete).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, TransportDelete, testing::Values(
    DeleteRow{"NoMedium",       0, "clip",  CapTransportControl::kMessageNoStorage},
    DeleteRow{"NoClip",         1, "N/A",   CapTransportControl::kMessageNoClip},
    DeleteRow{"EmptyName",      2, "",      CapTransportControl::kMessageNoClip},
    DeleteRow{"Confirmation",   1, "clip",  CapTransportControl::kMessageDeleteConfirm}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TransportTest, AClipNameWithALineBreakIsDeletedAsItIsAndPrintedOnOneLine)
{
    proxy->table()->setValue(eParamID_SelectedSlot, eMediaSlot_S1);
    // Holds a real line break. The deletion needs the name exactly as it is, while the log needs
    // it on one line.
    proxy->table()->setText(eParamID_ClipName, "a\nforged");
    testing::internal::CaptureStdout();
    key("sigDeleteClipButton");
    key("sigDeleteClipButtonRelease");
    // The key that confirms the deletion.
    key("sigAdjustIncButton");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(textWritesOf(eParamID_ClipToDelete), std::vector<std::string> {"a\nforged"});
    // The line break is printed as the four characters \x0A; the doubled backslash is C++ spelling
    // for a single one.
    EXPECT_NE(out.find("currentClipName is a\\x0Aforged, "), std::string::npos) << out;
    EXPECT_NE(out.find("DeleteClip Set( eParamID_ClipToDelete, a\\x0Aforged\n"), std::string::npos) << out;
    // Printed unchanged, the second half of the name would begin a line and look like a log entry
    // of its own.
    EXPECT_EQ(out.find("\nforged"), std::string::npos) << out;
}

TEST_F(TransportTest, AnyKeyEndsTheNoStorageMessageAndPutsTheLampsBack)
{
    report(eTransportState_Paused);
    proxy->table()->setValue(eParamID_SelectedSlot, 0);
    key("sigDeleteClipButton");
    key("sigDeleteClipButtonRelease");
    clear();
    key("sigRecordButton");
    // Lamps first, then the screen, both for the state before the delete key and not for the key
    // just pressed.
    EXPECT_EQ(shown(), (Lines {lampLine(eTransportState_Paused), refreshLine(eTransportState_Paused)}));
    EXPECT_EQ(state(), "TransportPausedS") << "back to pause, as before the delete key";
    // The record key is spent on ending the message and does not start a recording.
    EXPECT_TRUE(commands().empty());
}

TEST_F(TransportTest, SlotSelectIgnoresAnAlarmWhileHeldAndLandsStopped)
{
    report(eTransportState_Paused);
    clear();
    key("sigSlotSelectButton");
    // The transport is stopped with command 4, and the slot change itself is written to a
    // parameter of its own.
    EXPECT_EQ(commands(), std::vector<int> {4});
    EXPECT_EQ(writesOf(eParamID_ChangeSlot), std::vector<int> {6});
    // Neither the alarm nor the play key gets through while the slot key is held; the state stays
    // the same until the release.
    h.onMain([&] { menu->showAlarm(); });
    key("sigPlayButton");
    EXPECT_EQ(state(), "WaitForSlotSelectReleaseS");
    key("sigSlotSelectButtonRelease");
    // The machine lands in stopped although it came from pause, since the slot key has stopped the
    // transport.
    EXPECT_EQ(state(), "TransportStoppedS");
    EXPECT_EQ(commands(), std::vector<int> {4});
}

// A medium mounting during a slot change: the menu controller sends the lock at the general priority and
// the unlock at the high one, so when it sends both before the transport control runs, the unlock comes
// first. Whatever the order, the transport ends unlocked.
struct MountRow
{
    const char* name;
    std::vector<std::pair<const char*, RTPriority>> notices; // sent in one go
    bool apart; // each notice handled before the next is sent
};

void PrintTo(const MountRow& row, std::ostream* os)
{
    *os << row.name;
}

class TransportMount : public TransportTest, public testing::WithParamInterface<MountRow>
{
};

TEST_P(TransportMount, TheTransportIsUnlockedAfterwards)
{
    // In UnlockOvertakesTheLock both notices wait in the queue and the high one is handled first.
    // TwoMountsOvertaken goes further: both unlocks arrive before both locks, so an unlock that
    // comes early has to be matched with a lock that comes after it.
    const MountRow& row = GetParam();
    key("sigSlotSelectButton");
    ASSERT_EQ(writesOf(eParamID_ChangeSlot), std::vector<int> {6});
    // Sends with the priority given in the row, unlike notice(), which leaves it at the default.
    const auto send = [&](const std::pair<const char*, RTPriority>& notice) {
        menu->portConfigControl.send(notice.first, notice.second);
    };
    if (row.apart) {
        // One call per notice: each is handled before the next is sent, so the priorities cannot
        // change the order.
        for (const auto& notice : row.notices)
            h.onMain([&] { send(notice); });
    } else {
        // One call for the whole row: the notices queue up, and their priorities decide the order.
        h.onMain([&] {
            for (const auto& notice : row.notices)
                send(notice);
        });
    }
    // The notices arrive while the slot key is held, so their effect on the state can show only
    // after this release.
    key("sigSlotSelectButtonRelease");
    EXPECT_EQ(state(), "TransportStoppedS");
    clear();
    key("sigRecordButton");
    // A lock left over would refuse the key and leave the list empty, even if the state's name
    // looked right.
    EXPECT_FALSE(commands().empty()) << "Record taken";
}

constexpr auto kGeneral = RTPriority::General;
constexpr auto kHigh = RTPriority::High;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, TransportMount, testing::Values(
    MountRow{"UnlockOvertakesTheLock", {{"sigLockTransport", kGeneral}, {"sigUnlockTransport", kHigh}}, false},
    MountRow{"LockThenUnlockApart",    {{"sigLockTransport", kGeneral}, {"sigUnlockTransport", kHigh}}, true},
    MountRow{"UnlockBeforeTheLock",    {{"sigUnlockTransport", kHigh}, {"sigLockTransport", kGeneral}}, true},
    MountRow{"TwoMountsOvertaken",     {{"sigLockTransport", kGeneral}, {"sigUnlockTransport", kHigh},
                                        {"sigLockTransport", kGeneral}, {"sigUnlockTransport", kHigh}}, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// An alarm ends a transport lock whose unlock comes later, and of two overlapping locks the first unlock
// ends both: neither the late unlock nor the second one must undo the next lock.
struct LateUnlockRow
{
    const char* name;
    bool inConfigMenu; // the lock taken in the configuration menu
    bool unlockDuringAlarm;
    // True unless a row says otherwise, which only TwoLocksOverlap does. That row ignores
    // unlockDuringAlarm.
    bool alarm = true; // without: two locks, then their two unlocks
};

void PrintTo(const LateUnlockRow& row, std::ostream* os)
{
    *os << row.name;
}

class TransportLateUnlock : public TransportTest, public testing::WithParamInterface<LateUnlockRow>
{
};

TEST_P(TransportLateUnlock, TheNextLockHolds)
{
    const LateUnlockRow& row = GetParam();
    if (row.inConfigMenu) {
        h.onMain([&] { menu->enterMode(panelharness::StubMenuControl::Mode::Config); });
        ASSERT_EQ(state(), "WaitForConfigCompleteS");
    }
    notice("sigLockTransport");
    // A lock taken in the configuration menu leads to a different state from one taken while
    // stopped, so leaving it by an alarm is tested for both.
    ASSERT_EQ(state(), row.inConfigMenu ? "lockedTransportStateS" : "BlockTransportChangesS");
    if (!row.alarm) {
        notice("sigLockTransport");
        ASSERT_EQ(state(), "BlockTransportChangesS");
        // This unlock ends both locks. The next one finds nothing to unlock and must leave nothing
        // behind.
        notice("sigUnlockTransport");
        notice("sigUnlockTransport");
    } else {
        h.onMain([&] { menu->showAlarm(); });
        ASSERT_EQ(state(), "WaitForAlarmCompleteS");
        // The unlock is sent on one side of the alarm's end or the other. In both cases the alarm
        // has already ended the lock it belongs to.
        if (row.unlockDuringAlarm)
            notice("sigUnlockTransport");
        notice("sigAlarmComplete");
        if (!row.unlockDuringAlarm)
            notice("sigUnlockTransport");
    }
    ASSERT_EQ(state(), "TransportStoppedS");

    // The heart of the test. TransportMount wants an unlock that overtook its lock to cancel it,
    // but here the spare unlock belongs to an earlier lock and must not cancel this one.
    notice("sigLockTransport");
    EXPECT_EQ(state(), "BlockTransportChangesS");
    clear();
    key("sigRecordButton");
    EXPECT_TRUE(commands().empty()) << "Record refused while locked";
    // A single unlock is enough, so the earlier locks have not added up either.
    notice("sigUnlockTransport");
    EXPECT_EQ(state(), "TransportStoppedS");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, TransportLateUnlock, testing::Values(
    LateUnlockRow{"UnlockAfterTheAlarm",           false, false},
    LateUnlockRow{"UnlockDuringTheAlarm",          false, true},
    LateUnlockRow{"ConfigMenuUnlockAfterTheAlarm", true,  false},
    LateUnlockRow{"TwoLocksOverlap",               false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Against a live service with the media agent: the slot change is answered, and the confirmed deletion
// names the clip that was current when the question was asked, not a later one.
class TransportMediaTest : public testing::Test
{
};

TEST_F(TransportMediaTest, SlotChangeAndDeletionWithTheMediaAgent)
{
    // The service and the agent come before the harness, so they are destroyed after it and
    // outlive the tree that talks to them.
    LiveService service;
    ASSERT_TRUE(service.ok());
    MediaAgent agent;
    ASSERT_TRUE(agent.listening());
    Config& c = service.client();
    c.SetUInt32(eParamID_SelectedSlot, eMediaSlot_S1);
    c.SetString(eParamID_ClipName, "clip-one");
    // Has to be set before the tree starts, because the proxy is created with it. It is reset
    // right after the start, so that proxies of later tests do not pick up this client.
    FakeConfigProxy::useConfig(&c);
    Harness h;
    h.start<Tree>();
    FakeConfigProxy::useConfig(nullptr);
    auto* proxy = h.find<FakeConfigProxy>("capConfigMessageQueueProxyR1");
    auto* hw = h.find<RecordingHardwareInterface>("capHardwareInterface");
    auto* tc = h.find<CapTransportControl>("capTransportControl");
    h.runUntilIdle();
    h.onMain([&] { proxy->transportModeChange(eTransportState_Stopped); });
    auto press = [&](const char* signal) { h.onMain([&] { hw->pressTransportKey(signal); }); };

    press("sigSlotSelectButton");
    // The agent answers in its own time, so the test waits for the result: the slot has changed
    // from S1 to S2 and an answer has been counted.
    ASSERT_TRUE(h.waitFor(
        [&] { return agent.answered() >= 1 && c.GetUInt32(eParamID_SelectedSlot) == eMediaSlot_S2; }));
    press("sigSlotSelectButtonRelease");
    EXPECT_STREQ(tc->getCurrentStateString(), "TransportStoppedS");

    press("sigDeleteClipButton");
    press("sigDeleteClipButtonRelease");
    // Placed between the question and its answer. Reading the clip name again on the confirming
    // key would delete clip-two.
    c.SetString(eParamID_ClipName, "clip-two"); // the current clip changes before the answer
    testing::internal::CaptureStdout();
    press("sigAdjustIncButton");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("DeleteClip Set( eParamID_ClipToDelete, clip-one"), std::string::npos) << out;
    // Searches the proxy's whole list, since other writes, such as the slot change, are in it too.
    bool wrote = false;
    for (const auto& w : proxy->writes())
        wrote = wrote || (w.id == eParamID_ClipToDelete && w.string == "clip-one");
    EXPECT_TRUE(wrote);
    // The slot change was the first answer and the deletion is the second, so the agent has really
    // dealt with both.
    EXPECT_TRUE(h.waitFor([&] { return agent.answered() >= 2; }));
    EXPECT_STREQ(tc->getCurrentStateString(), "TransportStoppedS");
}

} // namespace
