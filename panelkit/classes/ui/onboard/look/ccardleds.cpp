// Card LEDs: the panel's brightness byte written into the card's LED register.
#include "ccardleds.h"

#include "cgrv2card.h"

namespace {

// (mask, shift) of the four writes: each puts the value's low nibble into one nibble of the register.
struct NibbleWrite
{
    uint32_t mask;
    uint32_t shift;
};
constexpr NibbleWrite kNibbleWrites[] = {{0xF0, 4}, {0x0F, 0}, {0xF00, 8}, {0xF000, 12}};

} // namespace

bool CCardLEDs::_bInitialized = false;
int CCardLEDs::_refCount = 0;

CCardLEDs::CCardLEDs()
{
    Init();
}

CCardLEDs::~CCardLEDs()
{
    const LampLock lock = lockLamps();
    if (--_refCount == 0)
        _bInitialized = false;
}

int CCardLEDs::Init()
{
    const LampLock lock = lockLamps();
    _bInitialized = true;
    ++_refCount;
    return 0;
}

void CCardLEDs::SetBrightness(unsigned char level, CGRV2Card* card)
{
    // Under the lamp lock, so that the byte read back is the one just stored.
    const LampLock lock = lockLamps();
    CFrontPanelLEDs::SetBrightness(level);
    if (!card)
        return;
    const uint32_t value = uint32_t(_brightness) + 0x11;
    for (const NibbleWrite& write : kNibbleWrites)
        card->WriteRegister(kLedRegister, value, write.mask, write.shift);
}
