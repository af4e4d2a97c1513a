// Message data of a change notice.
#include "cparamchanged.h"

// Pairs a parameter with a signed 32-bit value and describes both fields by name to the runtime.
CParamChanged::CParamChanged(eParam_t param, int value)
    : _param(param)
    , _value(value)
{
}

const RTTypeDescriptor RTType_CParamChanged = RTTypeDescriptor::of<CParamChanged>(
    "CParamChanged", {rtField<&CParamChanged::_param>("_param"), rtField<&CParamChanged::_value>("_value")});
