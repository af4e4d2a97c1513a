// The level meters and status lamps.
#include "caudioleds.h"

#include "cteski2c.h"

#include <iterator>

namespace {

// clang-format off
constexpr unsigned short kThresholds[] = {16, 51, 163, 517, 1638, 4115, 13013};  // a level is above them

// The audio expander's set-up; the blink phase 1 registers of the button expander are set here too.
constexpr uint8_t kAudioInit[][3] = {
    {0x20, 0x0F, 0x00}, {0x20, 0x0A, 0xFF}, {0x20, 0x0B, 0xFF},
    {0x21, 0x0A, 0xFF}, {0x21, 0x0B, 0xFF},
    {0x20, 0x06, 0x00}, {0x20, 0x07, 0x00}, {0x20, 0x0E, 0xFF},
};

// Per level: what the three segment registers of a meter get, highest segments first ('o' off, 'h' the
// low-nibble segment only, 'b' both segments), and whether the red lamp lights.
struct MeterRow
{
    char registers[3];
    bool red;
};
// One row for each level from 0 to 7. The last two differ only in the red lamp.
constexpr MeterRow kMeter[] = {
    {{'o', 'o', 'o'}, false},
    {{'o', 'o', 'h'}, false},
    {{'o', 'o', 'b'}, false},
    {{'o', 'h', 'b'}, false},
    {{'o', 'b', 'b'}, false},
    {{'h', 'b', 'b'}, false},
    {{'b', 'b', 'b'}, false},
    {{'b', 'b', 'b'}, true},
};
// Listed from high to low to pair with the row's letters by index. Register 0x13 is absent because
// the red lamp shares it with D1.
constexpr unsigned char kLeftMeter[3] = {0x12, 0x11, 0x10};
constexpr unsigned char kRightMeter[3] = {0x16, 0x15, 0x14};
// clang-format on

} // namespace

// Class-wide because all instances drive the same lamps: the first one sets them up, and the last
// one to go clears the flag so that the next sets them up again.
bool CAudioLEDs::_bInitialized = false;
int CAudioLEDs::_refCount = 0;
// Last values of the lamps that share a register, kept so that one can change without disturbing
// the other.
unsigned char CAudioLEDs::_leftRed = 0;
unsigned char CAudioLEDs::_d1 = 0;
unsigned char CAudioLEDs::_rightRed = 0;
unsigned char CAudioLEDs::_d2 = 0;

CAudioLEDs::CAudioLEDs()
{
    Init();
}

CAudioLEDs::~CAudioLEDs()
{
    const LampLock lock = lockLamps();
    if (--_refCount == 0)
        _bInitialized = false;
}

int CAudioLEDs::Init()
{
    // InitAudio and AudioLEDsSetAll take the lock again, so the same thread must be able to hold
    // it more than once.
    const LampLock lock = lockLamps();
    // Repeating the set-up would blank lamps that other instances have lit, as 0xFF turns them
    // off.
    if (!_bInitialized) {
        InitAudio();
        AudioLEDsSetAll(0xFF);
        _bInitialized = true;
    }
    ++_refCount;
    return 0;
}

void CAudioLEDs::InitAudio()
{
    const LampLock lock = lockLamps();
    for (const auto& write : kAudioInit)
        _pFrontPanelLED->writeMAX7313(write[0], write[1], write[2]);
}

eAudioLED_t CAudioLEDs::interpretRawAudio(unsigned short raw)
{
    int level = 0;
    // The comparison is strict: 16 gives level 0 and 17 gives level 1. A raw value of 600 passes
    // 16, 51, 163 and 517 and stops at 1638, giving level 4.
    while (level < 7 && raw > kThresholds[level])
        ++level;
    return eAudioLED_t(level);
}

void CAudioLEDs::SetRed1andD1(eAudioLED_t which, unsigned char value)
{
    const LampLock lock = lockLamps();
    // Red owns the low nibble and D1 the high one; each fills the other's half with ones so that
    // the AND below leaves it alone. With both at 0x55 the halves are 0xF5 and 0x5F, which combine
    // to 0x55; red off makes it 0x5F.
    if (which == eAudioLED_Red)
        _leftRed = value | 0xF0;
    if (which == eAudioLED_D1)
        _d1 = value | 0x0F;
    _pFrontPanelLED->writeMAX7313(CTeskI2C::AUDIO_ADDR, 0x13, _leftRed & _d1);
}

void CAudioLEDs::SetRed1andD2(eAudioLED_t which, unsigned char value)
{
    // Works as on the left side, with register 0x17 and its own pair of stored halves.
    const LampLock lock = lockLamps();
    if (which == eAudioLED_Red)
        _rightRed = value | 0xF0;
    if (which == eAudioLED_D2)
        _d2 = value | 0x0F;
    _pFrontPanelLED->writeMAX7313(CTeskI2C::AUDIO_ADDR, 0x17, _rightRed & _d2);
}

void CAudioLEDs::showLevel(eAudioLED_t level, const unsigned char (&registers)[3], bool right)
{
    if (level < 0 || size_t(level) >= std::size(kMeter))
        return;
    // Held over all four writes so that another thread's update cannot mix with this meter's.
    const LampLock lock = lockLamps();
    const MeterRow& row = kMeter[level];
    // Ones in the high nibble keep that segment dark: brightness 0x44 gives 0x44 for both segments
    // and 0xF4 for the low one alone.
    const unsigned char b = _brightness, h = b | 0xF0;
    if (right)
        SetRed1andD2(eAudioLED_Red, row.red ? b : 0xFF);
    else
        SetRed1andD1(eAudioLED_Red, row.red ? b : 0xFF);
    for (int i = 0; i < 3; ++i) {
        unsigned char value = 0xFF;
        if (row.registers[i] == 'b')
            value = b;
        else if (row.registers[i] == 'h')
            value = h;
        // All three registers are written each time, so segments above a falling level go dark.
        _pFrontPanelLED->writeMAX7313(CTeskI2C::AUDIO_ADDR, registers[i], value);
    }
}

void CAudioLEDs::LeftAudioLevel(eAudioLED_t level)
{
    showLevel(level, kLeftMeter, false);
}

void CAudioLEDs::RightAudioLevel(eAudioLED_t level)
{
    showLevel(level, kRightMeter, true);
}

void CAudioLEDs::IlluminateAudioLevel(unsigned short left, unsigned short right)
{
    LeftAudioLevel(interpretRawAudio(left));
    RightAudioLevel(interpretRawAudio(right));
}

void CAudioLEDs::D1LEDOn()
{
    SetRed1andD1(eAudioLED_D1, _brightness);
}

void CAudioLEDs::D1LEDOff()
{
    SetRed1andD1(eAudioLED_D1, 0xFF);
}

void CAudioLEDs::S1LEDOn()
{
    // S1 has no lamp of its own here and shares D1's; S2 below likewise uses D2's.
    D1LEDOn();
}

void CAudioLEDs::S1LEDOff()
{
    D1LEDOff();
}

void CAudioLEDs::S2LEDOn()
{
    SetRed1andD2(eAudioLED_D2, _brightness);
}

void CAudioLEDs::S2LEDOff()
{
    SetRed1andD2(eAudioLED_D2, 0xFF);
}

void CAudioLEDs::AudioLEDsSetAll(unsigned char value)
{
    const LampLock lock = lockLamps();
    for (unsigned char reg : {0x10, 0x11, 0x12})
        _pFrontPanelLED->writeMAX7313(CTeskI2C::AUDIO_ADDR, reg, value);
    // The shared registers go through the setters, once per half, so that the stored halves match
    // what the hardware holds.
    SetRed1andD1(eAudioLED_Red, value);
    SetRed1andD1(eAudioLED_D1, value);
    for (unsigned char reg : {0x14, 0x15, 0x16})
        _pFrontPanelLED->writeMAX7313(CTeskI2C::AUDIO_ADDR, reg, value);
    SetRed1andD2(eAudioLED_Red, value);
    SetRed1andD2(eAudioLED_D2, value);
}
