// The menu controller's stand-in.
#include "capconfigcontrolv3.h"

#include <cstring>
#include <utility>

const RTActorClass& CapConfigControlV3::rtClass()
{
    using C = CapConfigControlV3;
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

void CapConfigControlV3::enterMode(Mode mode)
{
    if (mode == Mode::None || _mode != Mode::None)
        return;
    _mode = mode;
    if (mode == Mode::Status) {
        portConfigControl.send("sigStatusInProgress");
        portKeyPressEvent.send("sigUpdateModeButtons", eConfigState_Status);
        return;
    }
    portConfigControl.send("sigConfigInProgress");
    portKeyPressEvent.send(
        "sigUpdateModeButtons", mode == Mode::Config ? eConfigState_Config : eConfigState_Media);
}

void CapConfigControlV3::endMode()
{
    const Mode was = std::exchange(_mode, Mode::None);
    if (was == Mode::None)
        return;
    portConfigControl.send(was == Mode::Status ? "sigStatusComplete" : "sigConfigComplete");
    portKeyPressEvent.send("sigClearModeButtons");
    portConfigControl.send("sigRefreshTransportDisplay");
}

void CapConfigControlV3::showAlarm()
{
    _alarmShown = true;
    portConfigControl.send("sigAlarmInProgress");
    portKeyPressEvent.send("sigFlashButtonsOn");
}

void CapConfigControlV3::startScreensaver()
{
    _screensaver = true;
    portConfigControl.send("sigScreensaverInProgress");
    portGraticuleControl.send("sigScreensaverInProgress");
    portStatusDisplayExternal.send("sigInitScreensaver");
}

void CapConfigControlV3::abortConfig()
{
    if (_mode == Mode::Config || _mode == Mode::Media)
        endMode();
}

void CapConfigControlV3::abortStatus()
{
    if (_mode == Mode::Status)
        endMode();
}

void CapConfigControlV3::abortAlarm()
{
    if (!std::exchange(_alarmShown, false))
        return;
    uiWarning("alarm display aborted");
    portKeyPressEvent.send("sigFlashButtonsOff");
    portConfigControl.send("sigAlarmComplete");
}

void CapConfigControlV3::abortScreensaver()
{
    if (!std::exchange(_screensaver, false))
        return;
    portConfigControl.send("sigScreensaverComplete");
    portGraticuleControl.send("sigScreensaverComplete");
}

void CapConfigControlV3::alarmPresent()
{
    const bool* present = getMsg()->dataAs<bool>();
    portKeyPressEvent.send(present && *present ? "sigAlarmsOn" : "sigAlarmsOff");
}

void CapConfigControlV3::systemShutdown()
{
    portKeyPressEvent.send("sigClearAllButtons");
}

void CapConfigControlV3::modeKey()
{
    const char* key = getSignalName();
    const Mode pressed = std::strcmp(key, "sigConfigButton") == 0 ? Mode::Config
        : std::strcmp(key, "sigMediaButton") == 0                 ? Mode::Media
                                                                  : Mode::Status;
    if (_mode == pressed) {
        endMode();
        return;
    }
    if (_mode != Mode::None)
        return;
    if (_configLocked && pressed != Mode::Status) {
        portStatusDisplayExternal.send("sigInitUserStringMessage", eUserMessage_PressStop);
        return;
    }
    enterMode(pressed);
}
