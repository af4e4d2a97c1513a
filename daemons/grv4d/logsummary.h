// A log line that a hostile peer could make thousands of times a second: the first of each period is
// written in full, the rest only counted and told in one line when the period is over.
#pragma once

#include <cstdint>
#include <mutex>

namespace grv4d {

class LogSummary
{
public:
    explicit LogSummary(int64_t periodMs)
        : _periodMs(periodMs)
    {
    }

    // One more event at `nowMs`: true when it is the first of its period and is to be written in full.
    bool note(int64_t nowMs);
    // The events of a period that has ended that were not written, which the caller now tells; 0 when
    // there is nothing to tell. Resets the count.
    int takeUnwritten(int64_t nowMs);

    int64_t periodMs() const { return _periodMs; }

private:
    const int64_t _periodMs;
    std::mutex _mutex;
    bool _open = false; // a period has started and not yet been told
    int64_t _start = 0;
    int _unwritten = 0;
};

} // namespace grv4d
