// Message data of a display request.
#include "cparamdisplaymessage.h"

// Builds a display request; the form without blink delegates to the full one, so the value is
// converted in one place.
CParamDisplayMessage::CParamDisplayMessage(eParam_t param, unsigned int value)
    : CParamDisplayMessage(param, value, false)
{
}

// The unsigned value is kept as int32_t: 0xFFFFFFFF is stored as -1, and a reader that wants it
// unsigned must cast back.
CParamDisplayMessage::CParamDisplayMessage(eParam_t param, unsigned int value, bool blink)
    : _param(param)
    , _value(static_cast<int32_t>(value))
    , _blink(blink)
{
}

const RTTypeDescriptor RTType_CParamDisplayMessage
    = RTTypeDescriptor::of<CParamDisplayMessage>("CParamDisplayMessage",
        {rtField<&CParamDisplayMessage::_param>("_param"), rtField<&CParamDisplayMessage::_value>("_value"),
            rtField<&CParamDisplayMessage::_blink>("_blink")});
