// The graticule control's stand-in.
#include "capgraticulecontrol.h"

const RTActorClass& CapGraticuleControl::rtClass()
{
    using C = CapGraticuleControl;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapGraticuleControl")
        .states({"S1"})
        .initial("TOP", nullptr, "S1")
        .transitions({
            {"S1", "portConfigMessages", "*", &C::consume, rtStay},
            {"S1", "portDisplayUpdate", "*", &C::consume, rtStay},
            {"S1", "portGraticuleControl", "*", &C::consume, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}
