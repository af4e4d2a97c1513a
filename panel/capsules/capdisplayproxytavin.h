// CapDisplayProxyTavin: everything the front panel shows passes through it. From each display request it
// decides whether to replace the screen (destroy the look in capDisplayControl, then incarnate the next)
// or to pass the request on to the look that is there; LED requests go to the LED capsule, graticule
// requests to the video overlay. After the reboot message every request is swallowed (state S2).
//
// At start it brings up the LCD (inverse video in safe boot), shows the start-up look and starts the LED
// capsule on AudioLEDUpdateThread.
#pragma once

#include "capdisplayproxybase.h"
#include "caplooktavinvideooverlay.h"
#include "captavinfrontpanelleds.h"
#include "capupdatetimecodevalue.h"
#include "cparamdisplaymessage.h"

#include "paramstore/paramdescriptor.h"

#include <cstdint>

class CapDisplayProxyTavin : public CapDisplayProxyBase
{
public:
    static const RTActorClass& rtClass();

    RTFrame frame {this};
    RTProtocol portDisplayUpdateLEDs {
        this, "portDisplayUpdateLEDs", ProtocolDisplayUpdate.conjugate(), {.isPublic = false}};
    RTProtocol portVideoDisplayUpdate {
        this, "portVideoDisplayUpdate", ProtocolVideoDisplayUpdate.conjugate(), {.isPublic = false}};
    RTRole capTavinFrontPanelLEDs {
        this, "capTavinFrontPanelLEDs", &CapTavinFrontPanelLEDs::rtClass, RTRole::Optional};
    // The transport timecode counter's place; never filled, the recorder publishes the timecode.
    RTRole capUpdateTimecodeValueR1 {
        this, "capUpdateTimecodeValueR1", &CapUpdateTimecodeValue::rtClass, RTRole::Optional};
    RTRole capLookTavinVideoOverlay {
        this, "capLookTavinVideoOverlay", &CapLookTavinVideoOverlay::rtClass, RTRole::Fixed};

    static constexpr const char* kSafeBootMarker = "/usr/local/bin/safeboot";

    // The look of a parameter screen by descriptor type and parameter id: the class (null: no look) and
    // the line logged for the choice (null: none).
    struct LookChoice
    {
        const RTActorClass* cls;
        const char* logLine;
    };
    static LookChoice ChooseLook(uint32_t descriptorType, eParam_t id);

    // The look in capDisplayControl; invalid while the role is empty.
    const RTActorId& currentLook() const { return _currentLook; }

private:
    void initialize();
    void changeScreen(const RTActorClass& cls, RTTypedValue data);
    void destroyLook();
    bool lookIs(const char* className) const;
    // The descriptor of a request's parameter; null, logged, for an id without one.
    ParamDescriptor* descriptorOf(const char* request, eParam_t id);

    void initDisplayT();
    void initDisplayHiddenT();
    void initUserStringMessageT();
    void initStatusDisplayT();
    void displayWarningMessageT();
    void initScreensaverT();
    void initProgressScreenT();
    void displayRebootMessageT();
    void initStatusDisplayTimecodeT();
    void initStatusDisplayIntervalRecordT();

    void passToLookT();
    void passToTransportT();
    void passToStatusTimecodeT();
    void passToLEDsT();
    void shutdownLEDsT();
    void graticuleOnT();
    void graticuleOffT();
    void screenRefreshT();
    void swallowT() { }

    RTActorId _currentLook;
};
