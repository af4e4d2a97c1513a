// Message data of an integer write.
#include "csetparaminteger.h"

// Builds an integer write from a plain number or a transport command, both kept in the same signed
// 32-bit field.
CSetParamInteger::CSetParamInteger(eParam_t param, unsigned int value)
    : _param(param)
    , _value(static_cast<int32_t>(value))
{
}

// Once stored, a command looks like any number: the receiver has only _param to tell how _value is
// to be read.
CSetParamInteger::CSetParamInteger(eParam_t param, eTransportCommand_t command)
    : _param(param)
    , _value(static_cast<int32_t>(command))
{
}

const RTTypeDescriptor RTType_CSetParamInteger = RTTypeDescriptor::of<CSetParamInteger>("CSetParamInteger",
    {rtField<&CSetParamInteger::_param>("_param"), rtField<&CSetParamInteger::_value>("_value")});
