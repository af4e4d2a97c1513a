// Message data of a text write.
#include "csetparamstring.h"

#include <utility>

// Holds the parameter and text of a write; the text comes by value, so a caller can move it in
// uncopied.
CSetParamString::CSetParamString(eParam_t param, std::string value)
    : _param(param)
    , _value(std::move(value))
{
}

const RTTypeDescriptor RTType_CSetParamString = RTTypeDescriptor::of<CSetParamString>("CSetParamString",
    {rtField<&CSetParamString::_param>("_param"), rtField<&CSetParamString::_value>("_value")});
