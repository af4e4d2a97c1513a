// Elapsed-time check on the monotonic clock: start once, then ask whether a span has passed. A timer runs
// from its construction; Reset() stops it at zero until the next Start().
#pragma once

#include <chrono>
#include <cstdint>

class ZelTimer
{
public:
    ZelTimer();

    // Remembers the current time as the start.
    void Start();
    // Stops the timer at zero: Elapsed() stays 0 until Start().
    void Reset();
    // True once at least `ms` milliseconds have passed since Start() (or construction).
    bool Timeout(int64_t ms) const;
    // Milliseconds since Start(); 0 while reset.
    int64_t Elapsed() const;

private:
    std::chrono::steady_clock::time_point _start;
    bool _running = true;
};
