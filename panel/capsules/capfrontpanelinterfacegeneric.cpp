// The panel hardware's container.
#include "capfrontpanelinterfacegeneric.h"

// Joins the border ports to ports of the two inner roles through path strings, which must follow
// any renaming of those members. A subclass such as CapFrontPanelInterfaceTavin fills the roles;
// no states are defined here.
const RTActorClass& CapFrontPanelInterfaceGeneric::rtClass()
{
    using C = CapFrontPanelInterfaceGeneric;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapFrontPanelInterfaceGeneric")
        .connectors({
            {"portKeyPressEvent", "capFrontPanelControlR1.portConfigKeyPressEvent"},
            {"portTransportKeyPressEvent", "capFrontPanelControlR1.portTransportKeyPressEvent"},
            {"portDisplayUpdate[0..4]", "capDisplayProxy.portDisplayUpdate[0..4]"},
        })
        .build();
    // clang-format on
    return cls;
}
