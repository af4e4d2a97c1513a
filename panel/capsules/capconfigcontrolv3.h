// CapConfigControlV3, the menu controller: the configuration, media and status modes entered with the mode
// keys, the configuration lock the transport control asks for, key routing to the plugged-in list editor,
// and the transient screens between the modes (alarms, shutdown, low battery, screensaver, progress bar,
// media loading and media mode messages).
//
// The three list editors are incarnated once into capParamListEditor and imported into capConfigEditor
// while their mode is active; their configuration and display ports pass through the relay ports
// portConfigServer and portDisplayUpdate, their keys through portKeyPressEventEdit.
#pragma once

#include "alarmvector.h"
#include "capparamlisteditorbase.h"
#include "panelprotocols.h"
#include "paneltypes.h"
#include "rtforwardadapter.h"

#include <cstddef>
#include <string>

class CapConfigControlV3 : public RTActor
{
public:
    static const RTActorClass& rtClass();

    // The border, in the order the container sees it.
    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate(), {.relay = true}};
    RTProtocol portKeyPressEvent {this, "portKeyPressEvent", ProtocolConfigKeyPressEvent.conjugate()};
    RTProtocol portConfigServer {
        this, "portConfigServer", ProtocolConfigMessages.conjugate(), {.relay = true}};
    RTProtocol portConfigControl {this, "portConfigControl", ProtocolConfigControl.base()};
    RTProtocol portGraticuleControl {this, "portGraticuleControl", ProtocolGraticuleControl.base()};
    RTProtocol portStatusUpdate {this, "portStatusUpdate", ProtocolStatusUpdate.conjugate()};
    RTProtocol portStatusMessageUpdate {
        this, "portStatusMessageUpdate", ProtocolDisplayUpdate.conjugate(), {.relay = true}};
    RTProtocol portTransportStatusRelay {
        this, "portTransportStatusRelay", ProtocolTransportKeyPressEvent.conjugate()};

    RTRole capConfigEditor {this, "capConfigEditor", &CapParamListEditorBase::rtClass, RTRole::Plugin};
    RTRole capParamListEditor {
        this, "capParamListEditor", &CapParamListEditorBase::rtClass, RTRole::Optional, 3};

    RTFrame frame {this};
    RTProtocol portKeyPressEventEdit {
        this, "portKeyPressEventEdit", ProtocolConfigKeyPressEvent.base(), {.isPublic = false}};
    RTLog log {this};
    RTTiming alarmDisplayTimer {this, "alarmDisplayTimer"};
    RTProtocol portStatusDisplayExternal {
        this, "portStatusDisplayExternal", ProtocolDisplayUpdate.conjugate(), {.isPublic = false}};
    RTTiming keyPadIdleTimer {this, "keyPadIdleTimer"};
    RTTiming suppressAlarmsTimer {this, "suppressAlarmsTimer"};
    // A loop-back pair: a status event re-posted to the controller's own queue.
    RTProtocol portStatusUpdateDefer {
        this, "portStatusUpdateDefer", ProtocolStatusUpdate.base(), {.isPublic = false}};
    RTProtocol portStatusUpdateDeferIn {
        this, "portStatusUpdateDeferIn", ProtocolStatusUpdate.conjugate(), {.isPublic = false}};
    // A loop-back pair: an alarm's warning drawn once what was queued ahead of it is served. A transport
    // report taken before the alarm's notice redraws the transport page then, under the warning, not over it.
    RTProtocol portWarning {this, "portWarning", ProtocolDisplayUpdate.conjugate(), {.isPublic = false}};
    RTProtocol portWarningIn {this, "portWarningIn", ProtocolDisplayUpdate.base(), {.isPublic = false}};

    bool configLocked() const { return _configLocked; }
    bool mediaDataMode() const { return _mediaDataMode; }
    bool screenSaverEnabled() const { return _screenSaverEnabled; }
    bool powertrainAlarmsSuppressed() const { return _supressPowertrainAlarms; }
    eTransportState_t transportState() const { return _transportState; }
    bool keyPadIdleTimerRunning() const { return _keyPadIdleTimerID.isValid(); }

    static constexpr RTTimespec _keyPadIdleTimeoutInterval {180, 0};
    static constexpr RTTimespec _alarmDisplayTimeoutInterval {3, 0};
    static constexpr RTTimespec _warningDisplayTimeoutInterval {1, 500000000};
    static constexpr RTTimespec _alarmSuppressTimeoutInterval {30, 0};

protected:
    void resetKeyPadIdleTimer();
    void getPowertrainAlarmMessage(std::string& text);

    RTActorId _statusBrowserID;
    RTActorId _configListEditorID;
    RTForwardAdapter _configKeyPressForwardAdapter;
    RTActorId _mediaListEditorID;
    RTTimerId _alarmDisplayTimerID;
    uint32_t _currentPowertrainDisplayIndex = 0;
    uint32_t _powertrainAlarmValue = 0;
    eParam_t _powertrainAlarmParam = eParam_t(0);
    RTTimerId _keyPadIdleTimerID;
    bool _screenSaverEnabled = false;
    int32_t _screenSaverTimerCount = 0;
    eTransportState_t _transportState = eTransportState_t(1);
    bool _configLocked = false;
    bool _supressPowertrainAlarms = false;
    RTTimerId _suppressAlarmsTimerID;
    bool _mediaDataMode = false;
    // Media loading reposted from the screensaver and not yet back, and how many of those already had
    // their completion (which, queued ahead of the repost, comes first).
    int _repostedLoadings = 0;
    int _repostedLoadingsEnded = 0;
    std::size_t _currentSystemAlarm = 0;
    AlarmVector _systemAlarms;
    // The alarms of the last list shown: a later list shows them again only when raised again.
    AlarmVector _shownSystemAlarms;

private:
    // Initial transition, entries and exits.
    void initial();
    void configIdleEntry();
    void configLockedEntry();
    void configUnlockedEntry();
    void configEntry();
    void configExit();
    void mediaEntry();
    void mediaExit();
    void statusEntry();
    void statusExit();
    void transientExit();

    // Modes (TOP and ActiveUIModesS).
    void resetIdle() { resetKeyPadIdleTimer(); }
    void screenSaverEnable();
    void alarmPresent();
    void systemShutdown();
    void transportButtons();
    void suppressTimeout() { _supressPowertrainAlarms = false; }
    void mediaStateChange2();
    void lockedButton();
    void unlockConfig();
    void lockConfig();
    void clearModeButtons();
    void configComplete();
    void abortMedia();
    void forwardKey();
    void forwardKeyAndResetIdle();
    void keepStatusButtonLEDOn();
    void relightStatus();
    void redirectFromStatus();
    void statusComplete();
    void refreshTransport();
    bool locked() const { return _configLocked; }
    bool dataMode() const { return _mediaDataMode; }
    bool isConfigButton() const;

    // Transient screens.
    void deferIt() { defer(); }
    void consume() { }
    void alarmStart();
    void alarmStartFromSaver();
    void mediaAlarmFromModes();
    void mediaAlarmFromSaver();
    void mediaAlarmText();
    void powertrainStart();
    void systemAlarmFromModes();
    void systemAlarmFromSaver();
    void systemAlarmStart();
    void lowBattery();
    void lowBatteryFromSaver();
    void lowBatteryFromAlarm();
    void progressBar();
    void mediaLoading();
    void mediaUnloading();
    void idleTimeout();
    void blockedTransportUpdate();
    void shutdownFromSaver();
    void shutdownFromAlarm();
    void shutdownMessage();
    void shutdownCancel();
    void tossMultipleAlarms();
    bool suppressed() const { return _supressPowertrainAlarms; }
    void keyPressEndsAlarm();
    void abortAlarm();
    void recallAllStatusMessages();
    void alarmComplete();
    void powertrainNext();
    bool powertrainDone() const { return _currentPowertrainDisplayIndex >= 32; }
    void armAlarmTimer();
    void showWarning(const char* signal, const std::string& text);
    void drawWarning();
    void systemAlarmNext();
    bool systemAlarmsDone() const { return _currentSystemAlarm >= _systemAlarms.size(); }
    void showSystemAlarm();
    void shutdownLEDs();
    void screenSaverExit();
    void saverEnableChange();
    bool enableTrue() const;
    void redrawScreensaver();
    void disableScreensaver();
    void repostProgressBar();
    void repostMediaLoading();
    bool repostedLoadingPending() const { return _repostedLoadings > _repostedLoadingsEnded; }
    void repostedLoadingEnded() { ++_repostedLoadingsEnded; }
    bool repostedLoadingAlreadyEnded() const { return _repostedLoadingsEnded > 0; }
    void dropRepostedLoading();
    void repostedMediaLoading();
    void transportEndsSaver();
    void keyEndsSaver();
    void progressComplete();
    void mediaLoadingComplete();
    bool mediaStateChanges() const;
    void mediaStateChanged();
    void recallStatusBack();
    void keyEndsMediaMessage();
    void transportEndsMediaMessage();

    void cancelDisplayTimer();
    void sendGraticule(const char* signal);
};
