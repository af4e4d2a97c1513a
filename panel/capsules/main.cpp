// panelapp: the front-panel program. It sets the scheduling policy the "-SCHED_" option asks for and hands
// every argument to the capsule runtime, which creates the logical threads and starts the capsule tree.
#include "captavinuicontainer.h"
#include "logicalthreads.h"
#include "schedoption.h"

#include "capsule/capsule.h"
#include "zel/usage.h"

#include <string>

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

// Answered before anything is opened or connected: usage and 0 for help anywhere on the line, else the
// first argument that is not the scheduling option is refused (the runtime takes no options of its own).
int answerArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (zel::isHelpArgument(argv[i]))
            return zel::printUsage(kUsage);
    for (int i = 1; i < argc; ++i) {
        if (isSchedOption(argv[i]))
            continue;
        const std::string arg = argv[i];
        return zel::refuseArgument(
            "panelapp", (arg.starts_with("-") ? "unknown option " : "unexpected argument ") + arg, kUsage);
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int status = answerArguments(argc, argv); status >= 0)
        return status;
    std::string errors;
    const int status = applySchedOption(parseSchedOption(argc, argv), errors);
    if (status != 0) {
        RTDiagnostics::write(errors);
        return status;
    }
    return RTMain::entryPoint(argc, argv);
}
