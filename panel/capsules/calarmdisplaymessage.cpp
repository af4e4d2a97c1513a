// Message data of an alarm shown by the menu controller.
#include "calarmdisplaymessage.h"

CAlarmDisplayMessage::CAlarmDisplayMessage(eParam_t param, unsigned int value)
    : _param(param)
    , _value(static_cast<int32_t>(value))
{
}

const RTTypeDescriptor RTType_CAlarmDisplayMessage
    = RTTypeDescriptor::of<CAlarmDisplayMessage>("CAlarmDisplayMessage",
        {rtField<&CAlarmDisplayMessage::_param>("_param"), rtField<&CAlarmDisplayMessage::_value>("_value")});
