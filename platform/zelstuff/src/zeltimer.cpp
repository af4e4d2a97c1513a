// Monotonic elapsed-time checks.
#include "zeltimer.h"

// Start and Reset set the state, and Timeout relies on Elapsed alone, so a reset timer still
// satisfies Timeout(0).
ZelTimer::ZelTimer() : _start(std::chrono::steady_clock::now()) {}

void ZelTimer::Start()
{
    _start = std::chrono::steady_clock::now();
    _running = true;
}

void ZelTimer::Reset()
{
    _running = false;
}

bool ZelTimer::Timeout(int64_t ms) const
{
    return Elapsed() >= ms;
}

int64_t ZelTimer::Elapsed() const
{
    if (!_running)
        return 0;
    // The cast drops fractions: after 14.9 ms this is 14, and Timeout(15) is still false.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - _start)
        .count();
}
