// CapFrontPanelControlBase, the front-panel control's key relay: a stand-in until the front-panel control
// is built. With two forward adapters it relays the key-scan handler's menu keys to the menu controller and
// its transport keys to the transport control, and the button-lamp requests back, by signal name.
#pragma once

#include "capkeyscanhandler.h"
#include "panelprotocols.h"
#include "rtforwardadapter.h"

class CapFrontPanelControlBase : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portConfigKeyPressEvent {this, "portConfigKeyPressEvent", ProtocolConfigKeyPressEvent.base()};
    RTProtocol portTransportKeyPressEvent {
        this, "portTransportKeyPressEvent", ProtocolTransportKeyPressEvent.base()};
    RTProtocol portConfigKeyPressEventHandle {
        this, "portConfigKeyPressEventHandle", ProtocolConfigKeyPressEvent.conjugate(), {.isPublic = false}};
    RTProtocol portTransportKeyPressEventHandle {this, "portTransportKeyPressEventHandle",
        ProtocolTransportKeyPressEvent.conjugate(), {.isPublic = false}};
    RTLog log {this};
    RTRole capKeyScanHandler {this, "capKeyScanHandler", &CapKeyScanHandler::rtClass, RTRole::Optional};
    RTFrame frame {this};

protected:
    void initAdapters();

private:
    void relayConfigKeys();
    void relayTransportKeys();
    void relay(const RTForwardAdapter& adapter, RTProtocol& to);

    RTForwardAdapter _configKeyAdapter;
    RTForwardAdapter _transportKeyAdapter;
};
