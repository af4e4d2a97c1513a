// The front-panel control of this unit.
#include "capfrontpanelcontroltavin.h"

#include "capkeyscanhandlergrv4.h"

const RTActorClass& CapFrontPanelControlTavin::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapFrontPanelControlTavin>("CapFrontPanelControlTavin", &CapFrontPanelControlBase::rtClass)
              .build();
    return cls;
}

void CapFrontPanelControlTavin::incarnateKeyScanHandler()
{
    // The result is not tested: without a handler the relay has no key source, and the lamps still work.
    frame.incarnate(capKeyScanHandler, CapKeyScanHandlerGRV4::rtClass(), {.thread = "KeyScanThread", .index = 0});
}
