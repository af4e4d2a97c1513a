// CapDisplayBase: the root of every look capsule, the screen that lives in the display proxy's
// capDisplayControl role. It receives the proxy's display requests on portDisplayUpdate.
#pragma once

#include "panelprotocols.h"

class CapDisplayBase : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portDisplayUpdate {this, "portDisplayUpdate", ProtocolDisplayUpdate.base()};
    RTLog log {this};

    virtual void DoInitDisplay() { }

protected:
    // The initial transition's work; each look base adds its own.
    virtual void initialTransition() { }

private:
    void initialT() { initialTransition(); }
};
