// The transport control's border.
#include "captransportcontrolinterface.h"

// Builds a class without states or transitions, once, on the first call.
const RTActorClass& CapTransportControlInterface::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapTransportControlInterface>("CapTransportControlInterface").build();
    return cls;
}
