// The enumerated-value editor.
#include "capparameditorenum.h"

#include "csetparaminteger.h"

#include "paramstore/paramids.h"

// Steps a parameter through its descriptor's values, using the CapParamEditorNoLock state machine
// without adding states or transitions. Start-up copies the value list and reads the current
// value. From then on _currentValue leads, and each list step looks up its position again before
// moving. The adjust methods change only members, while a factory reset also updates configuration
// and display.
const RTActorClass& CapParamEditorEnum::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapParamEditorEnum>("CapParamEditorEnum", &CapParamEditorNoLock::rtClass)
              .build();
    return cls;
}

int32_t CapParamEditorEnum::EncodeTypeCycle(int32_t value, bool inc)
{
    // Each family is its own ring: ProRes 0, 1, 3, 2 and DNxHD 4, 6, 5 (Inc order).
    static constexpr int32_t kNext[] = {1, 3, 0, 2, 6, 4, 5};
    // The exact inverse of kNext: 3 steps up to 2, and 2 steps back down to 3.
    static constexpr int32_t kPrevious[] = {2, 0, 3, 1, 5, 6, 4};
    if (value < 0 || value > 6)
        return 0;
    // The range check above keeps the index within the seven entries of either table.
    return inc ? kNext[value] : kPrevious[value];
}

void CapParamEditorEnum::InitSubClassParamDescriptor()
{
    TakeEnumDescriptor();
    _currentEnumValue = 0;
    if (!_pEnumDescriptor)
        return;
    // The descriptor's read-only attributes are not this editor's business: they keep other clients off
    // parameters the panel may change (the gang master, the requests of the derived editors).
    if (ReadCurrentValue())
        _currentEnumValue = PositionOfValue();
}

void CapParamEditorEnum::TakeEnumDescriptor()
{
    _pEnumDescriptor = _pParamDescriptor;
    // Without a descriptor the list is emptied, which turns the list steps into no-ops.
    _enumValues = _pEnumDescriptor ? _pEnumDescriptor->GetEnumValues() : std::vector<EnumValueDescriptor> {};
}

bool CapParamEditorEnum::ReadCurrentValue()
{
    RTMessage answer = portConfigMessages.invoke("sigGet", _mappedParamID);
    const uint32_t* value = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr;
    if (value)
        _currentValue = static_cast<int32_t>(*value);
    return value != nullptr;
}

void CapParamEditorEnum::Set(eParam_t id, int value)
{
    portConfigMessages.send("sigSetInteger", CSetParamInteger(id, static_cast<uint32_t>(value)));
}

void CapParamEditorEnum::UserMessage(int32_t number)
{
    portDisplayUpdate.send("sigInitUserStringMessage", static_cast<eUserMessageType>(number));
}

std::size_t CapParamEditorEnum::PositionOfValue() const
{
    std::size_t i = 0;
    // Both sides are compared as signed 32-bit, matching how _currentValue is stored.
    while (i < _enumValues.size() && static_cast<int32_t>(_enumValues[i].GetValue()) != _currentValue)
        ++i;
    return i;
}

void CapParamEditorEnum::ResetToFactoryDefault()
{
    if (_readOnly || !_pEnumDescriptor)
        return;
    // _currentEnumValue may now be stale; the next list step recomputes it.
    _currentValue = static_cast<int32_t>(_pEnumDescriptor->GetDefault());
    UpdateConfig();
    UpdateDisplay();
}

bool CapParamEditorEnum::usesEncodeTypeCycle() const
{
    return _pEnumDescriptor && _pEnumDescriptor->GetID() == eParamID_EncodeType
        && (_productID.isMarl() || _productID.isOstrel());
}

void CapParamEditorEnum::AdjustIncSubClass()
{
    if (usesEncodeTypeCycle()) {
        // The cycle works from the value alone, so the list and _currentEnumValue are not
        // consulted.
        _currentValue = EncodeTypeCycle(_currentValue, true);
        return;
    }
    if (_enumValues.empty())
        return;
    // The position follows the value, which resets and outside changes may have moved.
    _currentEnumValue = PositionOfValue();
    // With four values, position 3 wraps to 0; a value not in the list gives position 4 and also
    // lands on 0.
    _currentEnumValue = _currentEnumValue + 1 >= _enumValues.size() ? 0 : _currentEnumValue + 1;
    _currentValue = static_cast<int32_t>(_enumValues[_currentEnumValue].GetValue());
}

void CapParamEditorEnum::AdjustDecSubClass()
{
    if (usesEncodeTypeCycle()) {
        _currentValue = EncodeTypeCycle(_currentValue, false);
        return;
    }
    if (_enumValues.empty())
        return;
    _currentEnumValue = PositionOfValue();
    // With four values, position 2 goes to 1, while 0 and the not-found position 4 both go to 3.
    // Testing for 0 first keeps the unsigned subtraction from wrapping.
    _currentEnumValue = _currentEnumValue == 0 || _currentEnumValue >= _enumValues.size()
        ? _enumValues.size() - 1
        : _currentEnumValue - 1;
    _currentValue = static_cast<int32_t>(_enumValues[_currentEnumValue].GetValue());
}
