// The log port: whole lines on the diagnostic output.
#include "capsule/rtlog.h"

#include "capsule/rtdiagnostics.h"

RTLog::RTLog(RTActor*, const char* name)
    : _name(name)
{
}

RTLog::~RTLog()
{
    if (!_pending.empty())
        RTDiagnostics::write(_pending + "\n");
}

void RTLog::log(std::string_view text)
{
    _pending.append(text);
    _pending += '\n';
    RTDiagnostics::write(_pending);
    _pending.clear();
}

void RTLog::show(std::string_view text)
{
    _pending.append(text);
}
