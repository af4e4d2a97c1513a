// Prepares the simulated board's kernel side under ZEL_SYSROOT for a process that runs the board, and
// talks to a board running in another process through its control socket:
//   grv4simctl install-kernel-side <current design> [<design> ...]
//   grv4simctl register read <offset> | register write <offset> <value>
//   grv4simctl press|release <key>      a front-panel key down or up
//   grv4simctl switches <hex>           the whole switch register (0 to 3FFF)
//   grv4simctl tap <key> [<ms>]         a key down for <ms> milliseconds (200 by default), then up
// (these four write the switch half-word of the FPGA window file $ZEL_SYSROOT/dev/mem; no board needs
// to run)
//   grv4simctl [-s <socket>] input <n> unplug|plug|invalid|valid
//   grv4simctl [-s <socket>] status
//   grv4simctl [-s <socket>] state [enable|disable|sleep|<n>]
//   grv4simctl [-s <socket>] p2p put <channel> <kind> <hex> | p2p take <channel>
//   grv4simctl [-s <socket>] setting <widget> <name>
//   grv4simctl [-s <socket>] buttons interrupt on|off
//   grv4simctl [-s <socket>] clock      how the real-time frame clock kept time
// Commands that are not in the local table go to the socket named by -s, else by GRV4SIM_CONTROL.
#include "grv4sim.h"
#include "zel/hw/memwindow.h"
#include "zel/usage.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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

// A whole number in C notation (0x.. hexadecimal), nothing after it.
bool parseWord(const char* text, uint32_t* value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || number > UINT32_MAX)
        return false;
    *value = uint32_t(number);
    return true;
}

// One word of the FPGA register window (the memory device file laid out by install-kernel-side).
int registerAccess(const char* program, int argc, char** argv)
{
    const bool write = std::strcmp(argv[1], "write") == 0;
    if ((!write && std::strcmp(argv[1], "read") != 0) || argc != (write ? 4 : 3)) {
        std::fprintf(stderr, "%s: register read <offset> | register write <offset> <value>\n", program);
        return 2;
    }
    uint32_t offset = 0;
    uint32_t value = 0;
    if (!parseWord(argv[2], &offset) || offset % 4 != 0 || offset >= zel::hw::kFpgaWindowSize) {
        std::fprintf(stderr, "%s: offset %s is not a word of the 0x%zX-byte window\n", program, argv[2],
            zel::hw::kFpgaWindowSize);
        return 2;
    }
    if (write && !parseWord(argv[3], &value)) {
        std::fprintf(stderr, "%s: value %s is not a 32-bit number\n", program, argv[3]);
        return 2;
    }
    zel::hw::MemWindow window(zel::hw::kFpgaWindowBase, zel::hw::kFpgaWindowSize, !write);
    if (!window.valid()) {
        std::fprintf(stderr, "%s: %s\n", program, window.error().c_str());
        return 1;
    }
    if (write)
        window.write32(offset, value);
    else
        std::printf("0x%08X\n", window.read32(offset));
    return 0;
}

// The panel's keys by the names of their button ids, and their bits in the switch register.
struct Key {
    const char* name;
    int bit;
};

// clang-format off
const Key kKeys[] = {
    {"status", 0}, {"config", 1}, {"media", 2}, {"rewind", 3}, {"play", 4}, {"ff", 5}, {"stop", 6},
    {"record", 7}, {"next", 8}, {"prev", 9}, {"deleteclip", 10}, {"inc", 11}, {"dec", 12}, {"slot", 13},
};
// clang-format on

constexpr unsigned kSwitchOffset = 4;  // big-endian half-word in the FPGA window
constexpr unsigned kAllSwitches = 0x3FFF;

int usage(const char* program);
int refuse(const char* program, const std::string& problem);

// Clears `clear` and sets `set` in the switch half-word, under the window's lock.
int writeSwitches(const char* program, unsigned clear, unsigned set)
{
    zel::hw::MemWindow window(zel::hw::kFpgaWindowBase, kSwitchOffset + 4);
    if (!window.valid()) {
        std::fprintf(stderr, "%s: %s\n", program, window.error().c_str());
        return 1;
    }
    // The half-word's two bytes as they sit in the window's 32-bit word.
    auto word = [](unsigned halfWord) {
        const uint8_t bytes[4] = {uint8_t(halfWord >> 8), uint8_t(halfWord), 0, 0};
        uint32_t value = 0;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    };
    if (!window.modify32(kSwitchOffset, word(clear), word(set))) {
        std::fprintf(stderr, "%s: %s\n", program, window.error().c_str());
        return 1;
    }
    return 0;
}

int pressOrRelease(const char* program, int argc, char** argv)
{
    if (argc != 2)
        return refuse(program, std::string(argv[0]) + " takes one key");
    for (const Key& key : kKeys) {
        if (std::strcmp(argv[1], key.name) != 0)
            continue;
        const unsigned bit = 1u << key.bit;
        return std::strcmp(argv[0], "press") == 0 ? writeSwitches(program, 0, bit) : writeSwitches(program, bit, 0);
    }
    std::fprintf(stderr, "%s: unknown key %s\n", program, argv[1]);
    return usage(program);
}

// Press and release in one process: a press made by one run and released by the next lasts as long as the
// second run takes to start, which on a loaded machine reaches the panel's key-repeat delay.
int tap(const char* program, int argc, char** argv)
{
    if (argc > 3)
        return refuse(program, "tap takes a key and a hold time in milliseconds");
    unsigned long holdMs = 200;
    if (argc == 3) {
        char* end = nullptr;
        holdMs = std::strtoul(argv[2], &end, 10);
        if (!*argv[2] || *end || argv[2][0] == '-' || holdMs < 1 || holdMs > 10000) {
            std::fprintf(stderr, "%s: hold time %s is not milliseconds from 1 to 10000\n", program, argv[2]);
            return usage(program);
        }
    }
    char press[] = "press";
    char release[] = "release";
    char* pressArgs[] = {press, argv[1]};
    if (const int status = pressOrRelease(program, 2, pressArgs); status != 0)
        return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    char* releaseArgs[] = {release, argv[1]};
    return pressOrRelease(program, 2, releaseArgs);
}

int switches(const char* program, int argc, char** argv)
{
    if (argc != 2)
        return refuse(program, "switches takes one hexadecimal value");
    char* end = nullptr;
    const unsigned long value = std::strtoul(argv[1], &end, 16);
    if (!*argv[1] || *end || argv[1][0] == '-' || value > kAllSwitches) {
        std::fprintf(stderr, "%s: switch value %s is not hexadecimal from 0 to 3FFF\n", program, argv[1]);
        return usage(program);
    }
    return writeSwitches(program, 0xFFFF, unsigned(value));
}

// clang-format off
const LocalCommand kLocalCommands[] = {
    {"install-kernel-side", "install-kernel-side <current design> [<design> ...]", 1, installKernelSide},
    {"register",            "register read <offset> | register write <offset> <value>", 2, registerAccess},
    {"press",               "press <key>",                                         1, pressOrRelease},
    {"release",             "release <key>",                                       1, pressOrRelease},
    {"switches",            "switches <hex, 0 to 3FFF>",                           1, switches},
    {"tap",                 "tap <key> [<hold ms, 1 to 10000>]",                   1, tap},
};

// Commands the running board answers through its control socket.
const char* const kSocketUsages[] = {
    "input <n> unplug|plug|invalid|valid",
    "status",
    "state [enable|disable|sleep|<n>]",
    "levels <level> [<level> ...]|auto",
    "meter <channel pair>",
    "p2p put <channel> <kind> <hex> | p2p take <channel>",
    "setting <widget> <name>",
    "buttons interrupt on|off",
    "clock",
};
// clang-format on

std::string usageText(const char* program)
{
    std::string text;
    const char* lead = "usage:";
    for (const LocalCommand& c : kLocalCommands) {
        text += std::string(lead) + " " + program + " " + c.usage + "\n";
        lead = "      ";
    }
    for (const char* socketUsage : kSocketUsages)
        text += std::string(lead) + " " + program + " [-s <socket>] " + socketUsage + "\n";
    text += "keys:";
    for (const Key& key : kKeys)
        text += std::string(" ") + key.name;
    text += "\nThe commands after [-s <socket>] go to the board running in another process, through the "
            "socket\n"
            "named by -s or else by $GRV4SIM_CONTROL.\n";
    return text;
}

int usage(const char* program)
{
    std::fputs(usageText(program).c_str(), stderr);
    return zel::kExitBadArgument;
}

int refuse(const char* program, const std::string& problem)
{
    return zel::refuseArgument(program, problem, usageText(program).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return refuse(argv[0], "no command");
    if (zel::isHelpArgument(argv[1]))
        return zel::printUsage(usageText(argv[0]).c_str());
    {
        for (const LocalCommand& c : kLocalCommands) {
            if (std::strcmp(argv[1], c.name) != 0)
                continue;
            if (argc - 2 < c.minArguments)
                return refuse(argv[0], std::string("usage: ") + argv[0] + " " + c.usage);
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
    if (first >= argc)
        return refuse(argv[0], "no command after -s <socket>");
    if (argv[first][0] == '-')
        return refuse(argv[0], std::string("unknown option ") + argv[first]);
    if (socket.empty())
        return refuse(argv[0],
            std::string("no board to send \"") + argv[first]
                + "\" to: give -s <socket> or set GRV4SIM_CONTROL");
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
