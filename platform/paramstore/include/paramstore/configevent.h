// One change of one parameter, as the configuration service announces it.
#pragma once

#include <cstdint>
#include <string>
#include <sys/time.h>

#include "paramstore/paramtypes.h"

class ConfigEvent
{
public:
    enum Kind { Integer = 1, String = 2, Data = 3 };

    eParam_t GetParamID() const { return paramID; }
    // The new value of an integer parameter; 0 for text and data.
    uint32_t GetValue() const { return intValue; }
    uint32_t GetUInt32() const { return intValue; }
    // The new text of a text parameter, or the bytes of a data parameter; empty for integers.
    const std::string& GetString() const { return stringValue; }
    Kind GetKind() const { return kind; }
    // When the service made the change.
    timeval GetTime() const { return when; }
    // The service numbers its events 1, 2, 3 ...; a gap means events were lost.
    uint32_t GetSequence() const { return sequence; }

    eParam_t paramID = eParamID_Invalid;
    uint32_t intValue = 0;
    std::string stringValue;
    Kind kind = Integer;
    timeval when{};
    uint32_t sequence = 0;
};
