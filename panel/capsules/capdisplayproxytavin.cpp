// The display proxy's stand-in.
#include "capdisplayproxytavin.h"

const RTActorClass& CapDisplayProxyTavin::rtClass()
{
    using C = CapDisplayProxyTavin;
    static const RTActorClass& cls
        = RTActorClass::define<C>("CapDisplayProxyTavin", &CapDisplayProxyBase::rtClass)
              .initial("TOP", &C::initialize, "S1")
              .transitions({
                  {"S1", "portDisplayUpdate", "sigShutdownLEDs", &C::shutdownLEDs, rtStay},
              })
              .connectors({
                  {"portDisplayUpdateLEDs", "capTavinFrontPanelLEDs.portDisplayUpdate"},
              })
              .build();
    return cls;
}

void CapDisplayProxyTavin::initialize()
{
    frame.incarnate(
        capTavinFrontPanelLEDs, CapTavinFrontPanelLEDs::rtClass(), {.thread = "AudioLEDUpdateThread"});
}

void CapDisplayProxyTavin::shutdownLEDs()
{
    portDisplayUpdateLEDs.send("sigShutdownLEDs");
}
