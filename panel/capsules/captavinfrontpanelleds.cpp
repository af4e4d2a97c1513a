// The LED capsule's stand-in.
#include "captavinfrontpanelleds.h"

const RTActorClass& CapTavinFrontPanelLEDs::rtClass()
{
    using C = CapTavinFrontPanelLEDs;
    static const RTActorClass& cls = RTActorClass::define<C>("CapTavinFrontPanelLEDs")
                                         .states({"S1"})
                                         .initial("TOP", nullptr, "S1")
                                         .transitions({
                                             {"S1", "portDisplayUpdate", "*", &C::consume, rtStay},
                                         })
                                         .build();
    return cls;
}
