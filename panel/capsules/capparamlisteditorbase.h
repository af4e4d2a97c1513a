// CapParamListEditorBase: the border of the menu's list editors and of the status browser, as the menu
// controller's roles bind it. Its relay ports lead nowhere here; it has no behaviour of its own.
#pragma once

#include "panelprotocols.h"

class CapParamListEditorBase : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portConfigServer {
        this, "portConfigServer", ProtocolConfigMessages.conjugate(), {.relay = true}};
    RTProtocol portKeyPressEvent {
        this, "portKeyPressEvent", ProtocolConfigKeyPressEvent.conjugate(), {.notify = true}};
    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate(), {.relay = true}};
    RTProtocol portConfigControl {this, "portConfigControl", ProtocolConfigControl.base()};
    // The client end of the service "ConfigDataRead", registered at run time.
    RTProtocol portConfigClientDataRead {this, "portConfigClientDataRead", ProtocolConfigMessages.conjugate(),
        {.isPublic = false, .notify = true}};
};
