// The network mask editor.
#include "capparameditoroctetsmask.h"

// Replaces the signed editor's arithmetic with a walk around the ring of mask lengths, leaving
// keys, timing and writing to the base class.
const RTActorClass& CapParamEditorOctetsMask::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapParamEditorOctetsMask>(
        "CapParamEditorOctetsMask", &CapParamEditorSigned::rtClass)
                                         .build();
    return cls;
}

uint32_t CapParamEditorOctetsMask::StepMask(uint32_t mask, bool inc)
{
    constexpr uint32_t kLongest = 0xfffffffcu; // prefix length 30, the end of the ring
    // Unsigned shifts bring in zeros, so the top bit is set by hand: 0xff000000 becomes 0xff800000
    // going up and 0xfe000000 going down. The ends join: 0xfffffffc goes up to 0, and 0 goes down
    // to 0xfffffffc.
    if (inc)
        return mask == kLongest ? 0 : (mask >> 1) | 0x80000000u;
    return mask == 0 ? kLongest : mask << 1;
}

void CapParamEditorOctetsMask::AdjustIncSubClass()
{
    _currentValue = static_cast<int32_t>(StepMask(static_cast<uint32_t>(_currentValue), true));
}

void CapParamEditorOctetsMask::AdjustDecSubClass()
{
    _currentValue = static_cast<int32_t>(StepMask(static_cast<uint32_t>(_currentValue), false));
}
