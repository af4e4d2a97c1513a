// The IPv4 address editor.
#include "capparameditorzonesoctets.h"

#include "cparamdisplaymessageoctets.h"

namespace {

// Edits a 32-bit address one octet at a time, with the active zone serving as both cursor and edit
// flag: 0 is closed, 1 to 4 are octets and 5 is past the end. Normal steps and turbo steps both
// end in AdjustOctet, which wraps inside the bounds and leaves the other octets alone. The result
// stays in the working value until it is written on leaving forwards or by a reset to the default.
struct Zone
{
    uint32_t mask;
    int shift;
};

// Zones 1 to 3, anything else is octet 4.
Zone zoneOf(int zone)
{
    switch (zone) {
    case 1:
        return {0xFF000000u, 24};
    case 2:
        return {0x00FF0000u, 16};
    case 3:
        return {0x0000FF00u, 8};
    default:
        return {0x000000FFu, 0};
    }
}

} // namespace

const RTActorClass& CapParamEditorZonesOctets::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapParamEditorZonesOctets>(
        "CapParamEditorZonesOctets", &CapParamEditorZonesBase::rtClass)
                                         .build();
    return cls;
}

uint32_t CapParamEditorZonesOctets::AdjustOctet(
    uint32_t v, int zone, int32_t delta, uint32_t min, uint32_t max)
{
    const Zone z = zoneOf(zone);
    const uint32_t full = v + static_cast<uint32_t>(delta);
    // This compares the whole address with the bounds, so an octet within its own limits can still
    // take the octet of the opposite bound when the full address passes one.
    const uint32_t candidate = full < min ? max : full > max ? min : full;
    const int32_t d = delta >> z.shift;
    const int32_t cur = int32_t((v & z.mask) >> z.shift);
    const int32_t octetMax = int32_t((max & z.mask) >> z.shift);
    const int32_t octetMin = int32_t((min & z.mask) >> z.shift);
    uint32_t octet;
    if (d > 0 && cur + d > octetMax)
        octet = uint32_t(d == 10 ? (octetMin + 9) / 10 * 10 : octetMin) << z.shift;
    else if (d < 0 && cur + d < octetMin)
        octet = uint32_t(d == -10 ? octetMax / 10 * 10 : octetMax) << z.shift;
    else
        octet = candidate & z.mask;
    // Only the bits of the zone are replaced, so a carry out of the sum never reaches a
    // neighbouring octet.
    return (v & ~z.mask) | (octet & z.mask);
}

uint32_t CapParamEditorZonesOctets::AugmentOctet(
    uint32_t v, int zone, int granularity, uint32_t min, uint32_t max)
{
    const Zone z = zoneOf(zone);
    if (granularity == 0)
        return AdjustOctet(v, zone, int32_t(1u << z.shift), min, max);
    // The first turbo step aligns to a ten: 47 gives r = 7 and a step of 3 to 50, then 50 gives r
    // = 0 and a step of 10 to 60.
    const uint32_t r = ((v & z.mask) >> z.shift) % 10;
    return AdjustOctet(v, zone, int32_t((r ? 10 - r : 10) << z.shift), min, max);
}

uint32_t CapParamEditorZonesOctets::ReduceOctet(
    uint32_t v, int zone, int granularity, uint32_t min, uint32_t max)
{
    const Zone z = zoneOf(zone);
    if (granularity == 0)
        return AdjustOctet(v, zone, -int32_t(1u << z.shift), min, max);
    // Downwards the remainder itself is the step: 47 goes to 40, then 40 goes to 30.
    const uint32_t r = ((v & z.mask) >> z.shift) % 10;
    return AdjustOctet(v, zone, -int32_t((r ? r : 10) << z.shift), min, max);
}

void CapParamEditorZonesOctets::InitSubClassParamDescriptor()
{
    _pIntegerDescriptor = _pParamDescriptor;
    if (_pIntegerDescriptor
        && (_pIntegerDescriptor->HasAttribute("paneld_readonly")
            || _pIntegerDescriptor->HasAttribute("readonly")))
        _readOnly = true;
    _activeZone = 0;
    _editInProgress = false;
    RTMessage answer = portConfigMessages.invoke("sigGet", _mappedParamID);
    const uint32_t* stored = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr;
    if (stored)
        _initialValue = _currentValue = static_cast<int32_t>(*stored);
    else
        invokeFailed();
    // Without a descriptor there are no bounds to apply, so the value just read stays as it is.
    if (!_pIntegerDescriptor)
        return;
    _minValue = _pIntegerDescriptor->GetMin();
    _maxValue = _pIntegerDescriptor->GetMax();
    _defaultValue = _pIntegerDescriptor->GetDefault();
    // Only the working value falls back to the default; _initialValue keeps what was stored.
    if (value() < _minValue || value() > _maxValue)
        setValue(_defaultValue);
}

// Unlike a step, the reset is written at once, without waiting for the operator to leave.
void CapParamEditorZonesOctets::ResetToFactoryDefault()
{
    if (_pIntegerDescriptor)
        setValue(_pIntegerDescriptor->GetDefault());
    UpdateConfig();
    UpdateDisplay();
}

void CapParamEditorZonesOctets::AdjustIncSubClass()
{
    setValue(
        AdjustOctet(value(), _activeZone, int32_t(1u << zoneOf(_activeZone).shift), _minValue, _maxValue));
}

void CapParamEditorZonesOctets::AdjustDecSubClass()
{
    setValue(
        AdjustOctet(value(), _activeZone, -int32_t(1u << zoneOf(_activeZone).shift), _minValue, _maxValue));
}

void CapParamEditorZonesOctets::UpdateDisplay()
{
    portDisplayUpdate.send("sigUpdateDisplayOctets",
        CParamDisplayMessageOctets(_mappedParamID, value(), static_cast<eActiveZone_t>(_activeZone)));
}

// Moves 1 to 2 and so on up to 5. In zones 0 and 5 checkEditComplete is true, so Select Next
// leaves instead of coming here.
void CapParamEditorZonesOctets::updateZoneInc()
{
    _activeZone = _activeZone >= 1 && _activeZone <= 4 ? _activeZone + 1 : 0;
}

// Going back from the first octet closes the edit and restores _initialValue, which drops the
// changes made to all four octets.
void CapParamEditorZonesOctets::updateZoneDec()
{
    if (_activeZone >= 2 && _activeZone <= kPastLastOctet) {
        --_activeZone;
        return;
    }
    _activeZone = 0;
    _currentValue = _initialValue;
}

void CapParamEditorZonesOctets::enterTurboInc()
{
    ++_timesHeld;
    startTimer(_autoRepeatTime);
    // Any value other than 0 selects the steps by tens in AugmentOctet and ReduceOctet.
    _granularity = 2;
}

void CapParamEditorZonesOctets::enterTurboDec()
{
    ++_timesHeld;
    startTimer(_turboTime);
    _granularity = 2;
}

// Reports the held key on each step, whereas the base class does so on every tenth, and leaves
// _timesHeld alone.
void CapParamEditorZonesOctets::turboInc()
{
    startTimer(_autoRepeatTime);
    setValue(AugmentOctet(value(), _activeZone, _granularity, _minValue, _maxValue));
    UpdateDisplay();
    SendKeyHeldMessage();
}

void CapParamEditorZonesOctets::turboDec()
{
    startTimer(_autoRepeatTime);
    setValue(ReduceOctet(value(), _activeZone, _granularity, _minValue, _maxValue));
    UpdateDisplay();
    SendKeyHeldMessage();
}
