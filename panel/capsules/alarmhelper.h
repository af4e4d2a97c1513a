// AlarmHelper: one alarm parameter's value read as an alarm message.
#pragma once

#include "msgschema/alarms.pb.h"
#include "paramstore/paramtypes.h"

#include <string>

class Config;

class AlarmHelper
{
public:
    // Reads the parameter's descriptor through config; parses data when it carries "alarm". A value that
    // does not parse, or a parameter that is not an alarm, leaves the alarm at its defaults (inactive),
    // with a line on standard error.
    AlarmHelper(Config* config, eParam_t id, std::string data);
    virtual ~AlarmHelper() = default;

    // The descriptor's display name; empty (with a line on standard error) without a client or descriptor.
    std::string GetName() const;
    // State SET with severity WARNING or ERROR.
    bool IsActive() const;
    // The first error's text when the alarm has an error with a text, else empty.
    std::string FirstErrorText() const;
    // The text the panel shows for the alarm: its first error's text, which says why (the start-up scan
    // shows it too), else the display name.
    std::string DisplayText() const;

    const zel::alarms::Alarm& alarm() const { return _alarm; }

private:
    Config* _config;
    eParam_t _id;
    zel::alarms::Alarm _alarm;
};
