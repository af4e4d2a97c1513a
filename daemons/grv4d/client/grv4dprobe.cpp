// grv4dprobe: asks a grv4d for its boards, reads or writes one memory word through it.
//
//   grv4dprobe [-p <discovery port>] discover [<address> [<mask>]]
//   grv4dprobe [-p <discovery port>] [-a <address>] [-b <board>] read <memory address> [<width>]
//   grv4dprobe [-p <discovery port>] [-a <address>] [-b <board>] write <memory address> <value> [<width>]
//
// The server's TCP port comes from discovery at <address> (127.0.0.1 by default) on the discovery port
// ($GRV4D_DISCOVERY_PORT, else 4804); the login text and constants from grv4d's settings file
// ($ZEL_SYSROOT/etc/grv4d.conf). Exit status 0 when the server executed the access, 1 when it refused it or
// failed, 2 on a usage error.
#include "grv4d/client.h"
#include "zel/sysroot.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Returns the exit status for a usage error, so callers can print and leave in one statement.
int usage(const char* program)
{
    std::fprintf(stderr,
        "usage: %s [-p <discovery port>] discover [<address> [<mask>]]\n"
        "       %s [-p <discovery port>] [-a <address>] [-b <board>] read <memory address> [<width>]\n"
        "       %s [-p <discovery port>] [-a <address>] [-b <board>] write <memory address> <value> "
        "[<width>]\n",
        program, program, program);
    return 2;
}

// Base 0 takes decimal, 0x hexadecimal and leading-zero octal: "0x10" is 16, "010" is 8. `value`
// is written only on success, so a caller's default survives a failure.
bool number(const char* text, uint64_t limit, uint64_t& value)
{
    // strtoull() accepts a minus sign and wraps, which would make "-1" the largest number.
    if (!text || !*text || *text == '-')
        return false;
    char* end = nullptr;
    // strtoull() sets errno on overflow but does not clear it on success, so an old error would
    // look like a new one.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 0);
    // Text left after the digits, as in "12abc", is refused.
    if (errno != 0 || *end != '\0' || parsed > limit)
        return false;
    value = parsed;
    return true;
}

int discoverCommand(const std::string& address, uint16_t port, uint32_t mask)
{
    std::string error;
    const auto boards = grv4d::discover(address, port, mask, 2000, &error);
    // An empty list is the sign of failure: an accepted answer has at least one board.
    if (boards.empty()) {
        std::fprintf(stderr, "grv4dprobe: %s\n", error.c_str());
        return 1;
    }
    for (const grv4d::DiscoveredBoard& b : boards)
        std::printf("board %u: kind %d (mask 0x%02X), id 0x%08X, host %s, TCP port %u (answered by %s)\n",
            b.index, grv4d::kindOfMask(b.mask), b.mask, b.boardId, b.hostName.c_str(), unsigned(b.tcpPort),
            b.address.c_str());
    return 0;
}

// Goes through settings, discovery, connect, login and access in that order, and returns 1 at the
// first that fails. The settings come first, so nothing is sent without a secret to log in with.
int accessCommand(const std::string& address, uint16_t discoveryPort, uint32_t board, uint64_t memoryAddress,
    bool write, uint64_t value, unsigned width)
{
    grv4d::LoginSettings settings;
    std::string reason;
    const std::string path = zel::sysPath(grv4d::kLoginSettingsPath);
    if (grv4d::loadLoginSettings(path, settings, reason) != grv4d::SettingsLoad::Loaded) {
        std::fprintf(stderr, "grv4dprobe: no usable login settings in %s%s%s\n", path.c_str(),
            reason.empty() ? "" : ": ", reason.c_str());
        return 1;
    }
    std::string error;
    // Asks for every kind because only the TCP port is wanted. `board` is not looked up in the
    // list; it goes to the server with the login.
    const auto boards = grv4d::discover(address, discoveryPort, 0xFFFFFFFF, 2000, &error);
    if (boards.empty()) {
        std::fprintf(stderr, "grv4dprobe: %s\n", error.c_str());
        return 1;
    }
    grv4d::Client client;
    // The port is the same for all boards of an answer, so the first will do. The connection goes
    // to the address the user gave, not to the one that answered.
    if (!client.connect(address, boards[0].tcpPort, &error)) {
        std::fprintf(stderr, "grv4dprobe: %s\n", error.c_str());
        return 1;
    }
    grv4d::LoginRecord result;
    switch (client.login(settings.secret, board, &result)) {
    case grv4d::Client::Login::LoggedIn:
        break;
    case grv4d::Client::Login::Busy:
        std::fprintf(stderr, "grv4dprobe: the server is busy\n");
        return 1;
    case grv4d::Client::Login::NoDevices:
        std::fprintf(stderr, "grv4dprobe: the server has no board\n");
        return 1;
    case grv4d::Client::Login::Refused:
        // The result record is filled in for this failure only, so the other cases print no
        // numbers.
        std::fprintf(stderr, "grv4dprobe: login refused (status %d, result %d)\n",
            int32_t(result.words[grv4d::LoginRecord::Status]),
            int32_t(result.words[grv4d::LoginRecord::Result]));
        return 1;
    case grv4d::Client::Login::Closed:
        std::fprintf(stderr, "grv4dprobe: the server closed the connection\n");
        return 1;
    }
    grv4d::AccessResult access;
    if (!client.memoryAccess(memoryAddress, width, write, value, access)) {
        std::fprintf(stderr, "grv4dprobe: no reply\n");
        return 1;
    }
    // Two hexadecimal digits for each byte: a width of 4 prints 8 digits, zero-filled.
    std::printf("0x%08" PRIX64 ": 0x%0*" PRIX64 " (status %d, result %d)\n", memoryAddress, int(width * 2),
        access.value, access.status, access.result);
    // The status alone decides; the result code is only printed.
    return access.status == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* program = argv[0];
    uint16_t port = 4804;
    // An empty variable counts as unset. A bad one is a usage error even when -p follows, as it is
    // read first.
    if (const char* env = std::getenv("GRV4D_DISCOVERY_PORT"); env && *env) {
        uint64_t p = 0;
        if (!number(env, 65535, p) || p == 0)
            return usage(program);
        port = uint16_t(p);
    }
    std::string address = "127.0.0.1";
    uint32_t board = 0;
    int opt = 0;
    // The leading "+" stops at the first argument that is no option, so options must stand before
    // the command and what follows it is left to the checks below.
    while ((opt = ::getopt(argc, argv, "+p:a:b:")) != -1) {
        uint64_t value = 0;
        switch (opt) {
        case 'p':
            if (!number(optarg, 65535, value) || value == 0)
                return usage(program);
            port = uint16_t(value);
            break;
        case 'a':
            address = optarg;
            break;
        case 'b':
            if (!number(optarg, 0xFFFFFFFF, value))
                return usage(program);
            board = uint32_t(value);
            break;
        default:
            return usage(program);
        }
    }
    const int left = argc - optind;
    char** args = argv + optind;
    if (left < 1)
        return usage(program);
    const std::string command = args[0];
    if (command == "discover") {
        uint64_t mask = 0xFFFFFFFF;
        // An address after "discover" wins over -a. The mask can only be given after an address,
        // and stays at every kind without one.
        if (left > 3 || (left == 3 && !number(args[2], 0xFFFFFFFF, mask)))
            return usage(program);
        return discoverCommand(left >= 2 ? args[1] : address, port, uint32_t(mask));
    }
    const bool write = command == "write";
    if (!write && command != "read")
        return usage(program);
    // Counts the command word too, so args[needed] is the optional width: "write 0x1000 5 2" has 4
    // arguments, needs 3, and args[3] is the width 2.
    const int needed = write ? 3 : 2;
    // The width is 4 bytes unless given; number() holds a given one to 8 at most, so the narrowing
    // below loses nothing.
    uint64_t memoryAddress = 0, value = 0, width = 4;
    if (left < needed || left > needed + 1 || !number(args[1], UINT64_MAX, memoryAddress)
        || (write && !number(args[2], UINT64_MAX, value))
        || (left == needed + 1 && !number(args[needed], 8, width)))
        return usage(program);
    return accessCommand(address, port, board, memoryAddress, write, value, unsigned(width));
}
