// Refusal lines written once a period, then counted.
#include "refusallog.h"

#include <cstdio>

namespace grv4d {

void RefusalLog::note(const std::string& from, int64_t nowMs)
{
    // A line that names no address leaves the argument unused.
    if (_log.note(nowMs))
        std::fprintf(stderr, _line, from.c_str());
}

void RefusalLog::tell(int64_t nowMs)
{
    if (const int more = _log.takeUnwritten(nowMs))
        std::fprintf(stderr, _summary, more, int(_log.periodMs() / 1000));
}

} // namespace grv4d
