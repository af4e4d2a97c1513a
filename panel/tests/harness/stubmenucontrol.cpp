// The scripted menu controller.
#include "stubmenucontrol.h"

#include <cstring>
#include <utility>

namespace panelharness {

// Plays the menu controller with a single capsule state: what is open or shown is held in member
// flags, which the handlers test before they act. Mode keys and abort signals lead to enterMode()
// and endMode(), which announce each change on portConfigControl and the button state on
// portKeyPressEvent. The alarm display and the screensaver have flags of their own, so ending one
// leaves the mode and the other as they were. Signals without a handler of their own go to
// consume().
const RTActorClass& StubMenuControl::rtClass()
{
    using C = StubMenuControl;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapConfigControlV3")
        .states({"S1"})
        .initial("TOP", nullptr, "S1")
        .transitions({
            {"S1", "portConfigControl", "sigLockConfig", &C::lockConfig, rtStay},
            {"S1", "portConfigControl", "sigUnlockConfig", &C::unlockConfig, rtStay},
            {"S1", "portConfigControl", "sigAbortConfig", &C::abortConfig, rtStay},
            {"S1", "portConfigControl", "sigAbortStatus", &C::abortStatus, rtStay},
            {"S1", "portConfigControl", "sigAbortAlarm", &C::abortAlarm, rtStay},
            {"S1", "portConfigControl", "sigAbortScreensaver", &C::abortScreensaver, rtStay},
            {"S1", "portStatusUpdate", "sigAlarmPresent", &C::alarmPresent, rtStay},
            {"S1", "portStatusUpdate", "sigSystemShutdown", &C::systemShutdown, rtStay},
            {"S1", "portKeyPressEvent", {"sigConfigButton", "sigMediaButton", "sigStatusButton"}, &C::modeKey, rtStay},
            {"S1", "portDisplayUpdate", "*", &C::consume, rtStay},
            {"S1", "portKeyPressEvent", "*", &C::consume, rtStay},
            {"S1", "portConfigServer", "*", &C::consume, rtStay},
            {"S1", "portConfigControl", "*", &C::consume, rtStay},
            {"S1", "portGraticuleControl", "*", &C::consume, rtStay},
            {"S1", "portStatusUpdate", "*", &C::consume, rtStay},
            {"S1", "portTransportStatusRelay", "*", &C::consume, rtStay},
            {"S1", "portStatusDisplayExternal", "*", &C::consume, rtStay},
        })
        .connectors({
            {"portStatusMessageUpdate", "portStatusDisplayExternal"},
        })
        .build();
    // clang-format on
    return cls;
}

// An open mode is not replaced: with Config open, a call for Status changes and sends nothing
// until endMode() has run.
void StubMenuControl::enterMode(Mode mode)
{
    if (mode == Mode::None || _mode != Mode::None)
        return;
    _mode = mode;
    if (mode == Mode::Status) {
        portConfigControl.send("sigStatusInProgress");
        portKeyPressEvent.send("sigUpdateModeButtons", eConfigState_Status);
        return;
    }
    // Config and Media share this signal, and sigConfigComplete at the end; only the button update
    // tells them apart.
    portConfigControl.send("sigConfigInProgress");
    portKeyPressEvent.send(
        "sigUpdateModeButtons", mode == Mode::Config ? eConfigState_Config : eConfigState_Media);
}

void StubMenuControl::endMode()
{
    // The mode is cleared before anything is sent, and the old value picks the completion signal.
    // A second call finds None and sends nothing.
    const Mode was = std::exchange(_mode, Mode::None);
    if (was == Mode::None)
        return;
    portConfigControl.send(was == Mode::Status ? "sigStatusComplete" : "sigConfigComplete");
    portKeyPressEvent.send("sigClearModeButtons");
    portConfigControl.send("sigRefreshTransportDisplay");
}

// There is no guard here: a repeated call sends both signals again, yet a single abort ends the
// display.
void StubMenuControl::showAlarm()
{
    _alarmShown = true;
    portConfigControl.send("sigAlarmInProgress");
    portKeyPressEvent.send("sigFlashButtonsOn");
}

void StubMenuControl::startScreensaver()
{
    _screensaver = true;
    portConfigControl.send("sigScreensaverInProgress");
    portGraticuleControl.send("sigScreensaverInProgress");
    portStatusDisplayExternal.send("sigInitScreensaver");
}

// Covers both modes announced as configuration; an open Status mode is left to abortStatus().
void StubMenuControl::abortConfig()
{
    if (_mode == Mode::Config || _mode == Mode::Media)
        endMode();
}

void StubMenuControl::abortStatus()
{
    if (_mode == Mode::Status)
        endMode();
}

void StubMenuControl::abortAlarm()
{
    // Reads and clears the flag in one step, so an abort with no alarm shown, or a second one,
    // sends nothing.
    if (!std::exchange(_alarmShown, false))
        return;
    uiWarning("alarm display aborted");
    portKeyPressEvent.send("sigFlashButtonsOff");
    portConfigControl.send("sigAlarmComplete");
}

void StubMenuControl::abortScreensaver()
{
    if (!std::exchange(_screensaver, false))
        return;
    portConfigControl.send("sigScreensaverComplete");
    portGraticuleControl.send("sigScreensaverComplete");
}

void StubMenuControl::alarmPresent()
{
    // A null payload counts as no alarm and sends sigAlarmsOff. Only the keys are told;
    // _alarmShown is left to showAlarm() and abortAlarm().
    const bool* present = getMsg()->dataAs<bool>();
    portKeyPressEvent.send(present && *present ? "sigAlarmsOn" : "sigAlarmsOff");
}

void StubMenuControl::systemShutdown()
{
    portKeyPressEvent.send("sigClearAllButtons");
}

void StubMenuControl::modeKey()
{
    const char* key = getSignalName();
    // Status is the fallback, which holds because the transition table sends just three signals
    // here; a fourth added there would be taken for Status.
    const Mode pressed = std::strcmp(key, "sigConfigButton") == 0 ? Mode::Config
        : std::strcmp(key, "sigMediaButton") == 0                 ? Mode::Media
                                                                  : Mode::Status;
    // The key of the open mode closes it. This comes before the lock test, so a locked
    // configuration can still be left with its own key.
    if (_mode == pressed) {
        endMode();
        return;
    }
    if (_mode != Mode::None)
        return;
    // The lock bars Config and Media but not Status: with it set, sigMediaButton only brings up
    // the press-stop message and _mode stays None.
    if (_configLocked && pressed != Mode::Status) {
        portStatusDisplayExternal.send("sigInitUserStringMessage", eUserMessage_PressStop);
        return;
    }
    enterMode(pressed);
}

} // namespace panelharness
