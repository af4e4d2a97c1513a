// CapDisplayProxyTavin, the display proxy: a stand-in until the display is built. Its initial transition
// puts the LED capsule on AudioLEDUpdateThread, and it passes sigShutdownLEDs on to it; every other display
// request is consumed (the runtime's message trace shows it).
#pragma once

#include "capdisplayproxybase.h"
#include "captavinfrontpanelleds.h"

class CapDisplayProxyTavin : public CapDisplayProxyBase
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portDisplayUpdateLEDs {
        this, "portDisplayUpdateLEDs", ProtocolDisplayUpdate.conjugate(), {.isPublic = false}};
    RTRole capTavinFrontPanelLEDs {
        this, "capTavinFrontPanelLEDs", &CapTavinFrontPanelLEDs::rtClass, RTRole::Optional};
    RTFrame frame {this};

private:
    void initialize();
    void shutdownLEDs();
};
