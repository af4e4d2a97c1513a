// CapParamEditorEnum: an enumerated parameter stepped through its descriptor's value list, wrapping at both
// ends; every step written at once. On the Marl and Ostrel units the encode type keeps to a fixed cycle
// within its codec family instead.
#pragma once

#include "capparameditornolock.h"

#include "productid/cproductid.h"

#include <cstddef>
#include <vector>

class CapParamEditorEnum : public CapParamEditorNoLock
{
public:
    static const RTActorClass& rtClass();

    // The successor (inc) or predecessor of an encode type in the two units' cycle; 0 for other values.
    static int32_t EncodeTypeCycle(int32_t value, bool inc);

protected:
    void InitSubClassParamDescriptor() override;
    void ResetToFactoryDefault() override;
    void AdjustDecSubClass() override;
    void AdjustIncSubClass() override;

    // Takes the base's descriptor and a copy of its value list.
    void TakeEnumDescriptor();
    // _currentValue from the configuration; false (and unchanged) without a reply.
    bool ReadCurrentValue();
    // A write of any parameter, and a user message on the display: the request editors' prompts.
    void Set(eParam_t id, int value);
    void UserMessage(int32_t number);
    // The list position of _currentValue; _enumValues.size() when it is not in the list.
    std::size_t PositionOfValue() const;

    ParamDescriptor* _pEnumDescriptor = nullptr;
    std::vector<EnumValueDescriptor> _enumValues;
    std::size_t _currentEnumValue = 0;
    CProductID _productID;

private:
    bool usesEncodeTypeCycle() const;
};
