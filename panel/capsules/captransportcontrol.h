// CapTransportControl: the front panel's transport controller. Transport keys become transport commands
// written through the configuration proxy; the recorder's reported transport state drives the transport
// screen, the button lamps and the menu controller; a command that brings no new state within 0.75 s puts
// the panel back to the last reported state (the command is not withdrawn). It yields to the menu
// controller's alarm display, transport locks, configuration menu, status browser, screen saver and
// data-mode lock, and selects clips and slots and deletes clips.
//
// The state machine is in captransportcontrol.cpp; the actions of the keys, locks and modes in
// captransportcontrol_keys.cpp; clip, slot and delete selection in captransportcontrol_selection.cpp.
#pragma once

#include "captransportcontrolinterface.h"

#include <cstdint>
#include <string>

class CapTransportControl : public CapTransportControlInterface
{
public:
    static const RTActorClass& rtClass();

    RTTiming userMessageTimer {this, "userMessageTimer"};
    RTProtocol portTransportStatusRelay {
        this, "portTransportStatusRelay", ProtocolTransportKeyPressEvent.base()};
    RTTiming repeatKeyTimer {this, "repeatKeyTimer"};
    // A loop-back pair: the end of an alarm display taken once what the menu controller sent with it is
    // served (the next alarm's display may be among it).
    RTProtocol portAlarmEnd {this, "portAlarmEnd", ProtocolConfigControl.base(), {.isPublic = false}};
    RTProtocol portAlarmEndIn {
        this, "portAlarmEndIn", ProtocolConfigControl.conjugate(), {.isPublic = false}};

    eTransportState_t latestTransportState() const { return _latestTransportState; }
    bool keyHeld() const { return _keyHeld; }

    // Messages of eUserMessageType this capsule raises.
    static constexpr int kMessageDeleteConfirm = 0;
    static constexpr int kMessagePressStop = 1;
    static constexpr int kMessageNoStorage = 5;
    static constexpr int kMessageNoClip = 6;
    static constexpr int kMessageCameraData = 41;

protected:
    void Set(eParam_t id, int value);
    void Set(eParam_t id, std::string value);
    uint32_t Get(eParam_t id);
    void Get(eParam_t id, std::string& value);
    void ResetTransportButtons();
    void setWaitForTransportAckTimer();
    void setRepeatKeyTimeout(RTTimespec interval);
    eParam_t GetSelectedSlotNameParamID();
    std::string GetCurrentClipName();
    void DeleteClip(std::string name);
    eMediaSlot_t GetNextSlotDeprecated(eMediaSlot_t slot);
    eMediaSlot_t GetNextRolloverSlotDeprecated(eMediaSlot_t slot);
    void SetCurrentClipName(std::string name);

private:
    // Helpers of the actions.
    void writeCommand(eTransportCommand_t command);
    void refreshTransportDisplay(RTPriority priority = RTPriority::General);
    void sendButtons(eTransportState_t state);
    void relayButtons(eTransportState_t state);
    void userMessage(int message);
    void startUserMessageTimer();
    void cancelAckTimer();
    void cancelUserMessageTimer();
    void cancelRepeatTimer();
    void refusedKey();

    // Entry and exit actions.
    void stoppedEntry();
    void stoppedExit();
    void cancelUserMessageTimerOnExit() { cancelUserMessageTimer(); }
    void cancelRepeatTimerOnExit() { cancelRepeatTimer(); }
    void transportLockedExit();

    // Start-up and the reported state.
    void displayBound();
    void transportModeChange();
    void ackTimeout();
    void stopKey();
    void consume() { }
    void deferIt() { defer(); }
    void refreshHigh();
    void refresh() { refreshTransportDisplay(); }
    void resetButtons() { ResetTransportButtons(); }
    void easterEgg();
    void warnFailing();
    void warnUnknown();

    bool isShutDown() const;
    bool isStopped() const;
    bool isPaused() const;
    bool isRecording() const;
    bool isRewinding() const;
    bool isFastForwarding() const;
    bool isPlaying() const;
    bool isFailing() const;
    bool wasActive() const;
    bool keyNotHeld() const { return !_keyHeld; }

    // Keys and commands.
    void rewind();
    void fastForward();
    void play();
    void record();
    void recordFromStopped();
    void stepForward();
    void stepReverse();
    void stepForwardRepeat();
    void stepReverseRepeat();
    void stopCommand();
    void stopCommandWithAck();
    void refusedKeyReset();
    void refreshAndReset();
    void heldRewindLamps() { sendButtons(eTransportState_Reverse1x); }
    void heldFastForwardLamps() { sendButtons(eTransportState_FastForward2x); }
    void heldPlayLamps() { sendButtons(eTransportState_Play); }
    void heldRecordLamps() { sendButtons(eTransportState_Record); }
    void stoppedLamps() { sendButtons(eTransportState_Stopped); }
    void keyReleasedRecallAck();
    void keyReleasedRecallReports();
    void recordReleasedRecallAck();
    void recordReleasedRecallReports();
    void reportWhileHeld();
    void reportWhileStepping();
    void stepReleased();

    // Locks and menu modes.
    void alarmEnding();
    void alarmGoesOn();
    void alarmComplete();
    void abortAlarm();
    void lockedKeyPress();
    void unlockTransport();
    // The menu controller sends an unlock at a higher priority than its lock, so when both are queued at
    // once the unlock comes first: it is kept, and the lock it belongs to is then taken as undone.
    void unlockAhead() { ++_unlocksAhead; }
    bool lockUndone() const { return _unlocksAhead > 0; }
    void takeUnlockAhead() { --_unlocksAhead; }
    // An alarm ends a lock without its unlock; that unlock still comes, late, and belongs to no lock to come.
    void lockExit();
    bool unlockLate() const { return _locksEndedByAlarm > 0; }
    void takeUnlockLate() { --_locksEndedByAlarm; }
    // A lock while locked ends with the first unlock; the unlock of the second lock finds no lock and has
    // none to come, so it is dropped rather than counted ahead.
    void lockOverlaps() { ++_locksOverlapped; }
    bool unlockOfOverlap() const { return _locksOverlapped > 0; }
    void takeUnlockOfOverlap() { --_locksOverlapped; }
    void lockedButtons() { sendButtons(_latestTransportState); }
    void abortConfigDeferKey();
    void abortConfigDeferReport();
    bool reportsStopped() const;
    void configComplete();
    void abortedConfigComplete();
    void purgeKeys();
    void abortStatusDeferKey();
    void abortStatusDeferReport();
    void statusComplete();
    void abortedStatusComplete();
    void confirmedStatusComplete();
    void statusAlarmComplete();
    void screensaverComplete();
    void configScreensaverComplete();
    void configScreensaverKey();
    void configScreensaverAbort();
    void screensaverReport();
    void dataModeLockedKey();

    // Clip, slot and delete selection.
    void selectNext();
    void selectPrevious();
    void selectNextRepeat();
    void selectPreviousRepeat();
    void selectClipReleased();
    void slotSelect();
    void slotSelectFromPause();
    void slotSelectReleased();
    void deleteClipPressed();
    bool noMedium() const;
    bool noClip() const;
    void showNoStorage();
    void showNoClip();
    void showDeleteConfirm();
    void deleteClipReleased();
    void confirmDelete();
    void cancelDelete();
    void endDeleteWithReset();
    void endNoMediaMessage();

    RTTimerId _transportStateAckTimerID;
    eTransportState_t _latestTransportState = eTransportState_Idle;
    RTTimespec _transportStateAckTimeoutInterval {0, 750000000};
    bool _keyHeld = false;
    int _unlocksAhead = 0; // unlocks that came before their locks
    int _locksEndedByAlarm = 0; // locks whose unlock has not come yet
    int _locksOverlapped = 0; // locks taken while locked whose unlock has not come yet
    RTTimespec _userMessageTimeoutInterval {1, 250000000};
    RTTimerId _userMessageTimerID;
    RTTimespec _repeatKeyInitialTimeoutInterval {1, 0};
    RTTimespec _repeatKeyTimeoutInterval {0, 500000000};
    RTTimerId _repeatKeyTimerID;
    RTTimespec _repeatKeySingleStepInterval {0, 100000000};

    // What the delete key found at its press: the selected slot and the clip that the confirmation deletes.
    uint32_t _deleteSlot = 0;
    std::string _clipToDelete;
};
