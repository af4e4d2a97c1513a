// The push-button interrupt loop's stand-in.
#include "cappushbuttonchangeinterrupthandlergrv4.h"

const RTActorClass& CapPushButtonChangeInterruptHandlerGRV4::rtClass()
{
    using C = CapPushButtonChangeInterruptHandlerGRV4;
    static const RTActorClass& cls = RTActorClass::define<C>("CapPushButtonChangeInterruptHandlerGRV4")
                                         .states({"S1"})
                                         .initial("TOP", nullptr, "S1")
                                         .build();
    return cls;
}
