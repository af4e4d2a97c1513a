// Debug channel on standard error.
#include "zeldebug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

// One atomic flag for the whole process gates Print, so threads may open, close and print at once;
// Print adds no newline, the format must bring its own.
std::atomic<bool> s_open {false};

} // namespace

bool ZelDebug::Open()
{
    s_open = true;
    return true;
}

void ZelDebug::Close()
{
    s_open = false;
}

bool ZelDebug::IsOpen()
{
    return s_open;
}

void ZelDebug::Print(const char* format, ...)
{
    if (!s_open)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
