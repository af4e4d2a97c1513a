// Scripted parts of a panel tree: capsules with the borders of the real parts that consume whatever reaches
// them (the harness's trace records it) and send what a test makes them send (from Harness::onMain).
#pragma once

#include "panelprotocols.h"

#include <string>

namespace panelharness {

// The hardware container's border: the display proxy's five display instances (0 transport control,
// 1 menu editors, 2 menu controller, 3 graticule control, 4 asynchronous handler) and the key paths.
class RecordingHardwareInterface : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portKeyPressEvent {this, "portKeyPressEvent", ProtocolConfigKeyPressEvent.base()};
    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.base(), {.replication = 5}};
    RTProtocol portTransportKeyPressEvent {
        this, "portTransportKeyPressEvent", ProtocolTransportKeyPressEvent.base()};

    // A key scan with one change, as the key path sends it: sigResetKeypadIdleTimeout, then the key's
    // signal ("sigConfigButton", "sigConfigButtonRelease" ...) to the menu controller.
    void pressMenuKey(const char* signal);
    // A transport key's signal to the transport control.
    void pressTransportKey(const char* signal);

    // What every signal on its ports runs.
    void consume() { }
};

// The menu controller's border (portStatusMessageUpdate is an end port here).
class ScriptedMenu : public RTActor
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
    RTProtocol portStatusMessageUpdate {this, "portStatusMessageUpdate", ProtocolDisplayUpdate.conjugate()};
    RTProtocol portTransportStatusRelay {
        this, "portTransportStatusRelay", ProtocolTransportKeyPressEvent.conjugate()};

    // What every signal on its ports runs.
    void consume() { }
};

// The transport control's border.
class ScriptedTransport : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portDisplayUpdate {this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate()};
    RTProtocol portKeyPressEvent {this, "portKeyPressEvent", ProtocolTransportKeyPressEvent.conjugate()};
    RTProtocol portTransportServer {
        this, "portTransportServer", ProtocolConfigMessagesTransport.conjugate(), {.notify = true}};
    RTProtocol portConfigControl {this, "portConfigControl", ProtocolConfigControl.conjugate()};
    RTProtocol portTransportStatusRelay {
        this, "portTransportStatusRelay", ProtocolTransportKeyPressEvent.base()};

    // What every signal on its ports runs.
    void consume() { }
};

// The graticule control's border.
class ScriptedGraticule : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portConfigMessages {
        this, "portConfigMessages", ProtocolConfigMessages.conjugate(), {.notify = true}};
    RTProtocol portDisplayUpdate {this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate()};
    RTProtocol portGraticuleControl {this, "portGraticuleControl", ProtocolGraticuleControl.conjugate()};

    // What every signal on its ports runs.
    void consume() { }
};

} // namespace panelharness
