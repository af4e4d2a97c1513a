// Prepares the simulated board's kernel side under ZEL_SYSROOT for a process that runs the board, and
// talks to a board running in another process through its control socket:
//   grv4simctl install-kernel-side <current design> [<design> ...]
//   grv4simctl [-s <socket>] input <n> unplug|plug|invalid|valid
//   grv4simctl [-s <socket>] status
//   grv4simctl [-s <socket>] setting <widget> <name>
// Commands that are not in the local table go to the socket named by -s, else by GRV4SIM_CONTROL.
#include "grv4sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A command carried out in this process; argv[0] is the command's own name.
struct LocalCommand {
    const char* name;
    const char* usage;
    int minArguments;  // after the name
    int (*run)(const char* program, int argc, char** argv);
};

int installKernelSide(const char* program, int argc, char** argv)
{
    std::vector<std::string> designs(argv + 1, argv + argc);
    std::string error;
    if (!grv4sim::Board::installKernelSide(designs, argv[1], &error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    return 0;
}

// clang-format off
const LocalCommand kLocalCommands[] = {
    {"install-kernel-side", "install-kernel-side <current design> [<design> ...]", 1, installKernelSide},
};

// Commands the running board answers through its control socket.
const char* const kSocketUsages[] = {
    "input <n> unplug|plug|invalid|valid",
    "status",
    "setting <widget> <name>",
};
// clang-format on

int usage(const char* program)
{
    const char* lead = "usage:";
    for (const LocalCommand& c : kLocalCommands) {
        std::fprintf(stderr, "%s %s %s\n", lead, program, c.usage);
        lead = "      ";
    }
    for (const char* socketUsage : kSocketUsages) {
        std::fprintf(stderr, "%s %s [-s <socket>] %s\n", lead, program, socketUsage);
        lead = "      ";
    }
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2) {
        for (const LocalCommand& c : kLocalCommands) {
            if (std::strcmp(argv[1], c.name) != 0)
                continue;
            if (argc - 2 < c.minArguments)
                return usage(argv[0]);
            return c.run(argv[0], argc - 1, argv + 1);
        }
    }

    int first = 1;
    const char* env = std::getenv("GRV4SIM_CONTROL");
    std::string socket = env ? env : "";
    if (argc >= 3 && std::strcmp(argv[1], "-s") == 0) {
        socket = argv[2];
        first = 3;
    }
    if (first >= argc || socket.empty())
        return usage(argv[0]);
    std::string command;
    for (int i = first; i < argc; ++i)
        command += (i > first ? " " : "") + std::string(argv[i]);
    std::string answer;
    if (!grv4sim::sendControlCommand(socket, command, answer)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], answer.c_str());
        return 1;
    }
    std::printf("%s\n", answer.c_str());
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
}
