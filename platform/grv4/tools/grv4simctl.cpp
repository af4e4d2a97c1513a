// Prepares the simulated board's kernel side under ZEL_SYSROOT for a process that runs the board, and
// changes the inputs of a board running in another process through its control socket:
//   grv4simctl install-kernel-side <current design> [<design> ...]
//   grv4simctl [-s <socket>] input <n> unplug|plug|invalid|valid
//   grv4simctl [-s <socket>] status
// The socket is the one named by -s, else by GRV4SIM_CONTROL.
#include "grv4sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s install-kernel-side <current design> [<design> ...]\n"
                 "       %s [-s <socket>] input <n> unplug|plug|invalid|valid\n"
                 "       %s [-s <socket>] status\n",
                 program, program, program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "install-kernel-side") == 0) {
        std::vector<std::string> designs {argv[2]};
        for (int i = 3; i < argc; ++i)
            designs.emplace_back(argv[i]);
        std::string error;
        if (!grv4sim::Board::installKernelSide(designs, argv[2], &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 1;
        }
        return 0;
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
