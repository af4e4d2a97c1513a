// The status browser's stand-in.
#include "capstatusbrowserstandin.h"

// Registers a capsule that swallows keys and configuration data and stays in one state. The Status
// press is answered with sigStatusBrowserFinished; its row stands before the wildcard row on the
// same port.
const RTActorClass& CapStatusBrowserStandIn::rtClass()
{
    using C = CapStatusBrowserStandIn;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapStatusBrowserStandIn", &CapParamListEditorBase::rtClass)
        .transitions({
            {"TOP", "portKeyPressEvent", "sigStatusButton", &C::finished, rtStay},
            {"TOP", "portKeyPressEvent", "*", &C::consume, rtStay},
            {"TOP", "portConfigClientDataRead", "*", &C::consume, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}
