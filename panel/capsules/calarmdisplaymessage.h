// Message data of an alarm shown by the menu controller: the alarm parameter and its 32-bit alarm bit set.
#pragma once

#include "paneltypes.h"

class CAlarmDisplayMessage
{
public:
    CAlarmDisplayMessage() = default;
    CAlarmDisplayMessage(eParam_t param, unsigned int value);
    CAlarmDisplayMessage(const CAlarmDisplayMessage&) = default;
    CAlarmDisplayMessage& operator=(const CAlarmDisplayMessage&) = default;
    virtual ~CAlarmDisplayMessage() = default;

    eParam_t _param = eParamID_Invalid;
    int32_t _value = 0;
};

extern const RTTypeDescriptor RTType_CAlarmDisplayMessage;
RT_TYPE_OF(CAlarmDisplayMessage, RTType_CAlarmDisplayMessage)
