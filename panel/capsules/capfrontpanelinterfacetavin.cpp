// The panel hardware's container of this unit.
#include "capfrontpanelinterfacetavin.h"

#include "capdisplayproxytavin.h"
#include "capfrontpanelcontroltavin.h"

const RTActorClass& CapFrontPanelInterfaceTavin::rtClass()
{
    using C = CapFrontPanelInterfaceTavin;
    static const RTActorClass& cls
        = RTActorClass::define<C>("CapFrontPanelInterfaceTavin", &CapFrontPanelInterfaceGeneric::rtClass)
              .states({"S1"})
              .initial("TOP", &C::initialize, "S1")
              .build();
    return cls;
}

void CapFrontPanelInterfaceTavin::initialize()
{
    // Neither result is tested: the program runs on without a part that did not start.
    frame.incarnate(capFrontPanelControlR1, CapFrontPanelControlTavin::rtClass());
    frame.incarnate(capDisplayProxy, CapDisplayProxyTavin::rtClass());
}
