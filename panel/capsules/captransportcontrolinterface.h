// CapTransportControlInterface: the border the transport control shares with its base in the model: the
// log port, the display, key, configuration and menu ports and the acknowledge timer. Used only as the
// base of CapTransportControl.
#pragma once

#include "panelprotocols.h"
#include "paneltypes.h"

class CapTransportControlInterface : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTLog log {this};
    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate(), {.notify = true}};
    RTProtocol portKeyPressEvent {this, "portKeyPressEvent", ProtocolTransportKeyPressEvent.conjugate()};
    RTProtocol portTransportServer {
        this, "portTransportServer", ProtocolConfigMessagesTransport.conjugate()};
    RTTiming transportStateAckTimer {this, "transportStateAckTimer"};
    RTProtocol portConfigControl {this, "portConfigControl", ProtocolConfigControl.conjugate()};
};
