// The list of active alarms.
#include "alarmvector.h"

namespace {

bool encodeAlarms(const RTTypeDescriptor&, const void* object, std::string& out)
{
    bool first = true;
    for (const CAlarmStatus& alarm : *static_cast<const AlarmVector*>(object)) {
        // The separator goes before each element but the first, so three alarms get two
        // separators.
        if (!first)
            out += ", ";
        first = false;
        // A failure stops the list, and what was encoded so far stays in out.
        if (!RTType_CAlarmStatus.encode(&alarm, out))
            return false;
    }
    return true;
}

} // namespace

const RTTypeDescriptor RTType_AlarmVector
    = RTTypeDescriptor::value<AlarmVector>("AlarmVector", &encodeAlarms);
