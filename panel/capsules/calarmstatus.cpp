// One active alarm.
#include "calarmstatus.h"

#include <utility>

// Only the low 32 bits are kept: where unsigned long has 64 bits, 0x100000001 is stored as 1.
CAlarmStatus::CAlarmStatus(eParam_t param, unsigned long value)
    : _param(param)
    , _value(static_cast<uint32_t>(value))
{
}

CAlarmStatus::CAlarmStatus(eParam_t param, unsigned long value, std::string displayMessage)
    : _param(param)
    , _value(static_cast<uint32_t>(value))
    , _displayMessage(std::move(displayMessage))
{
}

// The text is part of the encoding, although operator== compares only the parameter.
const RTTypeDescriptor RTType_CAlarmStatus = RTTypeDescriptor::of<CAlarmStatus>("CAlarmStatus",
    {rtField<&CAlarmStatus::_param>("_param"), rtField<&CAlarmStatus::_value>("_value"),
        rtField<&CAlarmStatus::_displayMessage>("_displayMessage")});
