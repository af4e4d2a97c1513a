// The key-scan handler's stand-in.
#include "capkeyscanhandlergrv4.h"

const RTActorClass& CapKeyScanHandlerGRV4::rtClass()
{
    using C = CapKeyScanHandlerGRV4;
    static const RTActorClass& cls
        = RTActorClass::define<C>("CapKeyScanHandlerGRV4", &CapKeyScanHandler::rtClass)
              .initial("TOP", &C::initialize, "S1")
              .transitions({
                  {"S1", "portPushButtonChange", "*", &C::consume, rtStay},
              })
              .connectors({
                  {"portPushButtonChange", "capPushButtonChangenterruptHandler.portPushButtonChange"},
              })
              .build();
    return cls;
}

void CapKeyScanHandlerGRV4::initialize()
{
    frame.incarnate(capPushButtonChangenterruptHandler, CapPushButtonChangeInterruptHandlerGRV4::rtClass(),
        {.thread = "PushButtonInterruptThread"});
}
