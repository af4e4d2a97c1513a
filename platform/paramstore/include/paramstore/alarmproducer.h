// Raising and clearing alarm parameters: each holds one serialised zel::alarms::Alarm.
#pragma once

#include <string>

#include "msgschema/alarms.pb.h"
#include "paramstore/paramtypes.h"

class Config;

class AlarmProducer
{
public:
    // Stores an Alarm with state SET, the severity, the message as its first error's text and the
    // time. False for a null client or when the service refuses the value.
    static bool raise(Config* config, eParam_t id, zel::alarms::Alarm_Severity severity, std::string message);
    // Stores an Alarm with state CLEAR.
    static bool clear(Config* config, eParam_t id);
};
