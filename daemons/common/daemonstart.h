// Start-up pieces the network daemons share: the foreground switch and how a start-up failure ends.
#pragma once

#include "mirex/daemonutils.h"
#include "zel/usage.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace daemonstart {

// Before anything else: "--help" or "-h" print the usage (status 0), an option that is no "-d" form is
// refused (status 2); empty when the daemon is to start.
inline std::optional<int> commandLineAnswer(int argc, char** argv, const char* program, const char* usage)
{
    for (int i = 1; i < argc; ++i) {
        if (zel::isHelpArgument(argv[i]))
            return zel::printUsage(usage);
        if (argv[i][0] == '-' && argv[i][1] != 'd')
            return zel::refuseArgument(program, std::string("unknown option ") + argv[i], usage);
    }
    return std::nullopt;
}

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
