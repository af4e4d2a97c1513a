// A text value of a parameter, as the string models build their factory text.
#pragma once

#include <string>

#include "paramstore/paramtypes.h"

// Create returns an object the library keeps: equal requests share one object, and callers never
// free it.
class StringValue
{
public:
    static StringValue* Create(eParam_t id, eParamType_t type, std::string text);
    void Get(std::string& text) const { text = _text; }
    eParam_t GetParamID() const { return _id; }
    eParamType_t GetParamType() const { return _type; }

private:
    StringValue(eParam_t id, eParamType_t type, std::string text) : _id(id), _type(type), _text(std::move(text)) {}

    eParam_t _id;
    eParamType_t _type;
    std::string _text;
};
