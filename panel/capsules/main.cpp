// panelapp: the front-panel program. It sets the scheduling policy the "-SCHED_" option asks for and hands
// every argument to the capsule runtime, which creates the logical threads and starts the capsule tree.
#include "captavinuicontainer.h"
#include "logicalthreads.h"
#include "schedoption.h"

#include "capsule/capsule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static const RTMain::Registration panelapp {&CapTavinUIContainer::rtClass,
    {kPanelLogicalThreads[0], kPanelLogicalThreads[1], kPanelLogicalThreads[2], kPanelLogicalThreads[3],
        kPanelLogicalThreads[4]}};

namespace {

const char kUsage[]
    = "usage: panelapp [-SCHED_FIFO|-SCHED_RR|-SCHED_OTHER[=priority]]\n"
      "  Runs the front panel (keys, lamps, LCD) against the configuration service\n"
      "  (ZEL_PARAMSTORE_PORT, ZEL_PARAMSTORE_EVENTS_PORT) until it is ended from outside.\n"
      "  ZEL_SYSROOT: the appliance root; RAMTEX_SCREEN_PNG=<file>.png: the LCD as a picture\n"
      "  and <file>.txt its texts after each change.\n";

bool asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0))
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before anything is opened or connected. The display library's static instance reports its
    // count when destroyed; help ends without static destruction so that the usage is all it prints.
    if (asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        std::fflush(stdout);
        std::_Exit(0);
    }
    std::string errors;
    const int status = applySchedOption(parseSchedOption(argc, argv), errors);
    if (status != 0) {
        RTDiagnostics::write(errors);
        return status;
    }
    return RTMain::entryPoint(argc, argv);
}
