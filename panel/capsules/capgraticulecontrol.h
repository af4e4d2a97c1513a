// CapGraticuleControl, the graticule control: a stand-in until the graticule control is built. It has its
// ports and consumes what reaches it (the runtime's message trace shows it).
#pragma once

#include "panelprotocols.h"

class CapGraticuleControl : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portConfigMessages {
        this, "portConfigMessages", ProtocolConfigMessages.conjugate(), {.notify = true}};
    RTProtocol portDisplayUpdate {this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate()};
    RTProtocol portGraticuleControl {this, "portGraticuleControl", ProtocolGraticuleControl.conjugate()};

private:
    void consume() { }
};
