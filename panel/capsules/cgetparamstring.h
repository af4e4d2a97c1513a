// Message data of a text read: the sender names the parameter, the answer carries its text.
#pragma once

#include "paneltypes.h"

#include <string>

class CGetParamString
{
public:
    CGetParamString() = default;
    CGetParamString(eParam_t param, std::string value);
    CGetParamString(const CGetParamString&) = default;
    CGetParamString& operator=(const CGetParamString&) = default;
    virtual ~CGetParamString() = default;

    eParam_t _param = eParamID_Invalid;
    std::string _value;
};

extern const RTTypeDescriptor RTType_CGetParamString;
RT_TYPE_OF(CGetParamString, RTType_CGetParamString)
