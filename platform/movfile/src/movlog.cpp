// The library's log lines, on standard error.
#include "movlog.h"

#include <cstdarg>
#include <cstdio>

namespace movfile {

void movLog(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "movfile: %s\n", line);
}

} // namespace movfile
