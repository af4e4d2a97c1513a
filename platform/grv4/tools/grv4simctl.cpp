// Prepares the simulated board's kernel side under ZEL_SYSROOT for a process that runs the board:
//   grv4simctl install-kernel-side <current design> [<design> ...]
#include "grv4sim.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "install-kernel-side") != 0) {
        std::fprintf(stderr, "usage: %s install-kernel-side <current design> [<design> ...]\n", argv[0]);
        return 2;
    }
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
