// CapPushButtonChangeInterruptHandlerGRV4, the push-button interrupt loop on PushButtonInterruptThread: a
// stand-in until key scanning is built. It holds its port and waits for nothing.
#pragma once

#include "panelprotocols.h"

class CapPushButtonChangeInterruptHandlerGRV4 : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portPushButtonChange {this, "portPushButtonChange", ProtlPushButtonChange.base()};
};
