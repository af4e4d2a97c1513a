// The lamp drivers' shared base.
#include "cfrontpanelleds.h"

#include "cteski2c.h"

namespace {

// Recursive because locked methods call one another: ButtonLEDsSetAll holds it while lightLED and
// writeMAX7313 take it again.
std::recursive_mutex gLampMutex;

// clang-format off
constexpr unsigned char kBrightness[] = {0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x77, 0x44, 0x00};  // levels 1 to 8
// clang-format on

} // namespace

bool CFrontPanelLEDs::_bInitialized = false;
int CFrontPanelLEDs::_refCount = 0;
CTeskI2C* CFrontPanelLEDs::_pFrontPanelLED = nullptr;
unsigned char CFrontPanelLEDs::_brightness = 0xEE;

CFrontPanelLEDs::LampLock CFrontPanelLEDs::lockLamps()
{
    return LampLock(gLampMutex);
}

CFrontPanelLEDs::CFrontPanelLEDs()
{
    Init();
}

CFrontPanelLEDs::~CFrontPanelLEDs()
{
    // The last driver object, of whatever derived class, deletes the shared I2C object;
    // CButtonLEDs counts its own objects separately.
    const LampLock lock = lockLamps();
    if (--_refCount == 0) {
        _bInitialized = false;
        delete _pFrontPanelLED;
        _pFrontPanelLED = nullptr;
    }
}

int CFrontPanelLEDs::Init()
{
    const LampLock lock = lockLamps();
    if (!_bInitialized) {
        _pFrontPanelLED = new CTeskI2C;
        _bInitialized = true;
    }
    ++_refCount;
    return 0;
}

void CFrontPanelLEDs::SetBrightness(unsigned char level)
{
    const LampLock lock = lockLamps();
    // Level 6 reads index 5 and gives 0x77; level 0 would read before the table.
    if (level >= 1 && level <= 8)
        _brightness = kBrightness[level - 1];
}
