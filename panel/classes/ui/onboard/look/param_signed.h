// Model of a signed integer parameter.
#pragma once

#include "editableparam.h"

#include <cstdint>

class Config;

// Values are signed and accepted only inside the descriptor's range. The Config* given to the
// constructors is used for descriptors only; reads and writes go through CParam_ZPX::_pConfigAccess.
class CParam_Signed : public CEditableParam
{
public:
    CParam_Signed(int id, Config* config);
    // A model that carries another type code (6, 8 or 10); the range is taken as by the first constructor.
    CParam_Signed(int id, int type, Config* config);
    ~CParam_Signed() override;

    bool ReadValueFromConfig() override;
    uint32_t GetParamValue() override { return static_cast<uint32_t>(_value); }
    using CEditableParam::GetParamValue;
    bool WriteValueToConfig() override;
    void SetValueSuccessor() override;
    void SetValuePredecessor() override;
    virtual int GetValue() { return _value; }
    // Stores v when it lies inside the range, else the default; true when v was stored.
    virtual bool SetValue(int v);

    bool InitToFactory() { return SetValue(_default); }
    // Steps by `step` (five times `step` for the audio delay) and rounds toward zero to a multiple of
    // the step, clamped to the range; a step as large as the range moves by one. A step of 0 changes
    // nothing.
    void AdjustValue(int step);

    int32_t GetMinimum() const { return _minimum; }
    int32_t GetMaximum() const { return _maximum; }
    int32_t GetDefault() const { return _default; }

private:
    // Flag and range from the id's descriptor, range and default from the mapped id's where it has one.
    void describe(Config* config);
    void setRange(const ParamDescriptor* descriptor);

    int32_t _minimum = 0;
    int32_t _maximum = 0;
    int32_t _default = 0;
    int32_t _value = 0;
};
