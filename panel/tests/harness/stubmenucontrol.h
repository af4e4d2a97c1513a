// StubMenuControl: a scripted menu controller for the frame's tests (class name CapConfigControlV3, so that
// traces read as with the real one). It has the controller's border in its order and answers what the rest
// of the frame relies on: the lock and abort requests of the transport control, the alarm-present and
// shutdown notices, and the Config, Media and Status keys (a press opens the mode, a second press of the same
// key ends it). Everything else that reaches it is consumed (the runtime's message trace shows it). Tests
// script it through its public operations.
//
// In the real controller portDisplayUpdate and portConfigServer relay to the plugged-in list editor; here
// they are its own end ports, so a test can send and invoke on them as an editor would.
#pragma once

#include "panelprotocols.h"
#include "paneltypes.h"

namespace panelharness {

class StubMenuControl : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portDisplayUpdate {this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate()};
    RTProtocol portKeyPressEvent {this, "portKeyPressEvent", ProtocolConfigKeyPressEvent.conjugate()};
    RTProtocol portConfigServer {
        this, "portConfigServer", ProtocolConfigMessages.conjugate(), {.notify = true}};
    RTProtocol portConfigControl {this, "portConfigControl", ProtocolConfigControl.base()};
    RTProtocol portGraticuleControl {this, "portGraticuleControl", ProtocolGraticuleControl.base()};
    RTProtocol portStatusUpdate {this, "portStatusUpdate", ProtocolStatusUpdate.conjugate()};
    RTProtocol portStatusMessageUpdate {
        this, "portStatusMessageUpdate", ProtocolDisplayUpdate.conjugate(), {.relay = true}};
    RTProtocol portTransportStatusRelay {
        this, "portTransportStatusRelay", ProtocolTransportKeyPressEvent.conjugate()};
    RTProtocol portStatusDisplayExternal {
        this, "portStatusDisplayExternal", ProtocolDisplayUpdate.conjugate(), {.isPublic = false}};
    RTLog log {this};

    enum class Mode { None, Config, Media, Status };

    // Scripting: what the real controller does when it opens or ends a mode, shows an alarm or starts the
    // screen saver.
    void enterMode(Mode mode);
    void endMode();
    void showAlarm();
    void startScreensaver();

    Mode mode() const { return _mode; }
    bool configLocked() const { return _configLocked; }
    bool alarmShown() const { return _alarmShown; }
    bool screensaverShown() const { return _screensaver; }

private:
    void consume() { }
    void lockConfig() { _configLocked = true; }
    void unlockConfig() { _configLocked = false; }
    void abortConfig();
    void abortStatus();
    void abortAlarm();
    void abortScreensaver();
    void alarmPresent();
    void systemShutdown();
    void modeKey();

    Mode _mode = Mode::None;
    bool _configLocked = false;
    bool _alarmShown = false;
    bool _screensaver = false;
};

} // namespace panelharness
