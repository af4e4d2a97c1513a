// How the system's programs answer on their command line, before they do anything else: "--help" (or
// "-h") prints the usage on standard output and ends the program with 0; a bad argument prints one line
// naming it and then the usage on standard error, and ends the program with 2.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zel {

constexpr int kExitBadArgument = 2;

inline bool isHelpArgument(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// `usage` holds whole lines, each ended by a newline.
inline int printUsage(const char* usage)
{
    std::fputs(usage, stdout);
    std::fflush(stdout);
    return 0;
}

// "<program>: <problem>" and the usage, on standard error; the status to end with.
inline int refuseArgument(const char* program, const std::string& problem, const char* usage)
{
    std::fprintf(stderr, "%s: %s\n%s", program, problem.c_str(), usage);
    return kExitBadArgument;
}

// A whole decimal number from `min` to `max`, nothing before or after it.
inline bool parseBoundedNumber(const char* text, long min, long max, long& value)
{
    if (!(*text >= '0' && *text <= '9') && !(*text == '-' && text[1] >= '0' && text[1] <= '9'))
        return false;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    if (errno != 0 || *end || number < min || number > max)
        return false;
    value = number;
    return true;
}

} // namespace zel
