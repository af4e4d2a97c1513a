// The menu controller: structure, modes and key routing.
#include "capconfigcontrolv3.h"

#include "calarmdisplaymessage.h"
#include "capparamlisteditorconfig.h"
#include "capparamlisteditormedia.h"
#include "parameditorclasses.h"

#include "paramstore/paramstore.h"

#include <cstdio>
#include <cstring>

namespace {

// Taken at TOP, where they only restart the idle timer. The presses of the Status, Config, Media
// and Select keys are left out because the modes take those themselves: ConfigIdleS, for example,
// has its own transition for the two Select presses.
const RTSignals kModeKeysAndReleases {"sigResetKeypadIdleTimeout", "sigAdjustIncButton", "sigAdjustDecButton",
    "sigStatusButtonRelease", "sigConfigButtonRelease", "sigMediaButtonRelease", "sigSelectNextButtonRelease",
    "sigSelectPreviousButtonRelease", "sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"};
// Presses and releases of the Select and Adjust keys, passed on to the editor while ConfigS or
// MediaS is active. The Config and Media buttons must stay out of this list: in those two states
// they close the mode or switch to the other one.
const RTSignals kEditorKeys {"sigSelectNextButton", "sigSelectPreviousButton", "sigAdjustIncButton",
    "sigAdjustDecButton", "sigSelectNextButtonRelease", "sigSelectPreviousButtonRelease",
    "sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"};
// The keys that end an alarm display or a media mode message.
const RTSignals kEndingKeys {"sigStatusButton", "sigConfigButton", "sigMediaButton", "sigSelectNextButton",
    "sigSelectPreviousButton", "sigAdjustIncButton", "sigAdjustDecButton", "sigDeleteClipButton",
    "sigSlotSelectButton"};
// Deferred while AlarmDisplayS is active, so that a message arriving during an alarm neither
// replaces it nor is lost. An inner state's own transition comes first: in
// WaitForDisplayMessageTimeoutS, sigLowBattery moves at once to the low-battery display, so its
// deferral only counts once that display is showing. sigPowertrainAlarm and sigSystemShutdown are
// absent because AlarmDisplayS handles them separately.
const RTSignals kAlarmDeferred {"sigSystemRunning", "sigMediaAlarm", "sigShutdownMessage", "sigSystemAlarm",
    "sigScreenSaverEnable", "sigProgressBarStart", "sigProgressBarComplete", "sigLowBattery",
    "sigVolumeName"};
// Alarms raised during a progress screen (a format, a firmware update): shown once it ends.
const RTSignals kProgressDeferred {"sigMediaAlarm", "sigSystemAlarm", "sigPowertrainAlarm", "sigLowBattery"};

// History target of BackToModesJ and AlarmEndJ: a transient screen ends in the mode it
// interrupted, not in a fixed one. The text must stay equal to the state's name in the table of
// states below.
constexpr const char* kModes = "ActiveUIModesS";

} // namespace

// Builds the state machine once, in a function-local static, and returns the same object
// afterwards. A row reads state, port, signals, optional guard, action, target. rtStay handles the
// message without leaving the state, whereas naming the state itself as target leaves and
// re-enters it, so its entry action runs again. Where a state has two rows for one signal, the
// guarded row stands first and the unguarded one is the fallback: Config pressed in StatusModeS_0
// runs relightStatus if locked holds, otherwise redirectFromStatus. The same order applies to the
// branches of a choice point.
const RTActorClass& CapConfigControlV3::rtClass()
{
    using C = CapConfigControlV3;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapConfigControlV3")
        .states({
            {"TransientMessageDisplayS", {
                "AlarmModeS",
                {"ShutdownModeS", {"WaitForShutdownDisplayMessagS"}},
                {"AlarmDisplayS", {
                    {"WaitForDisplayMessageTimeoutS", {"displayAllAlarmsS", "MessagesDisplayedS", "displaySystemAlarmT"}},
                    {"WaitForLowBatteryShutdown", {"WaitForFlashTimeoutS", "ShutdownLEDS"}},
                }},
                {"ScreenSaverModeS", {"WaitForScreensaverClearS", "TossNextKeyPressS"}},
                {"StatusBarS", {"S1"}},
                {"MediaLoadingS", {"MediaLoadingInProgressS"}},
                {"MediaModeChangeMessageS", {"WaitForMessageTimeoutS"}},
            }},
            {"ActiveUIModesS", {
                {"ConfigModesS", {
                    {"ConfigIdleS", {{"ConfigLockedS", {"WaitForTimer"}}, "ConfigUnlockedS"}},
                    "ConfigS",
                    "MediaS",
                }},
                {"StatusModeS", {{"StatusModeS_0", {"WaitForStatusCompleteS", "WaitForButtonReleaseS"}}}},
            }},
        })
        .initials({
            {"TOP", &C::initial, "ActiveUIModesS/ConfigModesS/ConfigIdleS"},
            {"ConfigIdleS", nullptr, "ConfigUnlockedS"},
            {"ShutdownModeS", nullptr, "WaitForShutdownDisplayMessagS"},
        })
        .entryExit({
            {"ConfigIdleS", &C::configIdleEntry, nullptr},
            {"ConfigLockedS", &C::configLockedEntry, nullptr},
            {"ConfigUnlockedS", &C::configUnlockedEntry, nullptr},
            {"ConfigS", &C::configEntry, &C::configExit},
            {"MediaS", &C::mediaEntry, &C::mediaExit},
            {"StatusModeS", &C::statusEntry, &C::statusExit},
            {"TransientMessageDisplayS", nullptr, &C::transientExit},
        })
        .choices({
            // Ways back to the modes, each leaving TransientMessageDisplayS (whose exit recalls the
            // configuration requests deferred meanwhile).
            {"BackToModesJ", "TransientMessageDisplayS", {{nullptr, rtHistory(kModes)}}},
            {"AlarmEndJ", "TransientMessageDisplayS", {{&C::alarmComplete, rtHistory(kModes)}}},
            {"SuppressAlarmsCP", "AlarmDisplayS", {
                {&C::suppressed, &C::recallAllStatusMessages, "AlarmEndJ"},
                {&C::powertrainStart, "WaitForDisplayMessageTimeoutS/displayAllAlarmsS"},
            }},
            {"AlarmsCompleteCP", "WaitForDisplayMessageTimeoutS", {
                {&C::powertrainDone, &C::recallAllStatusMessages, "AlarmEndJ"},
                {&C::armAlarmTimer, "displayAllAlarmsS"},
            }},
            {"SystemAlarmCP", "WaitForDisplayMessageTimeoutS", {
                {&C::systemAlarmsDone, &C::recallAllStatusMessages, "AlarmEndJ"},
                {&C::showSystemAlarm, "displaySystemAlarmT"},
            }},
            {"screensaverDisableCP", "ScreenSaverModeS", {
                {&C::enableTrue, &C::redrawScreensaver, "WaitForScreensaverClearS"},
                {&C::disableScreensaver, "BackToModesJ"},
            }},
            {"newMediaStateCP", "MediaModeChangeMessageS", {
                {&C::mediaStateChanges, &C::mediaStateChanged, "WaitForMessageTimeoutS"},
                {&C::recallStatusBack, "BackToModesJ"},
            }},
            // Actions that run between the exits and entries of the modes.
            {"ConfigCompleteJ", "ConfigIdleS", {{&C::clearModeButtons, "ConfigUnlockedS"}}},
            {"ConfigButtonCP", "ConfigModesS", {{&C::isConfigButton, nullptr, "ConfigS"}, {nullptr, "MediaS"}}},
            {"RedirectFromStatusJ", "StatusModeS", {{nullptr, "ConfigButtonCP"}}},
            {"StatusCompleteJ", "StatusModeS", {{nullptr, rtHistory("ConfigIdleS")}}},
        })
        .transitions({
            // TOP: internal, in every state that does not take the message itself.
            {"TOP", "portKeyPressEvent", kModeKeysAndReleases, &C::resetIdle, rtStay},
            {"TOP", "portKeyPressEventEdit", "sigKeyHeld", &C::resetIdle, rtStay},
            {"TOP", "portStatusUpdate", "sigScreenSaverEnable", &C::screenSaverEnable, rtStay},
            {"TOP", "portStatusUpdate", "sigAlarmPresent", &C::alarmPresent, rtStay},
            {"TOP", "portStatusUpdate", "sigSystemShutdown", &C::systemShutdown, rtStay},
            {"TOP", "portStatusUpdate", "sigSysNameChange", &C::consume, rtStay},
            {"TOP", "portStatusUpdate", "sigInputFormatChange", &C::resetIdle, rtStay},
            {"TOP", "portTransportStatusRelay", "sigUpdateTransportButtons", &C::transportButtons, rtStay},
            {"TOP", "suppressAlarmsTimer", "timeout", &C::suppressTimeout, rtStay},
            // A warning whose display ended (a key, an abort) before it was drawn.
            {"TOP", "portWarningIn", "*", &C::consume, rtStay},

            // The modes and what opens a transient screen from them.
            {"ActiveUIModesS", "portTransportStatusRelay", "sigUpdateTransportButtons", &C::dataMode,
                &C::blockedTransportUpdate, "MediaModeChangeMessageS/WaitForMessageTimeoutS"},
            {"ActiveUIModesS", "keyPadIdleTimer", "timeout", &C::idleTimeout, "ScreenSaverModeS/WaitForScreensaverClearS"},
            {"ActiveUIModesS", "portStatusUpdate", "sigShutdownRequested", &C::consume, "ShutdownModeS"},
            {"ActiveUIModesS", "portStatusUpdate", "sigMediaAlarm", &C::mediaAlarmFromModes,
                "AlarmDisplayS/WaitForDisplayMessageTimeoutS/MessagesDisplayedS"},
            {"ActiveUIModesS", "portStatusUpdate", "sigPowertrainAlarm", &C::alarmStart, "SuppressAlarmsCP"},
            {"ActiveUIModesS", "portStatusUpdate", "sigSystemAlarm", &C::systemAlarmFromModes,
                "AlarmDisplayS/WaitForDisplayMessageTimeoutS/displaySystemAlarmT"},
            {"ActiveUIModesS", "portStatusUpdate", "sigLowBattery", &C::lowBattery,
                "AlarmDisplayS/WaitForLowBatteryShutdown/WaitForFlashTimeoutS"},
            {"ActiveUIModesS", "portStatusUpdate", "sigProgressBarStart", &C::progressBar, "StatusBarS/S1"},
            {"ActiveUIModesS", "portStatusUpdateDeferIn", "sigProgressBarStart", &C::progressBar, "StatusBarS/S1"},
            {"ActiveUIModesS", "portStatusUpdate", "sigMediaLoading", &C::mediaLoading,
                "MediaLoadingS/MediaLoadingInProgressS"},
            // A loading reposted from the screensaver whose completion came first is over already.
            {"ActiveUIModesS", "portStatusUpdate", "sigMediaLoadingComplete", &C::repostedLoadingPending,
                &C::repostedLoadingEnded, rtStay},
            {"ActiveUIModesS", "portStatusUpdateDeferIn", "sigMediaLoading", &C::repostedLoadingAlreadyEnded,
                &C::dropRepostedLoading, rtStay},
            {"ActiveUIModesS", "portStatusUpdateDeferIn", "sigMediaLoading", &C::repostedMediaLoading,
                "MediaLoadingS/MediaLoadingInProgressS"},
            {"ActiveUIModesS", "portStatusUpdate", "sigMediaUnloading", &C::mediaUnloading,
                "MediaLoadingS/MediaLoadingInProgressS"},

            {"ConfigModesS", "portKeyPressEvent", "sigStatusButton", nullptr,
                "StatusModeS/StatusModeS_0/WaitForStatusCompleteS"},
            {"ConfigModesS", "portStatusUpdate", "sigMediaStateRecordPlay", &C::mediaStateChange2, rtStay},
            {"ConfigIdleS", "portKeyPressEvent", {"sigSelectNextButton", "sigSelectPreviousButton"}, &C::resetIdle, rtStay},
            {"ConfigIdleS", "portStatusUpdate", "sigMediaStateRecordPlay", nullptr, "newMediaStateCP"},
            {"ConfigLockedS", "portKeyPressEvent", "sigResetKeypadIdleTimeout", &C::consume, rtStay},
            {"ConfigLockedS", "portKeyPressEvent",
                {"sigConfigButton", "sigMediaButton", "sigDeleteClipButton", "sigSlotSelectButton"},
                &C::lockedButton, "WaitForTimer"},
            {"ConfigLockedS", "portConfigControl", "sigUnlockConfig", &C::unlockConfig, "ConfigUnlockedS"},
            {"WaitForTimer", "portKeyPressEvent", {"sigConfigButtonRelease", "sigMediaButtonRelease"},
                &C::clearModeButtons, "WaitForTimer"},
            {"WaitForTimer", "alarmDisplayTimer", "timeout", &C::refreshTransport, "WaitForTimer"},
            {"ConfigUnlockedS", "portKeyPressEvent", "sigConfigButton", nullptr, "ConfigS"},
            {"ConfigUnlockedS", "portKeyPressEvent", "sigMediaButton", nullptr, "MediaS"},
            {"ConfigUnlockedS", "portConfigControl", "sigLockConfig", &C::lockConfig, rtHistory("ConfigLockedS")},
            {"ConfigUnlockedS", "portConfigControl", "sigUnlockConfig", nullptr, "ConfigUnlockedS"},
            {"ConfigS", "portKeyPressEvent", "sigConfigButton", &C::configComplete, "ConfigCompleteJ"},
            {"ConfigS", "portKeyPressEvent", "sigMediaButton", nullptr, "MediaS"},
            {"ConfigS", "portKeyPressEvent", kEditorKeys, &C::forwardKeyAndResetIdle, rtStay},
            {"ConfigS", "portConfigControl", "sigUnlockConfig", &C::consume, rtStay},
            {"ConfigS", "portConfigControl", "sigAbortConfig", &C::configComplete, "ConfigCompleteJ"},
            {"MediaS", "portKeyPressEvent", "sigConfigButton", nullptr, "ConfigS"},
            {"MediaS", "portKeyPressEvent", "sigMediaButton", &C::configComplete, "ConfigCompleteJ"},
            {"MediaS", "portKeyPressEvent", kEditorKeys, &C::forwardKeyAndResetIdle, rtStay},
            {"MediaS", "portConfigControl", "sigUnlockConfig", &C::consume, rtStay},
            {"MediaS", "portConfigControl", "sigAbortConfig", &C::abortMedia, rtHistory("ConfigIdleS")},
            {"StatusModeS", "portStatusUpdate", "sigAlarmPresent", &C::keepStatusButtonLEDOn, rtStay},
            {"StatusModeS", "portStatusUpdate", "sigMediaStateRecordPlay", nullptr, "newMediaStateCP"},
            {"StatusModeS_0", "portKeyPressEvent",
                {"sigStatusButton", "sigSelectNextButton", "sigSelectPreviousButton", "sigStatusButtonRelease"},
                &C::forwardKey, rtStay},
            {"StatusModeS_0", "portKeyPressEvent", {"sigConfigButton", "sigMediaButton"}, &C::locked,
                &C::relightStatus, rtStay},
            {"StatusModeS_0", "portKeyPressEvent", {"sigConfigButton", "sigMediaButton"}, &C::redirectFromStatus,
                "RedirectFromStatusJ"},
            {"StatusModeS_0", "portConfigControl", "sigAbortStatus", &C::statusComplete, rtHistory("ConfigIdleS")},
            {"WaitForStatusCompleteS", "portConfigControl", "sigUnlockConfig", nullptr, "WaitForStatusCompleteS"},
            {"WaitForStatusCompleteS", "portKeyPressEventEdit", "sigStatusBrowserFinished", nullptr,
                "WaitForButtonReleaseS"},
            {"WaitForButtonReleaseS", "portKeyPressEvent", "sigStatusButtonRelease", &C::statusComplete,
                "StatusCompleteJ"},

            // The transient screens.
            {"TransientMessageDisplayS", "portKeyPressEvent", {"sigConfigButton", "sigMediaButton"},
                &C::relightStatus, rtStay},
            {"TransientMessageDisplayS", "portConfigControl", {"sigLockConfig", "sigUnlockConfig"}, &C::deferIt,
                rtStay},
            {"ShutdownModeS", "portStatusUpdate", "sigSystemRunning", &C::shutdownCancel, "BackToModesJ"},
            {"WaitForShutdownDisplayMessagS", "portConfigControl", "*", &C::deferIt, "WaitForShutdownDisplayMessagS"},
            {"WaitForShutdownDisplayMessagS", "portStatusUpdate", "sigShutdownMessage", &C::shutdownMessage,
                "WaitForShutdownDisplayMessagS"},
            {"AlarmDisplayS", "portStatusUpdate", kAlarmDeferred, &C::deferIt, rtStay},
            {"AlarmDisplayS", "portWarningIn", {"sigDisplayWarningMessage", "sigDisplayRebootMessage"}, &C::drawWarning, rtStay},
            {"AlarmDisplayS", "portStatusUpdate", "sigPowertrainAlarm", &C::tossMultipleAlarms, rtStay},
            {"AlarmDisplayS", "portStatusUpdate", "sigSystemShutdown", &C::shutdownFromAlarm, "ShutdownModeS"},
            {"WaitForDisplayMessageTimeoutS", "portKeyPressEvent", kEndingKeys, &C::keyPressEndsAlarm, "AlarmEndJ"},
            {"WaitForDisplayMessageTimeoutS", "portConfigControl", "sigAbortAlarm", &C::abortAlarm, "AlarmEndJ"},
            {"WaitForDisplayMessageTimeoutS", "portStatusUpdate", "sigLowBattery", &C::lowBatteryFromAlarm,
                "WaitForLowBatteryShutdown/WaitForFlashTimeoutS"},
            {"displayAllAlarmsS", "alarmDisplayTimer", "timeout", &C::powertrainNext, "AlarmsCompleteCP"},
            {"MessagesDisplayedS", "alarmDisplayTimer", "timeout", &C::recallAllStatusMessages, "AlarmEndJ"},
            {"displaySystemAlarmT", "alarmDisplayTimer", "timeout", &C::systemAlarmNext, "SystemAlarmCP"},
            {"WaitForFlashTimeoutS", "alarmDisplayTimer", "timeout", &C::shutdownLEDs, "ShutdownLEDS"},
            {"ScreenSaverModeS", "portStatusUpdate", "sigShutdownRequested", &C::shutdownFromSaver, "ShutdownModeS"},
            {"ScreenSaverModeS", "portStatusUpdate", "sigMediaAlarm", &C::mediaAlarmFromSaver,
                "AlarmDisplayS/WaitForDisplayMessageTimeoutS/MessagesDisplayedS"},
            {"ScreenSaverModeS", "portStatusUpdate", "sigPowertrainAlarm", &C::alarmStartFromSaver, "SuppressAlarmsCP"},
            {"ScreenSaverModeS", "portStatusUpdate", "sigSystemAlarm", &C::systemAlarmFromSaver,
                "AlarmDisplayS/WaitForDisplayMessageTimeoutS/displaySystemAlarmT"},
            {"ScreenSaverModeS", "portStatusUpdate", "sigLowBattery", &C::lowBatteryFromSaver,
                "AlarmDisplayS/WaitForLowBatteryShutdown/WaitForFlashTimeoutS"},
            {"ScreenSaverModeS", "portStatusUpdate", "sigMediaStateRecordPlay", &C::screenSaverExit, "newMediaStateCP"},
            {"WaitForScreensaverClearS", "portKeyPressEvent", "sigResetKeypadIdleTimeout", nullptr, "TossNextKeyPressS"},
            {"WaitForScreensaverClearS", "portConfigControl", "sigAbortScreensaver", &C::screenSaverExit, "BackToModesJ"},
            {"WaitForScreensaverClearS", "portStatusUpdate", "sigScreenSaverEnable", nullptr, "screensaverDisableCP"},
            {"WaitForScreensaverClearS", "portStatusUpdate", "sigProgressBarStart", &C::repostProgressBar, "BackToModesJ"},
            {"WaitForScreensaverClearS", "portStatusUpdate", "sigMediaLoading", &C::repostMediaLoading, "BackToModesJ"},
            {"WaitForScreensaverClearS", "portStatusUpdate", "sigSysNameChange", &C::redrawScreensaver,
                "WaitForScreensaverClearS"},
            {"WaitForScreensaverClearS", "portStatusUpdate", "sigInputFormatChange", &C::screenSaverExit, "BackToModesJ"},
            {"WaitForScreensaverClearS", "portTransportStatusRelay", "sigUpdateTransportButtons", &C::transportEndsSaver,
                "BackToModesJ"},
            {"TossNextKeyPressS", "portKeyPressEvent", "*", &C::keyEndsSaver, "BackToModesJ"},
            {"TossNextKeyPressS", "portConfigControl", "*", &C::deferIt, "TossNextKeyPressS"},
            {"StatusBarS", "portKeyPressEvent", "*", &C::consume, rtStay},
            {"StatusBarS", "portStatusUpdate", kProgressDeferred, &C::deferIt, rtStay},
            {"StatusBarS/S1", "portStatusUpdate", "sigProgressBarComplete", &C::progressComplete, "BackToModesJ"},
            {"MediaLoadingS", "portKeyPressEvent", "*", &C::consume, rtStay},
            {"MediaLoadingS", "portStatusUpdate", "*", &C::deferIt, rtStay},
            {"MediaLoadingInProgressS", "portStatusUpdate", "sigMediaLoadingComplete", &C::mediaLoadingComplete,
                "BackToModesJ"},
            {"MediaModeChangeMessageS", "portStatusUpdate", "*", &C::deferIt, rtStay},
            {"WaitForMessageTimeoutS", "portKeyPressEvent", kEndingKeys, &C::keyEndsMediaMessage, "BackToModesJ"},
            {"WaitForMessageTimeoutS", "alarmDisplayTimer", "timeout", &C::recallStatusBack, "BackToModesJ"},
            {"WaitForMessageTimeoutS", "portTransportStatusRelay", "sigUpdateTransportButtons",
                &C::transportEndsMediaMessage, "BackToModesJ"},
        })
        .connectors({
            {"capConfigEditor.portConfigServer", "portConfigServer"},
            {"capConfigEditor.portKeyPressEvent", "portKeyPressEventEdit"},
            {"capConfigEditor.portDisplayUpdate", "portDisplayUpdate"},
            {"portStatusMessageUpdate", "portStatusDisplayExternal"},
            {"portStatusUpdateDefer", "portStatusUpdateDeferIn"},
            {"portWarning", "portWarningIn"},
        })
        .build();
    // clang-format on
    return cls;
}

// Runs once, before ConfigIdleS is entered for the first time. All three list editors are created
// here and live in capParamListEditor; the entry actions of the modes later import one of them at
// a time into capConfigEditor, using the ids stored here.
void CapConfigControlV3::initial()
{
    // Pairs the incoming key port with the editor's key port; forwardKey depends on this pairing
    // to translate each signal.
    _configKeyPressForwardAdapter.init(portKeyPressEvent, portKeyPressEventEdit);
    CreateDescriptors();
    _configListEditorID = frame.incarnate(capParamListEditor, CapParamListEditorConfig::rtClass());
    _mediaListEditorID = frame.incarnate(capParamListEditor, CapParamListEditorMedia::rtClass());
    _statusBrowserID = frame.incarnate(capParamListEditor, StatusBrowserClass());
    // The id is kept because resetKeyPadIdleTimer and lockConfig cancel the running timer through
    // it.
    _keyPadIdleTimerID = keyPadIdleTimer.informIn(_keyPadIdleTimeoutInterval);
}

// Runs on entry to the idle state, ahead of the entry action of ConfigLockedS or ConfigUnlockedS
// inside it. It puts the idle picture back on the display after an editor, the status browser or a
// transient screen.
void CapConfigControlV3::configIdleEntry()
{
    // The first entry comes straight from the initial transition, when the key port may have no
    // peer yet, so the send depends on a bound one.
    if (portKeyPressEvent.boundCount() > 0)
        portKeyPressEvent.send("sigClearModeButtons");
    // In data mode the display gets a fixed user message in place of the transport display.
    // mediaStateChange2 changes the same flag while an editor is open, so the choice made here is
    // right when the editor closes.
    if (!_mediaDataMode)
        portConfigControl.send("sigRefreshTransportDisplay");
    else
        portStatusDisplayExternal.send("sigInitUserStringMessage", eUserMessageType(32));
}

// Entered from ConfigUnlockedS on sigLockConfig, or through history when a mode or transient
// screen ends.
void CapConfigControlV3::configLockedEntry()
{
    portKeyPressEvent.send("sigClearModeButtons");
    // Cleared only by configUnlockedEntry, not on leaving ConfigLockedS. Pressing Status while
    // locked therefore leaves the flag true for as long as the status browser is open.
    _configLocked = true;
}

// Also runs when sigUnlockConfig arrives in ConfigUnlockedS, since that transition targets the
// state itself. Repeating it is harmless to the state: the buttons are cleared again and the flag
// stays false.
void CapConfigControlV3::configUnlockedEntry()
{
    // Same reason as in configIdleEntry: this state is the initial one and can be entered before
    // the key port is bound.
    if (portKeyPressEvent.boundCount() > 0)
        portKeyPressEvent.send("sigClearModeButtons");
    _configLocked = false;
}

// Puts the configuration editor into capConfigEditor. The connectors in rtClass are attached to
// that slot, so from here on the editor receives the keys sent through portKeyPressEventEdit and
// reaches the configuration server and the display. With an invalid id the failure is printed and
// the mode is still entered, without an editor.
void CapConfigControlV3::configEntry()
{
    if (_configListEditorID.isValid())
        frame.import(_configListEditorID, capConfigEditor);
    else
        std::printf("ConfigS _configListEditorID.isValid() FAILED\n");
    portKeyPressEvent.send("sigUpdateModeButtons", eConfigState_Config);
    // Sent on each entry, including a return through history after an alarm or the screen saver.
    // Switching directly between ConfigS and MediaS sends it again with no sigConfigComplete in
    // between, so a receiver must not expect strict pairs.
    portConfigControl.send("sigConfigInProgress");
}

// Runs on every way out of ConfigS, whether by key, by abort or because an alarm interrupts it,
// and so the transition actions need not free the slot themselves.
void CapConfigControlV3::configExit()
{
    portKeyPressEvent.send("sigClearModeButtons");
    // Exit actions run before the entry of the next state, so the slot is empty by the time
    // mediaEntry imports into it. The editor is only taken out of the slot, not destroyed; its id
    // serves for the next import.
    frame.deport(_configListEditorID, capConfigEditor);
}

// Counterpart of configEntry for the media list. It uses the same capConfigEditor slot and
// therefore relies on the previous mode having deported its own editor.
void CapConfigControlV3::mediaEntry()
{
    frame.import(_mediaListEditorID, capConfigEditor);
    // Comes after the sigClearModeButtons of the state just left. In the opposite order the Media
    // button's state would be wiped out again.
    portKeyPressEvent.send("sigUpdateModeButtons", eConfigState_Media);
    portConfigControl.send("sigConfigInProgress");
}

// Must name the media editor's id, matching the import in mediaEntry, since the three editors
// share one slot.
void CapConfigControlV3::mediaExit()
{
    portKeyPressEvent.send("sigClearModeButtons");
    frame.deport(_mediaListEditorID, capConfigEditor);
}

// The status browser uses the editor slot as well, so the keys passed on by forwardKey reach it
// over the same connectors as the two editors. The status notice and the button state are sent
// before the browser is imported.
void CapConfigControlV3::statusEntry()
{
    portConfigControl.send("sigStatusInProgress");
    portKeyPressEvent.send("sigUpdateModeButtons", eConfigState_Status);
    frame.import(_statusBrowserID, capConfigEditor);
}

// Covers the exits that have no action of their own for the browser, such as an alarm or the idle
// time-out interrupting the status mode. No sigStatusComplete is sent here; that comes from
// statusComplete and redirectFromStatus.
void CapConfigControlV3::statusExit()
{
    portKeyPressEvent.send("sigClearModeButtons");
    frame.deport(_statusBrowserID, capConfigEditor);
}

// A lock or unlock request that arrives during a transient screen is deferred, and so is any
// request on this port in WaitForShutdownDisplayMessagS and TossNextKeyPressS. Recalling them on
// the common exit means no path back can forget them; the resumed mode then handles them. Messages
// deferred on portStatusUpdate are not touched by this call.
void CapConfigControlV3::transientExit()
{
    portConfigControl.recall();
}

// Restarts the countdown to the screen saver. The old timer is cancelled first, so at most one
// started here is pending, and this happens even if no new one follows.
void CapConfigControlV3::resetKeyPadIdleTimer()
{
    if (_keyPadIdleTimerID.isValid())
        keyPadIdleTimer.cancelTimer(_keyPadIdleTimerID);
    // With the screen saver disabled, or the transport in another state than 1, no timer is left
    // running.
    if (_screenSaverEnabled && _transportState == eTransportState_t(1)) {
        // Each new timer carries its own number as data: if the count stands at 4, it becomes 5
        // and the timer is started with 5, which tells its time-out apart from that of an earlier
        // one.
        ++_screenSaverTimerCount;
        _keyPadIdleTimerID = keyPadIdleTimer.informIn(_keyPadIdleTimeoutInterval, _screenSaverTimerCount);
    }
}

// A message without data leaves the setting as it was but still restarts the timer. Disabling
// works through the same call: with the flag false, resetKeyPadIdleTimer cancels the timer and
// starts none.
void CapConfigControlV3::screenSaverEnable()
{
    if (const bool* enable = getMsg()->dataAs<bool>())
        _screenSaverEnabled = *enable;
    resetKeyPadIdleTimer();
}

// Drives the alarm indication from the handler's sigAlarmPresent. A message without data counts as
// no alarm. keepStatusButtonLEDOn calls this too, so it has to work on whatever message is
// current.
void CapConfigControlV3::alarmPresent()
{
    const bool* present = getMsg()->dataAs<bool>();
    portKeyPressEvent.send(present && *present ? "sigAlarmsOn" : "sigAlarmsOff");
}

// Stays in the current state and only clears the buttons. In AlarmDisplayS the same signal has its
// own transition, which leads to ShutdownModeS.
void CapConfigControlV3::systemShutdown()
{
    portKeyPressEvent.send("sigClearAllButtons");
}

// Only records the state, for resetKeyPadIdleTimer to test; the idle timer is neither started nor
// stopped here, so a change takes effect at the next reset. States that react to the signal
// themselves, such as the screen saver, do not reach this action.
void CapConfigControlV3::transportButtons()
{
    if (const auto* state = getMsg()->dataAs<eTransportState_t>())
        _transportState = *state;
}

// Follows a change of media mode while ConfigS or MediaS is open, without leaving the editor. In
// ConfigIdleS and StatusModeS the same signal goes to newMediaStateCP instead.
void CapConfigControlV3::mediaStateChange2()
{
    const bool* recordPlay = getMsg()->dataAs<bool>();
    // The flag is the opposite of the payload, so equal values mean a change. Flag true and
    // payload true: data mode ends, the flag becomes false and the transport is unlocked. Flag
    // false and payload true: record/play is already in force and nothing is sent.
    if (!recordPlay || _mediaDataMode != *recordPlay)
        return;
    _mediaDataMode = !*recordPlay;
    portConfigControl.send(*recordPlay ? "sigDataModeUnlockTransport" : "sigDataModeLockTransport");
}

// Answers a key that is refused while the configuration is locked: the button goes dark and the
// user is told to press Stop. The transition ends in WaitForTimer, whose time-out brings the
// transport display back through refreshTransport.
void CapConfigControlV3::lockedButton()
{
    portKeyPressEvent.send("sigClearModeButtons");
    portStatusDisplayExternal.send("sigInitUserStringMessage", eUserMessage_PressStop);
    // A further refused key while the message is showing must not start a second timer, as only
    // one id is stored.
    if (!_alarmDisplayTimerID.isValid())
        _alarmDisplayTimerID = alarmDisplayTimer.informIn(_warningDisplayTimeoutInterval);
}

// Leaves the locked state, with the idle countdown starting afresh.
void CapConfigControlV3::unlockConfig()
{
    resetKeyPadIdleTimer();
    // The same timer also ends alarm displays and media mode messages. If the one for the refused
    // key were left running, its time-out could cut short whichever of these opens next.
    if (_alarmDisplayTimerID.isValid())
        alarmDisplayTimer.cancelTimer(_alarmDisplayTimerID);
}

// Stops the countdown to the screen saver on entering the lock. ConfigLockedS also consumes
// sigResetKeypadIdleTimeout, which would otherwise restart it at TOP.
void CapConfigControlV3::lockConfig()
{
    if (_keyPadIdleTimerID.isValid())
        keyPadIdleTimer.cancelTimer(_keyPadIdleTimerID);
}

// Used in ConfigCompleteJ, between leaving an editor and entering ConfigUnlockedS, and in
// WaitForTimer when a refused Config or Media button is released.
void CapConfigControlV3::clearModeButtons()
{
    portKeyPressEvent.send("sigClearModeButtons");
}

// Replaces the message shown by lockedButton once its time is up.
void CapConfigControlV3::refreshTransport()
{
    portConfigControl.send("sigRefreshTransportDisplay");
}

// Shared by ConfigS and MediaS, when the mode's own button is pressed a second time or
// sigAbortConfig reaches ConfigS. Only the notice is sent here; the exit action of the state
// removes the editor.
void CapConfigControlV3::configComplete()
{
    portConfigControl.send("sigConfigComplete");
}

// Sends the same notice as configComplete, but its transition returns through the history of
// ConfigIdleS, whereas ConfigCompleteJ leads to ConfigUnlockedS.
void CapConfigControlV3::abortMedia()
{
    portConfigControl.send("sigConfigComplete");
}

// Hands the current key message to whichever editor or browser is in the slot.
void CapConfigControlV3::forwardKey()
{
    // Signals are numbered per port, so the adapter looks up the counterpart on the editor's port.
    // Zero means there is none: the key is logged by name and dropped. A key added to kEditorKeys
    // therefore needs a matching signal on that port.
    if (_configKeyPressForwardAdapter.getSignal(getMsg(), portKeyPressEventEdit) == 0) {
        log.show("Repeater: error forwarding signal - ");
        log.log(getSignalName());
        return;
    }
    _configKeyPressForwardAdapter.forward(getMsg(), portKeyPressEventEdit);
}

// ConfigS and MediaS take the editor keys themselves, so resetIdle at TOP does not run for them;
// without the reset here the screen saver could start in the middle of an edit. The status
// browser's keys go through forwardKey alone.
void CapConfigControlV3::forwardKeyAndResetIdle()
{
    resetKeyPadIdleTimer();
    forwardKey();
}

// Takes sigAlarmPresent in place of the TOP transition, so it must call alarmPresent itself. The
// Status button state is sent last, so that the alarm signal before it cannot leave the button in
// another state while the browser is open.
void CapConfigControlV3::keepStatusButtonLEDOn()
{
    alarmPresent();
    portKeyPressEvent.send("sigUpdateModeButtons", eConfigState_Status);
}

// A Config or Media press that is not acted on, because the status mode is locked or a transient
// screen is showing, leaves the buttons in the Status state.
void CapConfigControlV3::relightStatus()
{
    portKeyPressEvent.send("sigUpdateModeButtons", eConfigState_Status);
}

// Ends the status mode when Config or Media is pressed and the configuration is not locked.
// RedirectFromStatusJ then leads to ConfigButtonCP, which picks the mode for the key. The browser
// must be out of capConfigEditor before that mode imports its editor.
void CapConfigControlV3::redirectFromStatus()
{
    portConfigControl.send("sigStatusComplete");
    portKeyPressEvent.send("sigClearModeButtons");
    frame.deport(_statusBrowserID, capConfigEditor);
}

// Reached in two ways: by sigAbortStatus, or by the release of the Status button after the browser
// has reported that it is finished. Waiting for the release in WaitForButtonReleaseS means that
// this event closes the mode and is not passed on to the browser.
void CapConfigControlV3::statusComplete()
{
    portConfigControl.send("sigStatusComplete");
    portKeyPressEvent.send("sigClearModeButtons");
    frame.deport(_statusBrowserID, capConfigEditor);
}

// Guard of ConfigButtonCP. It can still read the key's name there because the junction and the
// choice belong to the transition that the key started. Config gives ConfigS; the other key that
// leads here, Media, takes the unguarded branch to MediaS.
bool CapConfigControlV3::isConfigButton() const
{
    // Compares the text, since equal names need not share one address.
    return std::strcmp(getSignalName(), "sigConfigButton") == 0;
}
