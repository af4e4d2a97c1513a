// Time helpers of the utility library.
#pragma once

#include <cstdint>

class ZelTime
{
public:
    // Pauses the calling thread for about `ms` milliseconds (nothing for 0 or less).
    static void Sleep(int64_t ms);
    // Milliseconds on the monotonic clock, for intervals.
    static int64_t Milliseconds();
};
