// The key-scan handler border's stand-in.
#include "capkeyscanhandler.h"

const RTActorClass& CapKeyScanHandler::rtClass()
{
    using C = CapKeyScanHandler;
    static const RTActorClass& cls = RTActorClass::define<C>("CapKeyScanHandler")
                                         .states({"S1"})
                                         .initial("TOP", nullptr, "S1")
                                         .transitions({
                                             {"S1", "portConfigKeyPressEvent", "*", &C::consume, rtStay},
                                             {"S1", "portTransportKeyPressEvent", "*", &C::consume, rtStay},
                                         })
                                         .build();
    return cls;
}
