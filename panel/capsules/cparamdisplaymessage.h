// Message data of a display request: a parameter, the value to show and whether to blink it.
#pragma once

#include "paneltypes.h"

class CParamDisplayMessage
{
public:
    CParamDisplayMessage() = default;
    CParamDisplayMessage(eParam_t param, unsigned int value);
    CParamDisplayMessage(eParam_t param, unsigned int value, bool blink);
    CParamDisplayMessage(const CParamDisplayMessage&) = default;
    CParamDisplayMessage& operator=(const CParamDisplayMessage&) = default;
    virtual ~CParamDisplayMessage() = default;

    eParam_t _param = eParamID_Invalid;
    int32_t _value = 0;
    bool _blink = false;
};

extern const RTTypeDescriptor RTType_CParamDisplayMessage;
RT_TYPE_OF(CParamDisplayMessage, RTType_CParamDisplayMessage)
