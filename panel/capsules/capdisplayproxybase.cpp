// The display proxy border's stand-in.
#include "capdisplayproxybase.h"

const RTActorClass& CapDisplayProxyBase::rtClass()
{
    using C = CapDisplayProxyBase;
    static const RTActorClass& cls = RTActorClass::define<C>("CapDisplayProxyBase")
                                         .states({"S1"})
                                         .initial("TOP", nullptr, "S1")
                                         .transitions({
                                             {"S1", "portDisplayUpdate", "*", &C::consume, rtStay},
                                         })
                                         .build();
    return cls;
}
