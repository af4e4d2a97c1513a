// Alarm parameters written as serialised alarm messages.
#include "paramstore/alarmproducer.h"

#include <ctime>

#include "paramstore/config.h"

// Turns alarm changes into serialised alarm messages and stores them as data parameters through
// Config::SetData(), whose result is returned. raise() sends severity, one error text and the time
// in whole seconds; clear() sends just the CLEAR state. Both return false without a Config.
bool AlarmProducer::raise(Config* config, eParam_t id, zel::alarms::Alarm_Severity severity, std::string message)
{
    if (!config)
        return false;
    zel::alarms::Alarm alarm;
    alarm.set_state(zel::alarms::Alarm::SET);
    alarm.set_severity(severity);
    alarm.add_errors()->set_text(message);
    alarm.set_raised_at(static_cast<uint64_t>(std::time(nullptr)));
    return config->SetData(id, alarm.SerializeAsString());
}

bool AlarmProducer::clear(Config* config, eParam_t id)
{
    if (!config)
        return false;
    zel::alarms::Alarm alarm;
    alarm.set_state(zel::alarms::Alarm::CLEAR);
    return config->SetData(id, alarm.SerializeAsString());
}
