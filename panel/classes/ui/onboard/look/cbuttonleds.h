// The 14 button lamps on the button expander (0x21), with an image of its output-intensity registers
// 0x10 to 0x17: a lamp write changes the lamp's nibble in the image and writes the whole byte.
#pragma once

#include "cfrontpanelleds.h"
#include "tesk_button_leds.h"

#include <cstdint>

class CButtonLEDs : public CFrontPanelLEDs
{
public:
    CButtonLEDs();
    ~CButtonLEDs() override;

    int Init();
    void InitPanel();

    // The lamp := value (0xF nibble off, lower values brighter); with onlyIfLit a lamp that is off stays off.
    void lightLED(eButtonLED_t led, unsigned char value, bool onlyIfLit = false);
    int WriteRegister(unsigned char index, unsigned char value, unsigned char mask, unsigned char shift);
    int ReadRegister(unsigned char index, unsigned char* out, unsigned char mask, unsigned char shift);

    void ButtonLEDsSetStateless(unsigned char value); // lamps 8 to 13, the momentary keys
    void ButtonLEDsUpdateAll(); // lit lamps take the current brightness
    void ButtonLEDsSetAll(unsigned char value);
    void PanelAllOn(unsigned char value);
    void StatusLEDOff();
    void ConfigLEDOff();
    void MediaLEDOff();
    void lowTalleyStatusLED();
    void lowTalleyConfigLED();
    void lowTalleyMediaLED();
    void hiTalleyLED(eButtonLED_t led);
    void lowTalleyLED(eButtonLED_t led);

    // The image byte of a register 0x10 to 0x17 (0 outside).
    static uint8_t imageByte(unsigned reg);

private:
    static bool _bInitialized;
    static int _refCount;
    static unsigned char _LEDregisters[8];
    static unsigned char* _pRegisterBaseAddress;
};
