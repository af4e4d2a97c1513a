// The audio expander (0x20): the two six-segment level meters with their red lamps, and the D1 and D2
// status lamps, which share registers 0x13 and 0x17 with the red lamps.
#pragma once

#include "cfrontpanelleds.h"
#include "tesk_button_leds.h"

class CAudioLEDs : public CFrontPanelLEDs
{
public:
    CAudioLEDs();
    ~CAudioLEDs() override;

    int Init();
    void InitAudio();

    // The meter level (0 to 7) of a raw level: above 16, 51, 163, 517, 1638, 4115 and 13013 in 16-bit full
    // scale, that is about -66, -56, -46, -36, -26, -18 and -8 dBFS.
    static eAudioLED_t interpretRawAudio(unsigned short raw);

    void SetRed1andD1(eAudioLED_t which, unsigned char value);
    void SetRed1andD2(eAudioLED_t which, unsigned char value);
    void LeftAudioLevel(eAudioLED_t level);
    void RightAudioLevel(eAudioLED_t level);
    void IlluminateAudioLevel(unsigned short left, unsigned short right);
    void D1LEDOn();
    void D1LEDOff();
    void S1LEDOn();
    void S1LEDOff();
    void S2LEDOn();
    void S2LEDOff();
    void AudioLEDsSetAll(unsigned char value);

private:
    void showLevel(eAudioLED_t level, const unsigned char (&registers)[3], bool right);

    static bool _bInitialized;
    static int _refCount;
    static unsigned char _leftRed;
    static unsigned char _d1;
    static unsigned char _rightRed;
    static unsigned char _d2;
};
