// The shared base of the panel's lamp drivers: the one I2C object of the process and the brightness byte.
//
// The lamp state (register images, brightness, I2C descriptors) is written from the key-scan thread, the
// LED thread and the main controller. Every image update and the transfer that follows it run under one
// process-wide lock; a caller that needs several calls to be one step (SetBrightness with
// ButtonLEDsUpdateAll) holds lockLamps() around them.
#pragma once

#include <mutex>

class CTeskI2C;

class CFrontPanelLEDs
{
public:
    using LampLock = std::unique_lock<std::recursive_mutex>;

    CFrontPanelLEDs();
    virtual ~CFrontPanelLEDs();
    CFrontPanelLEDs(const CFrontPanelLEDs&) = delete;
    CFrontPanelLEDs& operator=(const CFrontPanelLEDs&) = delete;

    int Init();
    // Levels 1 to 8 give 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x77, 0x44, 0x00; other levels keep the byte. No lamp
    // changes by itself.
    void SetBrightness(unsigned char level);

    static LampLock lockLamps();
    static unsigned char brightness() { return _brightness; }

protected:
    static bool _bInitialized;
    static int _refCount;
    static CTeskI2C* _pFrontPanelLED;
    static unsigned char _brightness; // the intensity byte of lamps lit at the user's brightness
};
