// Rate-limited log lines.
#include "logsummary.h"

namespace grv4d {

bool LogSummary::note(int64_t nowMs)
{
    std::lock_guard lock(_mutex);
    if (_open && nowMs - _start < _periodMs) {
        ++_unwritten;
        return false;
    }
    // A period that ended with events untold keeps them until takeUnwritten.
    if (_unwritten > 0) {
        ++_unwritten;
        return false;
    }
    _open = true;
    _start = nowMs;
    return true;
}

int LogSummary::takeUnwritten(int64_t nowMs)
{
    std::lock_guard lock(_mutex);
    if (!_open || nowMs - _start < _periodMs)
        return 0;
    const int told = _unwritten;
    _unwritten = 0;
    _open = false;
    return told;
}

} // namespace grv4d
