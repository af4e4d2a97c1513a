// CapTavinUIContainer: the top capsule of the front-panel program. It holds the user-interface controls
// (CapUIControl), the configuration proxy and the panel hardware's container, and wires them: requests and
// notices between the controls and the proxy, keys from the hardware to the controls, the controls' and
// the asynchronous handler's display requests to the display proxy. Its initial transition creates the
// hardware container; without it the program ends with -1.
//
// The class is a template over the classes of its parts so that a test can put scripted parts in their
// places with the same wiring; the program uses CapTavinUIContainer.
#pragma once

#include "capconfigmessagequeueproxy.h"
#include "capfrontpanelinterfacetavin.h"
#include "capuicontrol.h"
#include "panelexit.h"

template <class UIControl, class Proxy, class Hardware, class HardwareDeclared = Hardware>
class CapTavinUIContainerOf : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTRole capUIControl {this, "capUIControl", &UIControl::rtClass, RTRole::Fixed};
    RTRole capConfigMessageQueueProxyR1 {
        this, "capConfigMessageQueueProxyR1", &Proxy::rtClass, RTRole::Fixed};
    RTRole capHardwareInterface {this, "capHardwareInterface", &HardwareDeclared::rtClass, RTRole::Optional};
    RTFrame frame {this};

private:
    void initialize()
    {
        if (frame.incarnate(capHardwareInterface, Hardware::rtClass()).isValid())
            return;
        context()->perror("Incarnation failed (capHardwareInterface): ");
        uiError("Unable to incarnate front panel interface, major problem exiting with value = -1");
        panelExit(-1);
    }
};

using CapTavinUIContainer = CapTavinUIContainerOf<CapUIControl, CapConfigMessageQueueProxy,
    CapFrontPanelInterfaceTavin, CapFrontPanelInterfaceGeneric>;

template <class UIControl, class Proxy, class Hardware, class HardwareDeclared>
const RTActorClass& CapTavinUIContainerOf<UIControl, Proxy, Hardware, HardwareDeclared>::rtClass()
{
    using C = CapTavinUIContainerOf;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapTavinUIContainer")
        .states({"FrontPanelUIS"})
        .initial("TOP", &C::initialize, "FrontPanelUIS")
        .connectors({
            {"capUIControl.portConfigServer[0..1]", "capConfigMessageQueueProxyR1.portConfigMessages[0..1]"},
            {"capUIControl.portKeyPressEvent", "capHardwareInterface.portKeyPressEvent"},
            {"capUIControl.portDisplayUpdate[0..3]", "capHardwareInterface.portDisplayUpdate[0..3]"},
            {"capUIControl.portTransportKeyPressEvent", "capHardwareInterface.portTransportKeyPressEvent"},
            {"capUIControl.portTransportMessages", "capConfigMessageQueueProxyR1.portTransportMessages"},
            {"capUIControl.portStatusUpdate", "capConfigMessageQueueProxyR1.portStatusUpdate"},
            {"capConfigMessageQueueProxyR1.portDisplayUpdate", "capHardwareInterface.portDisplayUpdate[4]"},
        })
        .build();
    // clang-format on
    return cls;
}
