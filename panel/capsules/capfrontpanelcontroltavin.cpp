// The front-panel control's stand-in.
#include "capfrontpanelcontroltavin.h"

#include "capkeyscanhandlergrv4.h"

const RTActorClass& CapFrontPanelControlTavin::rtClass()
{
    using C = CapFrontPanelControlTavin;
    static const RTActorClass& cls
        = RTActorClass::define<C>("CapFrontPanelControlTavin", &CapFrontPanelControlBase::rtClass)
              .initial("TOP", &C::initialize, "S1")
              .build();
    return cls;
}

void CapFrontPanelControlTavin::initialize()
{
    initAdapters();
    frame.incarnate(capKeyScanHandler, CapKeyScanHandlerGRV4::rtClass(), {.thread = "KeyScanThread"});
}
