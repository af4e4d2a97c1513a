// The transport control's stand-in.
#include "captransportcontrol.h"

const RTActorClass& CapTransportControl::rtClass()
{
    using C = CapTransportControl;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapTransportControl")
        .states({"S1"})
        .initial("TOP", nullptr, "S1")
        .transitions({
            {"S1", "portTransportServer", "sigTransportModeChange", &C::transportModeChange, rtStay},
            {"S1", "portDisplayUpdate", "*", &C::consume, rtStay},
            {"S1", "portKeyPressEvent", "*", &C::consume, rtStay},
            {"S1", "portTransportServer", "*", &C::consume, rtStay},
            {"S1", "portConfigControl", "*", &C::consume, rtStay},
            {"S1", "portTransportStatusRelay", "*", &C::consume, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapTransportControl::transportModeChange()
{
    const auto* state = getMsg()->dataAs<eTransportState_t>();
    if (!state)
        return;
    const bool wasStopped = _state == eTransportState_Stopped;
    const bool first = _state < 0;
    _state = *state;
    const bool stopped = _state == eTransportState_Stopped;
    if (first || stopped != wasStopped)
        portConfigControl.send(stopped ? "sigUnlockConfig" : "sigLockConfig");
    portTransportStatusRelay.send("sigUpdateTransportButtons", *state);
}
