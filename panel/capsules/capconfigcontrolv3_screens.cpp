// The menu controller's transient screens: alarm displays, shutdown, low battery, screensaver, progress
// bar, media loading and media mode messages.
#include "capconfigcontrolv3.h"

#include "calarmdisplaymessage.h"

#include "paramstore/paramstore.h"

#include <algorithm>

namespace {
// Carries out the starts, endings and hand-overs of the screens that briefly replace a mode.
// Actions take their data from the current message, report progress and transport locks over
// portConfigControl, set the key lamps over portKeyPressEvent and draw over
// portStatusDisplayExternal. Alarm warnings go through showWarning() and drawWarning() instead,
// one pass through the controller's own queue. The timed screens share the single id
// _alarmDisplayTimerID, so a running timer must be cancelled before another screen arms it.
// Endings of alarm, progress, loading and media messages also recall the status events deferred
// meanwhile.
const std::string kPleaseReboot = "Please Reboot";
}

void CapConfigControlV3::cancelDisplayTimer()
{
    // An invalid id is only logged, so an ending still carries on with its remaining steps.
    if (_alarmDisplayTimerID.isValid())
        alarmDisplayTimer.cancelTimer(_alarmDisplayTimerID);
    else
        uiWarning("Cancel timer, _alarmDisplayTimerID invalid");
}

void CapConfigControlV3::sendGraticule(const char* signal)
{
    if (portGraticuleControl.boundCount() > 0)
        portGraticuleControl.send(signal);
}

void CapConfigControlV3::armAlarmTimer()
{
    // Overwrites the previous id: a timer still running could no longer be cancelled and would end
    // the next screen early.
    _alarmDisplayTimerID = alarmDisplayTimer.informIn(_alarmDisplayTimeoutInterval);
}

void CapConfigControlV3::showWarning(const char* signal, const std::string& text)
{
    // Only queues the text. Callers arm the timer right after this, so the 3 seconds include the
    // time the warning waits in the queue.
    portWarning.send(signal, text);
}

void CapConfigControlV3::drawWarning()
{
    const std::string* text = getMsg()->dataAs<std::string>();
    // The signal name is passed on as received, which lets one handler draw both the plain warning
    // and the reboot message.
    portStatusDisplayExternal.send(getSignalName(), text ? *text : std::string());
}

// Finds the next set bit at or after _currentPowertrainDisplayIndex and moves the index past it,
// so repeated calls walk through the alarms. With value 0x14 the first call stops at bit 2, asks
// for GetEnumText(4) and leaves index 3; the second stops at bit 4, asks for GetEnumText(16) and
// leaves 5; a third runs to 32, where powertrainDone() holds, and leaves the text as it was.
void CapConfigControlV3::getPowertrainAlarmMessage(std::string& text)
{
    uint32_t i = _currentPowertrainDisplayIndex;
    // The range test must come first: shifting a 32-bit value by 32 is undefined.
    while (i < 32 && !(_powertrainAlarmValue & (1u << i)))
        _currentPowertrainDisplayIndex = ++i;
    if (i >= 32)
        return;
    // An alarm parameter without descriptor has no text for its bits.
    if (const ParamDescriptor* descriptor = GetDescriptor(_powertrainAlarmParam))
        text = descriptor->GetEnumText(1u << i);
    _currentPowertrainDisplayIndex = i + 1;
}

void CapConfigControlV3::alarmStart()
{
    portConfigControl.send("sigAlarmInProgress");
    portKeyPressEvent.send("sigFlashButtonsOn");
}

void CapConfigControlV3::alarmStartFromSaver()
{
    resetKeyPadIdleTimer();
    portKeyPressEvent.send("sigFlashButtonsOn");
    // The screensaver is reported complete before the alarm is reported in progress, so listeners
    // see one state end before the next begins.
    portConfigControl.send("sigScreensaverComplete");
    sendGraticule("sigScreensaverComplete");
    portConfigControl.send("sigAlarmInProgress");
}

void CapConfigControlV3::mediaAlarmFromModes()
{
    alarmStart();
    mediaAlarmText();
}

void CapConfigControlV3::mediaAlarmFromSaver()
{
    screenSaverExit();
    alarmStart();
    mediaAlarmText();
}

void CapConfigControlV3::mediaAlarmText()
{
    const std::string* text = getMsg()->dataAs<std::string>();
    const std::string shown = text ? *text : std::string();
    // Only the exact text gets the reboot display. It arms no timer, so no timeout started here
    // takes it down.
    if (shown == kPleaseReboot) {
        showWarning("sigDisplayRebootMessage", shown);
        return;
    }
    showWarning("sigDisplayWarningMessage", shown);
    armAlarmTimer();
}

void CapConfigControlV3::powertrainStart()
{
    // Value and parameter are kept because later bits are looked up after this message is gone,
    // and tossMultipleAlarms() compares new alarms with them.
    if (const auto* alarm = getMsg()->dataAs<CAlarmDisplayMessage>()) {
        _powertrainAlarmValue = static_cast<uint32_t>(alarm->_value);
        _powertrainAlarmParam = alarm->_param;
    }
    _currentPowertrainDisplayIndex = 0;
    std::string text;
    getPowertrainAlarmMessage(text);
    showWarning("sigDisplayWarningMessage", text);
    armAlarmTimer();
}

void CapConfigControlV3::systemAlarmFromModes()
{
    alarmStart();
    systemAlarmStart();
}

void CapConfigControlV3::systemAlarmFromSaver()
{
    alarmStartFromSaver();
    systemAlarmStart();
}

void CapConfigControlV3::systemAlarmStart()
{
    const auto* alarms = getMsg()->dataAs<AlarmVector>();
    const AlarmVector received = alarms ? *alarms : AlarmVector();
    // A list is sent when an alarm is raised, with that alarm first; it may wait behind another alarm's
    // display and arrive after later lists were shown. The operator has seen the rest already: only the
    // new alarm, and any the last list did not hold (raised meanwhile), are shown.
    _systemAlarms.clear();
    // If the last list was {A, B} and {B, C, A} arrives, B is taken as the first entry, C as
    // unknown, and A is skipped.
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (i == 0
            || std::find(_shownSystemAlarms.begin(), _shownSystemAlarms.end(), received[i])
                == _shownSystemAlarms.end())
            _systemAlarms.push_back(received[i]);
    }
    // The whole list is stored, not just the entries shown. An alarm missing from it counts as new
    // when a later list holds it again.
    _shownSystemAlarms = received;
    _currentSystemAlarm = 0;
    // An empty list shows nothing and arms no timer; systemAlarmsDone() is then true at once, as
    // index 0 equals size 0.
    if (_systemAlarms.empty())
        return;
    showWarning("sigDisplayWarningMessage", _systemAlarms.front()._displayMessage);
    armAlarmTimer();
}

void CapConfigControlV3::systemAlarmNext()
{
    ++_currentSystemAlarm;
}

void CapConfigControlV3::showSystemAlarm()
{
    // Needs systemAlarmsDone() to be false, since the index is not checked here.
    showWarning("sigDisplayWarningMessage", _systemAlarms[_currentSystemAlarm]._displayMessage);
    armAlarmTimer();
}

void CapConfigControlV3::lowBattery()
{
    portConfigControl.send("sigConfigInProgress");
    portKeyPressEvent.send("sigFlashButtonsOn");
    showWarning("sigDisplayWarningMessage", std::string("Low Battery"));
    armAlarmTimer();
}

void CapConfigControlV3::lowBatteryFromSaver()
{
    screenSaverExit();
    lowBattery();
}

void CapConfigControlV3::lowBatteryFromAlarm()
{
    // lowBattery() arms the shared timer again, so the alarm's own timer has to go first.
    cancelDisplayTimer();
    lowBattery();
}

void CapConfigControlV3::shutdownLEDs()
{
    portStatusDisplayExternal.send("sigShutdownLEDs");
}

void CapConfigControlV3::progressBar()
{
    portConfigControl.send("sigLockTransport");
    const std::string* text = getMsg()->dataAs<std::string>();
    portStatusDisplayExternal.send("sigInitProgressScreen", text ? *text : std::string());
}

void CapConfigControlV3::progressComplete()
{
    portConfigControl.send("sigUnlockTransport");
    // Behind what is queued already: the editor that waits for the progress's end takes it first.
    portStatusUpdate.recallBack();
}

void CapConfigControlV3::mediaLoading()
{
    portStatusDisplayExternal.send("sigInitUserStringMessage", eUserMessageType(14));
    portConfigControl.send("sigLockTransport");
}

void CapConfigControlV3::mediaUnloading()
{
    portStatusDisplayExternal.send("sigInitUserStringMessage", eUserMessageType(15));
    portConfigControl.send("sigLockTransport");
}

void CapConfigControlV3::mediaLoadingComplete()
{
    // High priority lets the unlock overtake ordinary messages still waiting at the receiver.
    portConfigControl.send("sigUnlockTransport", RTPriority::High);
    portStatusUpdate.recall();
}

void CapConfigControlV3::idleTimeout()
{
    portConfigControl.send("sigScreensaverInProgress");
    sendGraticule("sigScreensaverInProgress");
    portStatusDisplayExternal.send("sigInitScreensaver");
}

// Common way out of the screensaver, the reverse of idleTimeout(). It draws nothing; the screen
// that follows has to.
void CapConfigControlV3::screenSaverExit()
{
    resetKeyPadIdleTimer();
    portConfigControl.send("sigScreensaverComplete");
    sendGraticule("sigScreensaverComplete");
}

bool CapConfigControlV3::enableTrue() const
{
    // A message without a bool counts as "not enabled".
    const bool* enable = getMsg()->dataAs<bool>();
    return enable && *enable;
}

void CapConfigControlV3::redrawScreensaver()
{
    portStatusDisplayExternal.send("sigInitScreensaver");
}

void CapConfigControlV3::disableScreensaver()
{
    _screenSaverEnabled = false;
    screenSaverExit();
}

void CapConfigControlV3::repostProgressBar()
{
    const std::string* text = getMsg()->dataAs<std::string>();
    // The start signal goes back to the controller's own queue, with its text, so it is served
    // after the screensaver has been left rather than inside it.
    portStatusUpdateDefer.send("sigProgressBarStart", text ? *text : std::string());
    screenSaverExit();
}

void CapConfigControlV3::repostMediaLoading()
{
    // Counted so that a completion overtaking the repost can be matched to it.
    ++_repostedLoadings;
    portStatusUpdateDefer.send("sigMediaLoading");
    screenSaverExit();
}

void CapConfigControlV3::dropRepostedLoading()
{
    // Settles one loading whose completion came first. Repost makes the counts 1 and 0, the early
    // completion 1 and 1, and this returns both to 0. Opening the loading screen instead would
    // lock the transport with no completion left to unlock it.
    --_repostedLoadings;
    --_repostedLoadingsEnded;
}

void CapConfigControlV3::repostedMediaLoading()
{
    // The test keeps the count from going negative, which would upset the pairing with
    // completions.
    if (_repostedLoadings > 0)
        --_repostedLoadings;
    mediaLoading();
}

void CapConfigControlV3::transportEndsSaver()
{
    transportButtons();
    screenSaverExit();
}

void CapConfigControlV3::keyEndsSaver()
{
    portKeyPressEvent.send("sigClearModeButtons");
    screenSaverExit();
}

void CapConfigControlV3::shutdownFromSaver()
{
    // Unlike screenSaverExit(), this leaves the idle timer alone.
    portConfigControl.send("sigScreensaverComplete");
    sendGraticule("sigScreensaverComplete");
}

void CapConfigControlV3::shutdownFromAlarm()
{
    cancelDisplayTimer();
    portKeyPressEvent.send("sigClearModeButtons");
    portStatusUpdate.recallBack();
    portKeyPressEvent.send("sigFlashButtonsOff");
    // The system shuts down as from the modes: the panel's keys and lamps end here too.
    portKeyPressEvent.send("sigClearAllButtons");
}

void CapConfigControlV3::shutdownMessage()
{
    const std::string* text = getMsg()->dataAs<std::string>();
    portStatusDisplayExternal.send("sigDisplayWarningMessage", text ? *text : std::string());
}

void CapConfigControlV3::shutdownCancel()
{
    portConfigControl.recall();
}

void CapConfigControlV3::tossMultipleAlarms()
{
    // A repeat of the alarm on display, same parameter and same value, starts 30 seconds of
    // suppression. With value 4 showing, another 4 starts it while 6 does not. A valid timer id
    // means a window was already started, and repeats do not extend it.
    const auto* alarm = getMsg()->dataAs<CAlarmDisplayMessage>();
    if (!alarm || alarm->_param != _powertrainAlarmParam
        || static_cast<uint32_t>(alarm->_value) != _powertrainAlarmValue || _suppressAlarmsTimerID.isValid())
        return;
    _suppressAlarmsTimerID = suppressAlarmsTimer.informIn(_alarmSuppressTimeoutInterval);
    _supressPowertrainAlarms = true;
}

void CapConfigControlV3::recallAllStatusMessages()
{
    portStatusUpdate.recall();
    portKeyPressEvent.send("sigFlashButtonsOff");
}

void CapConfigControlV3::alarmComplete()
{
    portConfigControl.send("sigAlarmComplete");
}

void CapConfigControlV3::keyPressEndsAlarm()
{
    cancelDisplayTimer();
    portKeyPressEvent.send("sigClearModeButtons");
    recallAllStatusMessages();
}

void CapConfigControlV3::abortAlarm()
{
    cancelDisplayTimer();
    recallAllStatusMessages();
}

void CapConfigControlV3::powertrainNext()
{
    std::string text;
    getPowertrainAlarmMessage(text);
    portStatusDisplayExternal.send("sigDisplayWarningMessage", text);
}

void CapConfigControlV3::blockedTransportUpdate()
{
    portStatusDisplayExternal.send("sigInitUserStringMessage", eUserMessageType(33));
    armAlarmTimer();
}

bool CapConfigControlV3::mediaStateChanges() const
{
    // The two flags are opposites, so equal values mean a change. In data mode (true) a recordPlay
    // of true is a change; afterwards the mode is false and the same notice again is ignored.
    const bool* recordPlay = getMsg()->dataAs<bool>();
    return recordPlay && _mediaDataMode == *recordPlay;
}

void CapConfigControlV3::mediaStateChanged()
{
    // Dereferenced without a check: mediaStateChanges() must have accepted this message first.
    const bool recordPlay = *getMsg()->dataAs<bool>();
    _mediaDataMode = !recordPlay;
    portConfigControl.send(recordPlay ? "sigDataModeUnlockTransport" : "sigDataModeLockTransport");
    portStatusDisplayExternal.send("sigInitUserStringMessage", eUserMessageType(recordPlay ? 31 : 32));
    armAlarmTimer();
}

void CapConfigControlV3::recallStatusBack()
{
    portStatusUpdate.recallBack();
}

void CapConfigControlV3::keyEndsMediaMessage()
{
    cancelDisplayTimer();
    portKeyPressEvent.send("sigClearModeButtons");
    recallStatusBack();
}

void CapConfigControlV3::transportEndsMediaMessage()
{
    transportButtons();
    cancelDisplayTimer();
    recallStatusBack();
}
