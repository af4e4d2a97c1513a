// One active alarm: its alarm parameter, its bit set and the text shown for it. Two entries of the same
// parameter are the same alarm, whatever their value and text.
#pragma once

#include "paneltypes.h"

#include <string>

class CAlarmStatus
{
public:
    CAlarmStatus() = default;
    CAlarmStatus(eParam_t param, unsigned long value);
    CAlarmStatus(eParam_t param, unsigned long value, std::string displayMessage);
    CAlarmStatus(const CAlarmStatus&) = default;
    CAlarmStatus& operator=(const CAlarmStatus&) = default;
    virtual ~CAlarmStatus() = default;

    uint32_t getValue() const { return _value; }
    bool operator==(const CAlarmStatus& other) const { return _param == other._param; }

    eParam_t _param = eParamID_Invalid;
    uint32_t _value = 0;
    std::string _displayMessage;
};

extern const RTTypeDescriptor RTType_CAlarmStatus;
RT_TYPE_OF(CAlarmStatus, RTType_CAlarmStatus)
