// Sleeps and monotonic milliseconds.
#include "zeltime.h"

#include <chrono>
#include <thread>

// Both functions are stateless; the clock's starting point is arbitrary, so only differences
// between two Milliseconds results mean anything.
void ZelTime::Sleep(int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t ZelTime::Milliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
