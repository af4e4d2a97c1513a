// CapKeyScanHandler, the key-scan handler's border: a stand-in until key scanning is built. It holds the
// two key ports (base ends: keys out, button-lamp requests in) and consumes what reaches it (the runtime's
// message trace shows it); tests send keys on its ports.
#pragma once

#include "panelprotocols.h"

class CapKeyScanHandler : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portConfigKeyPressEvent {this, "portConfigKeyPressEvent", ProtocolConfigKeyPressEvent.base()};
    RTProtocol portTransportKeyPressEvent {
        this, "portTransportKeyPressEvent", ProtocolTransportKeyPressEvent.base()};

protected:
    void consume() { }
};
