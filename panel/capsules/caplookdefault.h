// CapLookDefault: a parameter look with the configuration handle and a blink timer. Incarnated by itself
// for descriptor types without a look of their own, it draws nothing.
#pragma once

#include "capdisplayupdatebase.h"
#include "param_octets.h"

class Config;

class CapLookDefault : public CapDisplayUpdateBase
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portConfigPointer {this, "portConfigPointer", ProtocolConfigPointer.conjugate(),
        {.isPublic = false, .registration = RTRegistration::AutoSAP}};
    RTTiming blinkTimer {this, "blinkTimer"};

    virtual void DoBlink() { }

    // Asks the configuration proxy for its handle. Without a reply the failure is logged, the handle is
    // null and false comes back: the caller builds no model (the next sigInitDisplay tries again).
    bool GetConfigPointer();
    Config* config() const { return _config; }

protected:
    eActiveZone_t _currentActiveZone = eActiveZone_None;
    bool _blinkblank = true;
    RTTimespec _BlinkOnTime {0, 800000000};
    RTTimespec _BlinkOffTime {0, 200000000};
    RTTimerId _blinkTimerID;
    Config* _config = nullptr;

private:
    void blinkTimeoutT() { DoBlink(); }
};
