// The front-panel lamps extended to a video card's LEDs: a brightness change also reaches the card
// through the LED nibbles of one card register.
#pragma once

#include "cfrontpanelleds.h"

#include <cstdint>

class CGRV2Card;

class CCardLEDs : public CFrontPanelLEDs
{
public:
    // The card register whose four low nibbles drive the card's LEDs.
    static constexpr uint32_t kLedRegister = 8004;

    CCardLEDs();
    ~CCardLEDs() override;

    // Counts one more reference; returns 0.
    int Init();
    // Stores the panel's brightness byte for levels 1 to 8 (others keep it), then, with a card, writes the
    // byte's low nibble plus 1 into each of the register's four low nibbles; its other bits stay.
    void SetBrightness(unsigned char level, CGRV2Card* card);

private:
    static bool _bInitialized;
    static int _refCount;
};
