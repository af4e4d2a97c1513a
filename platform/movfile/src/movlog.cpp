// The library's log lines, to the installed handler or standard error.
#include "movlog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace movfile {

namespace {

// Null means that no handler is installed. It is atomic because file writer threads may log while
// another thread installs a handler.
std::atomic<LogHandler> handler {nullptr};

void output(LogLevel level, const char* format, va_list args)
{
    // Longer messages are cut to 511 characters plus the terminator.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    // Loaded once, so the pointer tested is the pointer called even if the handler is changed
    // meanwhile.
    if (LogHandler h = handler.load())
        h(level, line);
    else
        std::fprintf(stderr, "movfile: %s\n", line);
}

} // namespace

void setLogHandler(LogHandler h)
{
    handler.store(h);
}

void movLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    output(LogLevel::Error, format, args);
    va_end(args);
}

void movWarn(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    output(LogLevel::Warning, format, args);
    va_end(args);
}

} // namespace movfile
