// Start-up pieces the network daemons share: the foreground switch and how a start-up failure ends.
#pragma once

#include "mirex/daemonutils.h"

#include <cstdio>
#include <cstring>

namespace daemonstart {

// Exactly one argument whose second character is "d" (as in "-d") keeps the daemon in the foreground.
inline bool foreground(int argc, char** argv)
{
    return argc == 2 && std::strlen(argv[1]) >= 2 && argv[1][1] == 'd';
}

// A start-up failure: the message after the log prefix on standard error, the pid file removed, and the
// status -1 to end with.
inline int fail(const char* message)
{
    std::fprintf(stderr, "%s%s\n", Daemonizer::name.c_str(), message);
    Daemonizer::setDone();
    return -1;
}

} // namespace daemonstart
