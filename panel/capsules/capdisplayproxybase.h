// CapDisplayProxyBase, the display proxy's border: a stand-in until the display is built. Its display port
// has five instances, one per sender (0 the transport control, 1 the menu's editors, 2 the menu
// controller, 3 the graticule control, 4 the asynchronous configuration handler). It consumes what
// reaches it (the runtime's message trace shows it).
#pragma once

#include "panelprotocols.h"

class CapDisplayProxyBase : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.base(), {.replication = 5}};

protected:
    void consume() { }
};
