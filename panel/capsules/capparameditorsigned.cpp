// The signed integer editor.
#include "capparameditorsigned.h"

#include <algorithm>
#include <string>

// Steps an integer parameter up or down within its descriptor's limits. The class adds no
// transitions, so key handling comes from CapParamEditorNoLock. Setup reads the value and limits
// as 32-bit patterns; a step widens them to 64 bits by the descriptor's signedness, lets NextValue
// pick the result and stores it back as a pattern.
const RTActorClass& CapParamEditorSigned::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapParamEditorSigned>("CapParamEditorSigned", &CapParamEditorNoLock::rtClass)
              .build();
    return cls;
}

bool CapParamEditorSigned::WrapsAtLimits(eParam_t id)
{
    const uint32_t v = static_cast<uint32_t>(id);
    // Three runs of eleven: 0x0602xx00, 0x0603xx00, 0x0604xx00 with xx from 0x00 to 0x0a.
    const uint32_t run = v & 0xffff00ffu;
    // With the second-lowest byte masked out of run, that byte is checked by itself: 0x06030500
    // wraps, while 0x06030b00 is past 0x0a and does not.
    if ((run == 0x06020000u || run == 0x06030000u || run == 0x06040000u) && ((v >> 8) & 0xffu) <= 0x0au)
        return true;
    static constexpr uint32_t kNaming[]
        = {0x1100000au, 0x1103000au, 0x1105000au, 0x1107000au, 0x1108000au, 0x1304000au};
    return std::find(std::begin(kNaming), std::end(kNaming), v) != std::end(kNaming);
}

void CapParamEditorSigned::InitSubClassParamDescriptor()
{
    _pIntegerDescriptor = _pParamDescriptor;
    if (!_pIntegerDescriptor)
        return;
    if (_pIntegerDescriptor->HasAttribute("paneld_readonly") || _pIntegerDescriptor->HasAttribute("readonly"))
        _readOnly = true;
    RTMessage answer = portConfigMessages.invoke("sigGet", _mappedParamID);
    if (const uint32_t* value = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr)
        _currentValue = static_cast<int32_t>(*value);
    else
        uiError(getName() + ":" + std::to_string(getCurrentState()) + " Invoke failed!");
    _minValue = static_cast<int32_t>(_pIntegerDescriptor->GetMin());
    _maxValue = static_cast<int32_t>(_pIntegerDescriptor->GetMax());
}

void CapParamEditorSigned::ResetToFactoryDefault()
{
    if (_readOnly || !_pIntegerDescriptor)
        return;
    _currentValue = static_cast<int32_t>(_pIntegerDescriptor->GetDefault());
    UpdateConfig();
    UpdateDisplay();
}

int64_t CapParamEditorSigned::valueOf(uint32_t bits) const
{
    // Value and limits all pass through here, so they compare alike: 0xFFFFFFFF is 4294967295 for
    // an unsigned parameter and -1 otherwise.
    if (_pIntegerDescriptor && !_pIntegerDescriptor->IsSigned())
        return bits;
    return static_cast<int32_t>(bits);
}

int64_t CapParamEditorSigned::NextValue(
    int64_t v, int32_t granularity, bool inc, int64_t lo, int64_t hi, bool wraps)
{
    const int64_t sign = inc ? 1 : -1;
    int64_t next = v + sign;
    // Division truncates toward zero, so coarse steps land on round numbers: 47 goes up to 50 and
    // -47 down to -50.
    if (granularity == 1)
        next = v / 10 * 10 + sign * 10;
    else if (granularity == 2)
        next = v / 100 * 100 + sign * 100;
    // With limits 0 and 99, a step of 10 from 95 gives 100, which becomes 0 when wrapping and 99
    // otherwise.
    if (next > hi)
        return wraps ? lo : hi;
    if (next < lo)
        return wraps ? hi : lo;
    return next;
}

void CapParamEditorSigned::AdjustIncSubClass()
{
    step(true);
}

void CapParamEditorSigned::AdjustDecSubClass()
{
    step(false);
}

void CapParamEditorSigned::step(bool inc)
{
    const int64_t next = NextValue(valueOf(static_cast<uint32_t>(_currentValue)), _granularity, inc,
        valueOf(static_cast<uint32_t>(_minValue)), valueOf(static_cast<uint32_t>(_maxValue)),
        WrapsAtLimits(_mappedParamID));
    _currentValue = static_cast<int32_t>(static_cast<uint32_t>(next));
}
