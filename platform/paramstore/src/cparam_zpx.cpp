// Configuration-backed base of the parameter models.
#include "paramstore/cparam_zpx.h"

#include "paramstore/config.h"
#include "paramstore/paramstore.h"

// Reads a parameter's value as text through config(), and looks descriptors up with
// GetDescriptor() when there is no client.
Config* CParam_ZPX::_pConfigAccess = nullptr;

ParamDescriptor* CParam_ZPX::GetParamDescriptor(eParam_t id)
{
    Config* c = config();
    return c ? c->GetParamDescriptor(id) : GetDescriptor(id);
}

void CParam_ZPX::GetParamValue(std::string& value)
{
    value.clear();
    Config* c = config();
    ParamDescriptor* d = GetParamDescriptor(_paramID);
    if (!c || !d)
        return;
    if (d->GetType() == eCParam_String) {
        c->GetString(_paramID, value);
        return;
    }
    uint32_t v = c->GetUInt32(_paramID);
    // The same 32 bits print differently by signedness: 0xffffffff gives "-1" when signed and
    // "4294967295" otherwise.
    value = d->IsSigned() ? std::to_string(static_cast<int32_t>(v)) : std::to_string(v);
}
