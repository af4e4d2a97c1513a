// Root of the parameter models: the parameter's id and the model's type code.
#pragma once

#include <cstdint>
#include <string>

#include "paramstore/paramtypes.h"

class ParamDescriptor;

// The virtual operations are declared here in the order the models' table lists them, after the
// two destructors: ReadValueFromConfig, GetParamValue(), GetParamValue(std::string&), IsDirty,
// GetParamDescriptor(eParam_t), GetParamEnum, GetParamType, GetParamID, ShowWhenDisabled,
// WriteValueToConfig, GetParamDescriptor(). CParam_ZPX defines the configuration-backed ones.
class CParam
{
public:
    CParam(eParam_t id, eParamType_t type) : _paramID(id), _paramType(type) {}
    virtual ~CParam() {}

    virtual bool ReadValueFromConfig() = 0;
    virtual uint32_t GetParamValue() { return 0; }
    virtual void GetParamValue(std::string& value) { value.clear(); }
    virtual bool IsDirty() { return false; }
    virtual ParamDescriptor* GetParamDescriptor(eParam_t id);
    virtual eParam_t GetParamEnum() { return _paramID; }
    virtual eParamType_t GetParamType() { return _paramType; }
    virtual eParam_t GetParamID() { return _paramID; }
    virtual bool ShowWhenDisabled() { return false; }
    virtual bool WriteValueToConfig() = 0;
    virtual ParamDescriptor* GetParamDescriptor() { return GetParamDescriptor(_paramID); }

protected:
    eParam_t _paramID;
    eParamType_t _paramType;
};
