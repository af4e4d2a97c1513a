// The front-panel control's key relay stand-in.
#include "capfrontpanelcontrolbase.h"

const RTActorClass& CapFrontPanelControlBase::rtClass()
{
    using C = CapFrontPanelControlBase;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapFrontPanelControlBase")
        .states({"S1"})
        .initial("TOP", &C::initAdapters, "S1")
        .transitions({
            {"S1", "portConfigKeyPressEvent", "*", &C::relayConfigKeys, rtStay},
            {"S1", "portConfigKeyPressEventHandle", "*", &C::relayConfigKeys, rtStay},
            {"S1", "portTransportKeyPressEvent", "*", &C::relayTransportKeys, rtStay},
            {"S1", "portTransportKeyPressEventHandle", "*", &C::relayTransportKeys, rtStay},
        })
        .connectors({
            {"portConfigKeyPressEventHandle", "capKeyScanHandler.portConfigKeyPressEvent"},
            {"portTransportKeyPressEventHandle", "capKeyScanHandler.portTransportKeyPressEvent"},
        })
        .build();
    // clang-format on
    return cls;
}

void CapFrontPanelControlBase::initAdapters()
{
    _configKeyAdapter.init(portConfigKeyPressEvent, portConfigKeyPressEventHandle);
    _transportKeyAdapter.init(portTransportKeyPressEvent, portTransportKeyPressEventHandle);
}

void CapFrontPanelControlBase::relayConfigKeys()
{
    RTProtocol* from = getMsg()->getPort();
    relay(_configKeyAdapter,
        from == &portConfigKeyPressEvent ? portConfigKeyPressEventHandle : portConfigKeyPressEvent);
}

void CapFrontPanelControlBase::relayTransportKeys()
{
    RTProtocol* from = getMsg()->getPort();
    relay(_transportKeyAdapter,
        from == &portTransportKeyPressEvent ? portTransportKeyPressEventHandle : portTransportKeyPressEvent);
}

void CapFrontPanelControlBase::relay(const RTForwardAdapter& adapter, RTProtocol& to)
{
    // Binding notices are the runtime's own; they are not relayed.
    if (getMsg()->getSignal() < RTProtocolDescriptor::firstSignal)
        return;
    if (adapter.getSignal(getMsg(), to) == 0) {
        log.show("Repeater: error forwarding signal - ");
        log.log(getSignalName());
        return;
    }
    adapter.forward(getMsg(), to);
}
