// The blinking parameter look.
#include "caplookblinky.h"

// Gives zoned looks a shared blink cycle: SetBlinkTimer arms the first shown phase, ResetBlink
// lights the current zone again, and each timeout reaches DoBlink of the derived look.
const RTActorClass& CapLookBlinky::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapLookBlinky>("CapLookBlinky", &CapLookDefaultTavin::rtClass).build();
    return cls;
}

void CapLookBlinky::initialTransition()
{
    CapLookDefault::initialTransition();
}

int CapLookBlinky::mapBlinkArea(eActiveZone_t zone)
{
    return zone >= 1 && zone <= 6 ? int(zone) : 0;
}

void CapLookBlinky::cancelBlink()
{
    if (_blinkTimerID.isValid())
        blinkTimer.cancelTimer(_blinkTimerID);
}

void CapLookBlinky::SetBlinkTimer(eActiveZone_t zone)
{
    cancelBlink();
    if (zone == eActiveZone_None)
        return;
    _blinkTimerID = blinkTimer.informIn(_BlinkOnTime);
    _blinkblank = true;
}

void CapLookBlinky::ResetBlink()
{
    if (_pLook)
        _pLook->IlluminateZone(mapBlinkArea(_currentActiveZone));
    // The zone is lit now, so the next timeout has to be the one that blanks it.
    _blinkblank = true;
}
