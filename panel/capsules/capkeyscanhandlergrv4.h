// CapKeyScanHandlerGRV4, the key-scan handler on KeyScanThread: a stand-in until key scanning is built. Its
// initial transition puts the push-button interrupt handler on PushButtonInterruptThread.
#pragma once

#include "capkeyscanhandler.h"
#include "cappushbuttonchangeinterrupthandlergrv4.h"

class CapKeyScanHandlerGRV4 : public CapKeyScanHandler
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portPushButtonChange {
        this, "portPushButtonChange", ProtlPushButtonChange.conjugate(), {.isPublic = false}};
    RTProtocol portTeskLEDsUpdate {
        this, "portTeskLEDsUpdate", ProtocolTeskLEDsUpdate.conjugate(), {.isPublic = false}};
    RTRole capPushButtonChangenterruptHandler {this, "capPushButtonChangenterruptHandler",
        &CapPushButtonChangeInterruptHandlerGRV4::rtClass, RTRole::Optional};
    RTFrame frame {this};

private:
    void initialize();
};
