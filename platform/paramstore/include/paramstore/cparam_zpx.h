// Base of the panel's parameter models: reads and writes go through a configuration client.
#pragma once

#include <string>

#include "paramstore/cparam.h"

class Config;

// A model built with a Config* uses it; one built without uses the process-wide _pConfigAccess,
// which whoever connects the process sets. Descriptors come from that client, or from the
// process-wide table when there is none.
class CParam_ZPX : public CParam
{
public:
    CParam_ZPX(eParam_t id, eParamType_t type) : CParam(id, type) {}
    CParam_ZPX(eParam_t id, eParamType_t type, Config* config) : CParam(id, type), _pConfig(config) {}
    ~CParam_ZPX() override {}

    // Text of the current value: the parameter's text for a text parameter, the integer in decimal
    // (signed for signed types) otherwise. The string model overrides it with its edited text.
    void GetParamValue(std::string& value) override;
    bool IsDirty() override { return false; }
    ParamDescriptor* GetParamDescriptor(eParam_t id) override;
    ParamDescriptor* GetParamDescriptor() override { return GetParamDescriptor(_paramID); }
    using CParam::GetParamValue;

    static Config* _pConfigAccess;

protected:
    // The client this model reads and writes through: its own, else _pConfigAccess.
    Config* config() const { return _pConfig ? _pConfig : _pConfigAccess; }

    Config* _pConfig = nullptr;
};
