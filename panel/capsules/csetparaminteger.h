// Message data of an integer write: the parameter and the value to set.
#pragma once

#include "paneltypes.h"

class CSetParamInteger
{
public:
    CSetParamInteger() = default;
    CSetParamInteger(eParam_t param, unsigned int value);
    // A transport command as the value.
    CSetParamInteger(eParam_t param, eTransportCommand_t command);
    CSetParamInteger(const CSetParamInteger&) = default;
    CSetParamInteger& operator=(const CSetParamInteger&) = default;
    virtual ~CSetParamInteger() = default;

    eParam_t _param = eParamID_Invalid;
    int32_t _value = 0;
};

extern const RTTypeDescriptor RTType_CSetParamInteger;
RT_TYPE_OF(CSetParamInteger, RTType_CSetParamInteger)
