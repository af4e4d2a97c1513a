// One alarm parameter's value read as an alarm message.
#include "alarmhelper.h"

#include "capsule/rtdiagnostics.h"
#include "paramstore/paramstore.h"

#include <cstdio>

namespace {

// Standard error through the runtime's diagnostic output, whole lines at a time.
void report(const char* format, unsigned id)
{
    // snprintf cuts a longer message at 95 characters and still terminates it. The format must
    // hold exactly one conversion, for an unsigned value.
    char line[96];
    std::snprintf(line, sizeof line, format, id);
    RTDiagnostics::write(line);
}

} // namespace

// The config pointer is kept but not owned, and GetName reads through it later, so the client must
// outlive this object.
AlarmHelper::AlarmHelper(Config* config, eParam_t id, std::string data)
    : _config(config)
    , _id(id)
{
    const ParamDescriptor* descriptor = config ? config->GetParamDescriptor(id) : nullptr;
    if (!descriptor || !descriptor->HasAttribute("alarm")) {
        report("AlarmHelper::AlarmHelper - %u is not an alarm!!!\n", unsigned(id));
        return;
    }
    // A failed parse can leave some fields already filled. Clearing them keeps IsActive from
    // reporting a half-read alarm.
    if (!_alarm.ParseFromString(data)) {
        _alarm.Clear();
        report("AlarmHelper::AlarmHelper - parse of %u failed\n", unsigned(id));
    }
}

std::string AlarmHelper::GetName() const
{
    const ParamDescriptor* descriptor = _config ? _config->GetParamDescriptor(_id) : nullptr;
    if (!descriptor) {
        report("AlarmHeler::GetName(0x0%X) - invalid paramid\n", unsigned(_id));
        return {};
    }
    return descriptor->GetDisplayName();
}

bool AlarmHelper::IsActive() const
{
    return _alarm.state() == zel::alarms::Alarm::SET
        && (_alarm.severity() == zel::alarms::Alarm::WARNING
            || _alarm.severity() == zel::alarms::Alarm::ERROR);
}

std::string AlarmHelper::FirstErrorText() const
{
    // The size is tested first because errors(0) on an empty list is out of range.
    if (_alarm.errors_size() == 0 || !_alarm.errors(0).has_text())
        return {};
    return _alarm.errors(0).text();
}

std::string AlarmHelper::DisplayText() const
{
    std::string text = FirstErrorText();
    // An error whose text is present but empty also falls back to the display name.
    return text.empty() ? GetName() : text;
}
