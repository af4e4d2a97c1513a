// Base of the parameter models the panel edits with the adjust keys: enumeration, signed, octets.
#pragma once

#include "paramstore/cparam_zpx.h"

#include <cstdint>

// Reads and writes go through the process-wide CParam_ZPX::_pConfigAccess.
class CEditableParam : public CParam_ZPX
{
public:
    CEditableParam(eParam_t id, eParamType_t type);
    ~CEditableParam() override;

    bool ShowWhenDisabled() override { return _showWhenDisabled; }

    // Reads the parameter's current value and tells whether it differs from the value this model
    // read at its previous call; the first call is true unless the value is 0xFFFFFFFF.
    virtual bool ValueHasChanged();
    virtual void SetValueSuccessor() = 0;
    virtual void SetValuePredecessor() = 0;

protected:
    bool _showWhenDisabled = false;

private:
    // Kept per model: a process-wide last value made two models on one page see each other's reads.
    uint32_t _lastSeenValue = 0xFFFFFFFF;
};
