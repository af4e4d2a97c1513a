// CapFrontPanelInterfaceGeneric: the pure container of the panel hardware's capsules, the display proxy
// and the front-panel control. Its border relays the menu and transport keys out of the front-panel control
// and the five display instances into the display proxy, index for index. No behaviour.
#pragma once

#include "capdisplayproxybase.h"
#include "capfrontpanelcontrolbase.h"
#include "panelprotocols.h"

class CapFrontPanelInterfaceGeneric : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTRole capDisplayProxy {this, "capDisplayProxy", &CapDisplayProxyBase::rtClass, RTRole::Optional};
    RTRole capFrontPanelControlR1 {
        this, "capFrontPanelControlR1", &CapFrontPanelControlBase::rtClass, RTRole::Optional};
    RTFrame frame {this};

    RTProtocol portKeyPressEvent {
        this, "portKeyPressEvent", ProtocolConfigKeyPressEvent.base(), {.relay = true}};
    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.base(), {.replication = 5, .relay = true}};
    RTProtocol portTransportKeyPressEvent {
        this, "portTransportKeyPressEvent", ProtocolTransportKeyPressEvent.base(), {.relay = true}};
};
