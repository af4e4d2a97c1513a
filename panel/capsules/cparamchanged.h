// Message data of a change notice (and of the read that answers with one): a parameter and its value.
#pragma once

#include "paneltypes.h"

class CParamChanged
{
public:
    CParamChanged() = default;
    CParamChanged(eParam_t param, int value);
    CParamChanged(const CParamChanged&) = default;
    CParamChanged& operator=(const CParamChanged&) = default;
    virtual ~CParamChanged() = default;

    eParam_t _param = eParamID_Invalid;
    int32_t _value = 0;
};

extern const RTTypeDescriptor RTType_CParamChanged;
RT_TYPE_OF(CParamChanged, RTType_CParamChanged)
