// Elapsed-time check on the monotonic clock: start once, then ask whether a span has passed.
#pragma once

#include <chrono>
#include <cstdint>

class ZelTimer
{
public:
    ZelTimer();

    // Remembers the current time as the start.
    void Start();
    // True once at least `ms` milliseconds have passed since Start() (or construction).
    bool Timeout(int64_t ms) const;
    // Milliseconds since Start().
    int64_t Elapsed() const;

private:
    std::chrono::steady_clock::time_point _start;
};
