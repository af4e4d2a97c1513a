// Message data of a text read.
#include "cgetparamstring.h"

#include <utility>

// Carries a parameter with its text; the text is taken by value and moved in, so a temporary is
// not copied.
CGetParamString::CGetParamString(eParam_t param, std::string value)
    : _param(param)
    , _value(std::move(value))
{
}

const RTTypeDescriptor RTType_CGetParamString = RTTypeDescriptor::of<CGetParamString>("CGetParamString",
    {rtField<&CGetParamString::_param>("_param"), rtField<&CGetParamString::_value>("_value")});
