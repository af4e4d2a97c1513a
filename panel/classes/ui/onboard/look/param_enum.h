// Model of an enumerated parameter: a number that selects one entry of the descriptor's list.
#pragma once

#include "editableparam.h"

#include "paramstore/paramtypes.h"

class Config;

// Values are unsigned and accepted only inside the descriptor's range; stepping wraps (or stops) at
// the bounds by the rules of the parameter id. The Config* given to the constructor is used for
// descriptors only; reads and writes go through CParam_ZPX::_pConfigAccess.
class CParam_Enum : public CEditableParam
{
public:
    CParam_Enum(int id, Config* config);
    ~CParam_Enum() override;

    bool ReadValueFromConfig() override;
    uint32_t GetParamValue() override { return _value; }
    using CEditableParam::GetParamValue;
    bool WriteValueToConfig() override;
    void SetValueSuccessor() override;
    void SetValuePredecessor() override;

    uint32_t GetValue() const { return _value; }
    // Stores v when it lies inside the range, else the default; true when v was stored.
    bool SetValue(uint32_t v);
    bool InitToFactory() { return SetValue(_default); }
    // Steps by `step`, wrapping past either bound to the other.
    void AdjustValue(int step);

    bool SetFactoryParamValue();
    // Takes the default from the descriptor of the id that `id` maps to on this unit.
    void UpdateWithMappedFactoryValue(eParam_t id);
    bool SetConfigToAllFactoryValues(eInit_t init);
    bool SetCommand(eTransportCommand_t command);
    bool SourceMemSave_AudioFollowVideo();

    uint32_t GetMinimum() const { return _minimum; }
    uint32_t GetMaximum() const { return _maximum; }
    uint32_t GetDefault() const { return _default; }

private:
    uint32_t _minimum = 0;
    uint32_t _maximum = 0;
    uint32_t _default = 0;
    uint32_t _value = 0;
    Config* _descriptorConfig;
};
