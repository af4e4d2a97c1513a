// CapTransportControl, the transport control: a stand-in until the transport is built. It has the
// transport control's ports and does what the menu side relies on: each transport state it is told of
// goes to the menu controller as sigUpdateTransportButtons, and the configuration modes are unlocked while
// the transport is stopped and locked otherwise. Everything else that reaches it is consumed (the runtime's
// message trace shows it).
#pragma once

#include "panelprotocols.h"
#include "paneltypes.h"

class CapTransportControl : public RTActor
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

    // The last state the configuration proxy gave, -1 before the first.
    int transportState() const { return _state; }

private:
    void consume() { }
    void transportModeChange();

    int _state = -1;
};
