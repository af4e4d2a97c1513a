// grv4d: network access to the board's registers and DMA, with its discovery responder. Runs in the
// foreground and takes no arguments: it answers "--help" and refuses any argument before it starts.
#include "grv4dserver.h"

#include "zel/usage.h"

#include <string>

namespace {

const char kUsage[]
    = "usage: grv4d\n"
      "Serves the board's registers and DMA on a TCP port and answers discovery, in the foreground.\n"
      "Takes no arguments: GRV4D_BIND_ADDRESS, GRV4D_DISCOVERY_PORT and /etc/grv4d.conf\n"
      "(under ZEL_SYSROOT) set it up.\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        if (zel::isHelpArgument(argv[1]))
            return zel::printUsage(kUsage);
        return zel::refuseArgument("grv4d", std::string("unexpected argument ") + argv[1], kUsage);
    }
    return grv4d::serverMain();
}
