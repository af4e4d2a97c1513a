// The transport control's actions: transport keys and commands, locks and the menu controller's modes.
#include "captransportcontrol.h"

// ---- keys and commands

void CapTransportControl::rewind()
{
    setWaitForTransportAckTimer();
    writeCommand(eTransportCommand_Rewind);
    // The flag stays set until a keyReleased action clears it; meanwhile keyNotHeld() is false.
    _keyHeld = true;
}

void CapTransportControl::fastForward()
{
    setWaitForTransportAckTimer();
    writeCommand(eTransportCommand_FastForward);
    _keyHeld = true;
}

void CapTransportControl::play()
{
    writeCommand(eTransportCommand_Play);
    refreshTransportDisplay();
    _keyHeld = true;
    setWaitForTransportAckTimer();
}

// Unlike rewind, fastForward and play, this leaves _keyHeld alone, which is why the recordReleased
// actions have no flag to clear.
void CapTransportControl::record()
{
    writeCommand(eTransportCommand_Record);
    setWaitForTransportAckTimer();
}

void CapTransportControl::recordFromStopped()
{
    // A nonzero value only raises the message; the record command is still written.
    if (Get(eParamID_CameraData) != 0)
        userMessage(kMessageCameraData);
    record();
}

void CapTransportControl::stepForward()
{
    // The press steps once and arms the long first interval; each repeat then arms the short one.
    // A held key steps at 0 s, 1.0 s, 1.1 s, 1.2 s and so on.
    setRepeatKeyTimeout(_repeatKeyInitialTimeoutInterval);
    writeCommand(eTransportCommand_StepForward);
}

void CapTransportControl::stepReverse()
{
    setRepeatKeyTimeout(_repeatKeyInitialTimeoutInterval);
    writeCommand(eTransportCommand_StepReverse);
}

void CapTransportControl::stepForwardRepeat()
{
    setRepeatKeyTimeout(_repeatKeySingleStepInterval);
    writeCommand(eTransportCommand_StepForward);
}

void CapTransportControl::stepReverseRepeat()
{
    setRepeatKeyTimeout(_repeatKeySingleStepInterval);
    writeCommand(eTransportCommand_StepReverse);
}

void CapTransportControl::stopCommand()
{
    writeCommand(eTransportCommand_Stop);
    // No acknowledgement is awaited here, and a wait left by an earlier command ends too;
    // stopCommandWithAck starts a new wait instead.
    cancelAckTimer();
}

void CapTransportControl::stopCommandWithAck()
{
    writeCommand(eTransportCommand_Stop);
    setWaitForTransportAckTimer();
}

void CapTransportControl::refusedKey()
{
    userMessage(kMessagePressStop);
    startUserMessageTimer();
}

void CapTransportControl::refusedKeyReset()
{
    refusedKey();
    ResetTransportButtons();
}

void CapTransportControl::refreshAndReset()
{
    refreshTransportDisplay();
    ResetTransportButtons();
}

void CapTransportControl::keyReleasedRecallAck()
{
    // A timeout deferred while the key was down is taken up now. keyReleasedRecallReports is the
    // counterpart for a deferred report.
    transportStateAckTimer.recall();
    _keyHeld = false;
}

void CapTransportControl::keyReleasedRecallReports()
{
    portTransportServer.recall();
    _keyHeld = false;
}

void CapTransportControl::recordReleasedRecallAck()
{
    transportStateAckTimer.recall();
}

void CapTransportControl::recordReleasedRecallReports()
{
    portTransportServer.recall();
}

void CapTransportControl::reportWhileHeld()
{
    // The report wins over the command's timeout; both wait for the key's release.
    transportStateAckTimer.purge();
    // The purge drops a timeout that was already deferred, the cancel stops one still running.
    // With only one of them, an old timeout could still follow the report.
    cancelAckTimer();
    defer();
}

void CapTransportControl::reportWhileStepping()
{
    // The report itself waits for stepReleased, but the display is refreshed at once, so it keeps
    // up during a long run of steps.
    defer();
    refreshTransportDisplay();
}

void CapTransportControl::stepReleased()
{
    portTransportServer.recall();
}

// ---- locks and the menu controller's modes

void CapTransportControl::abortAlarm()
{
    portConfigControl.send("sigAbortAlarm");
}

void CapTransportControl::alarmEnding()
{
    portAlarmEnd.send("sigAlarmComplete");
}

void CapTransportControl::alarmGoesOn()
{
    // A key pressed in between ends the new display.
    portKeyPressEvent.recall();
}

void CapTransportControl::alarmComplete()
{
    // The lamps first return to the last state taken; a report recalled below may then change
    // them.
    sendButtons(_latestTransportState);
    transportStateAckTimer.recall();
    portTransportServer.recall();
    portKeyPressEvent.recall();
    // What the menu controller sent with the end (the screen refresh, a mode's notice) after them.
    portConfigControl.recall();
}

void CapTransportControl::unlockTransport()
{
    portKeyPressEvent.recall();
    portTransportServer.recall();
}

// The key is kept, not lost: abortedConfigComplete recalls it once the menu has ended.
void CapTransportControl::abortConfigDeferKey()
{
    portConfigControl.send("sigAbortConfig");
    defer();
}

void CapTransportControl::abortConfigDeferReport()
{
    defer();
    portConfigControl.send("sigAbortConfig");
}

bool CapTransportControl::reportsStopped() const
{
    // A message without data counts as not stopped.
    const auto* state = getMsg()->dataAs<eTransportState_t>();
    return state && *state == eTransportState_Stopped;
}

void CapTransportControl::configComplete()
{
    portTransportServer.recall();
    refreshTransportDisplay();
}

void CapTransportControl::abortedConfigComplete()
{
    // Keys are recalled before the reports that configComplete recalls.
    portKeyPressEvent.recall();
    configComplete();
}

void CapTransportControl::purgeKeys()
{
    // Deferred keys are dropped rather than recalled, so a press made earlier does not act later.
    portKeyPressEvent.purge();
}

void CapTransportControl::abortStatusDeferKey()
{
    portConfigControl.send("sigAbortStatus");
    defer();
}

void CapTransportControl::abortStatusDeferReport()
{
    portConfigControl.send("sigAbortStatus");
    defer();
}

void CapTransportControl::statusComplete()
{
    portTransportServer.recall();
}

void CapTransportControl::abortedStatusComplete()
{
    portKeyPressEvent.recall();
    portTransportServer.recall();
}

void CapTransportControl::confirmedStatusComplete()
{
    // Unlike statusComplete, this also brings back a deferred acknowledge timeout, so a command
    // still waiting for its state is not forgotten.
    transportStateAckTimer.recall();
    portTransportServer.recall();
}

void CapTransportControl::statusAlarmComplete()
{
    portTransportServer.recall();
}

void CapTransportControl::configScreensaverComplete()
{
    transportStateAckTimer.recall();
    portConfigControl.recall();
    portKeyPressEvent.recall();
    portTransportServer.recall();
}

void CapTransportControl::configScreensaverKey()
{
    defer();
    // The lamps show the last reported state while the key waits for configScreensaverComplete to
    // recall it.
    sendButtons(_latestTransportState);
}

void CapTransportControl::configScreensaverAbort()
{
    defer();
    portConfigControl.send("sigAbortScreensaver");
}

void CapTransportControl::screensaverReport()
{
    // The last state taken, not the news: it only tells the menu controller to end its screen saver.
    relayButtons(_latestTransportState);
    defer();
}

void CapTransportControl::screensaverComplete()
{
    // The lamps are set from the last state taken before the deferred report is recalled, so a
    // newer state has the last word.
    sendButtons(_latestTransportState);
    portTransportServer.recall();
}

void CapTransportControl::dataModeLockedKey()
{
    // The key is neither deferred nor turned into a command; only the lamps and the relayed state
    // are sent again.
    sendButtons(_latestTransportState);
    relayButtons(_latestTransportState);
}
