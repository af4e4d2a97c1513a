// One kind of refused connection or login, which a hostile peer could cause many times a second: the
// first of each period is written in full, the rest counted and told in one summary line.
#pragma once

#include "logsummary.h"

#include <cstdint>
#include <string>

namespace grv4d {

class RefusalLog
{
public:
    static constexpr int64_t kPeriodMs = 10000;

    // `line`: the full line, with "%s" for the peer's address where it names one; `summary`: "%d" how many
    // more, then "%d" the period in seconds.
    RefusalLog(const char* line, const char* summary, int64_t periodMs = kPeriodMs)
        : _line(line)
        , _summary(summary)
        , _log(periodMs)
    {
    }

    // One more at `nowMs` (milliseconds on a monotonic scale) from the dotted address `from`.
    void note(const std::string& from, int64_t nowMs);
    // Writes the summary of a period that has ended, if it has one.
    void tell(int64_t nowMs);

private:
    const char* _line;
    const char* _summary;
    LogSummary _log;
};

} // namespace grv4d
