// CapDisplayProxyBase: the display proxy's border and its screen role. The display port has five
// instances, one per sender (0 the transport control, 1 and 2 the menu controller, 3 the graticule
// control, 4 the asynchronous configuration handler); portDisplayUpdateInternal reaches the look in
// capDisplayControl.
#pragma once

#include "capdisplaybase.h"
#include "panelprotocols.h"

class CapDisplayProxyBase : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.base(), {.replication = 5}};
    RTLog log {this};
    RTProtocol portDisplayUpdateInternal {
        this, "portDisplayUpdateInternal", ProtocolDisplayUpdate.conjugate(), {.isPublic = false}};
    RTRole capDisplayControl {this, "capDisplayControl", &CapDisplayBase::rtClass, RTRole::Optional};
};
