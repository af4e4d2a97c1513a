// CapTavinFrontPanelLEDs, the LED capsule on AudioLEDUpdateThread: a stand-in until the LED capsule is
// built. It consumes what reaches it (the runtime's message trace shows it).
#pragma once

#include "panelprotocols.h"

class CapTavinFrontPanelLEDs : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portDisplayUpdate {this, "portDisplayUpdate", ProtocolDisplayUpdate.base()};

private:
    void consume() { }
};
