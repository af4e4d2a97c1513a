// Message data of a text write: the parameter and the text to set.
#pragma once

#include "paneltypes.h"

#include <string>

class CSetParamString
{
public:
    CSetParamString() = default;
    CSetParamString(eParam_t param, std::string value);
    CSetParamString(const CSetParamString&) = default;
    CSetParamString& operator=(const CSetParamString&) = default;
    virtual ~CSetParamString() = default;

    eParam_t _param = eParamID_Invalid;
    std::string _value;
};

extern const RTTypeDescriptor RTType_CSetParamString;
RT_TYPE_OF(CSetParamString, RTType_CSetParamString)
