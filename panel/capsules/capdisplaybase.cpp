// The root of the look capsules.
#include "capdisplaybase.h"

const RTActorClass& CapDisplayBase::rtClass()
{
    using C = CapDisplayBase;
    static const RTActorClass& cls
        = RTActorClass::define<C>("CapDisplayBase").states({"S1"}).initial("TOP", &C::initialT, "S1").build();
    return cls;
}
