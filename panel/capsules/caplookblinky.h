// CapLookBlinky: a parameter look that blinks one zone of its page (0.8 s shown, 0.2 s blanked). It does
// not start the LCD refresh timer.
#pragma once

#include "caplookdefaulttavin.h"
#include "look.h"

class CapLookBlinky : public CapLookDefaultTavin
{
public:
    static const RTActorClass& rtClass();

    virtual void ResetBlink();
    // Zones 1 to 6 are areas 1 to 6; any other zone is 0.
    static int mapBlinkArea(eActiveZone_t zone);
    // Cancels a pending blink; a zone other than 0 starts a new cycle with the zone shown.
    void SetBlinkTimer(eActiveZone_t zone);

    bool blinkPending() const { return _blinkTimerID.isValid(); }

protected:
    void initialTransition() override;
    void cancelBlink();

    // The page the derived look draws with; null until it sets it.
    zel::ui::look::Look* _pLook = nullptr;
};
