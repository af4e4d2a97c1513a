// The button lamps.
#include "cbuttonleds.h"

#include "cteski2c.h"

#include <iterator>

namespace {

// Where a lamp lives: two lamps share a register, one per nibble. The row number is the
// eButtonLED_t value, so the rows must keep the order of the enum.
struct LampRow
{
    uint8_t reg;
    uint8_t byte; // in the image
    uint8_t mask;
    uint8_t shift;
};

// clang-format off
constexpr LampRow kLamps[] = {
    {0x10, 0, 0x0F, 0}, {0x10, 0, 0xF0, 4},  // Status, Config
    {0x11, 1, 0x0F, 0}, {0x11, 1, 0xF0, 4},  // Media, Rewind
    {0x12, 2, 0x0F, 0}, {0x12, 2, 0xF0, 4},  // Play, Fast forward
    {0x13, 3, 0x0F, 0}, {0x13, 3, 0xF0, 4},  // Stop, Record
    {0x14, 4, 0x0F, 0}, {0x14, 4, 0xF0, 4},  // Next, Previous
    {0x15, 5, 0x0F, 0}, {0x15, 5, 0xF0, 4},  // Delete clip, Adjust up
    {0x16, 6, 0x0F, 0}, {0x16, 6, 0xF0, 4},  // Adjust down, Slot
};

// The button expander's set-up: configuration, blink phases 0 and 1, ports as outputs, master intensity.
constexpr uint8_t kPanelInit[][2] = {
    {0x0F, 0x00}, {0x02, 0xFF}, {0x03, 0xFF}, {0x0A, 0xFF}, {0x0B, 0xFF}, {0x06, 0x00}, {0x07, 0x00}, {0x0E, 0xFF},
};
// clang-format on

} // namespace

bool CButtonLEDs::_bInitialized = false;
int CButtonLEDs::_refCount = 0;
// 0xFF is both lamps of a register off. The image outlives the driver objects, and InitPanel sends
// none of it; a byte goes out with the next write of one of its lamps.
unsigned char CButtonLEDs::_LEDregisters[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
unsigned char* CButtonLEDs::_pRegisterBaseAddress = CButtonLEDs::_LEDregisters;

CButtonLEDs::CButtonLEDs()
{
    Init();
}

// This count is separate from the base's, whose destructor runs next and drops its own reference
// to the I2C object. A driver made after the last one is gone sends the set-up again.
CButtonLEDs::~CButtonLEDs()
{
    const LampLock lock = lockLamps();
    if (--_refCount == 0)
        _bInitialized = false;
}

// The base constructor has already made the I2C object that InitPanel writes through.
int CButtonLEDs::Init()
{
    const LampLock lock = lockLamps();
    if (!_bInitialized) {
        InitPanel();
        _bInitialized = true;
    }
    ++_refCount;
    return 0;
}

void CButtonLEDs::InitPanel()
{
    const LampLock lock = lockLamps();
    for (const auto& write : kPanelInit)
        _pFrontPanelLED->writeMAX7313(CTeskI2C::PANEL_ADDR, write[0], write[1]);
}

// The value carries the level in both nibbles, since the mask picks one and nothing shifts it.
// With the image byte at 0xFF, 0xEE for Config gives 0x0F | 0xE0 = 0xEF and leaves Status off;
// 0x0E would give 0x0F, which is Config at its brightest.
void CButtonLEDs::lightLED(eButtonLED_t led, unsigned char value, bool onlyIfLit)
{
    if (led < 0 || size_t(led) >= std::size(kLamps))
        return;
    const LampRow& lamp = kLamps[led];
    const LampLock lock = lockLamps();
    // Tests the image, so no I2C read is needed.
    if (onlyIfLit) {
        unsigned char nibble = 0;
        ReadRegister(lamp.byte, &nibble, lamp.mask, lamp.shift);
        if (nibble == 0x0F)
            return;
    }
    WriteRegister(lamp.byte, value, lamp.mask, lamp.shift);
    _pFrontPanelLED->writeMAX7313(CTeskI2C::PANEL_ADDR, lamp.reg, _pRegisterBaseAddress[lamp.byte]);
}

// Changes the image only; lightLED does the transfer. Returns 1 when stored and 0 for an index
// above 7, unlike the 0 and -1 of the I2C writes.
int CButtonLEDs::WriteRegister(unsigned char index, unsigned char value, unsigned char mask, unsigned char)
{
    if (index >= std::size(_LEDregisters))
        return 0;
    const LampLock lock = lockLamps();
    _pRegisterBaseAddress[index] = (_pRegisterBaseAddress[index] & ~mask) | (value & mask);
    return 1;
}

int CButtonLEDs::ReadRegister(
    unsigned char index, unsigned char* out, unsigned char mask, unsigned char shift)
{
    // A refused read leaves *out as it was.
    if (index >= std::size(_LEDregisters) || !out)
        return 0;
    const LampLock lock = lockLamps();
    *out = (_pRegisterBaseAddress[index] & mask) >> shift;
    return 1;
}

// Relies on Next to Slot being consecutive in the enum. Registers 0x14 to 0x16 are each written
// twice, once per lamp.
void CButtonLEDs::ButtonLEDsSetStateless(unsigned char value)
{
    const LampLock lock = lockLamps();
    for (int led = eButtonLED_NEXT; led <= eButtonLED_SLOT; ++led)
        lightLED(eButtonLED_t(led), value);
}

// No brightness byte has a nibble of 0xF, so a lit lamp stays lit at each level and is found again
// by the next update.
void CButtonLEDs::ButtonLEDsUpdateAll()
{
    const LampLock lock = lockLamps();
    for (int led = eButtonLED_STATUS; led <= eButtonLED_SLOT; ++led)
        lightLED(eButtonLED_t(led), _brightness, true);
}

void CButtonLEDs::ButtonLEDsSetAll(unsigned char value)
{
    const LampLock lock = lockLamps();
    for (int led = eButtonLED_STATUS; led <= eButtonLED_SLOT; ++led)
        lightLED(eButtonLED_t(led), value);
}

void CButtonLEDs::PanelAllOn(unsigned char value)
{
    ButtonLEDsSetAll(value);
}

void CButtonLEDs::StatusLEDOff()
{
    lightLED(eButtonLED_STATUS, 0xFF);
}

void CButtonLEDs::ConfigLEDOff()
{
    lightLED(eButtonLED_CONFIG, 0xFF);
}

void CButtonLEDs::MediaLEDOff()
{
    lightLED(eButtonLED_MEDIA, 0xFF);
}

// A fixed 0xEE, the byte of level 1, whatever the brightness is; lowTalleyLED follows the
// brightness instead.
void CButtonLEDs::lowTalleyStatusLED()
{
    lightLED(eButtonLED_STATUS, 0xEE);
}

void CButtonLEDs::lowTalleyConfigLED()
{
    lightLED(eButtonLED_CONFIG, 0xEE);
}

void CButtonLEDs::lowTalleyMediaLED()
{
    lightLED(eButtonLED_MEDIA, 0xEE);
}

void CButtonLEDs::hiTalleyLED(eButtonLED_t led)
{
    const LampLock lock = lockLamps();
    lightLED(led, _brightness);
}

void CButtonLEDs::lowTalleyLED(eButtonLED_t led)
{
    hiTalleyLED(led);
}

// Gives the level last asked for, even when its transfer failed.
uint8_t CButtonLEDs::imageByte(unsigned reg)
{
    const LampLock lock = lockLamps();
    return reg >= 0x10 && reg <= 0x17 ? _LEDregisters[reg - 0x10] : 0;
}
