// panelapp: the front-panel program. It sets the scheduling policy the "-SCHED_" option asks for and hands
// every argument to the capsule runtime, which creates the logical threads and starts the capsule tree.
#include "captavinuicontainer.h"
#include "logicalthreads.h"
#include "schedoption.h"

#include "capsule/capsule.h"

static const RTMain::Registration panelapp {&CapTavinUIContainer::rtClass,
    {kPanelLogicalThreads[0], kPanelLogicalThreads[1], kPanelLogicalThreads[2], kPanelLogicalThreads[3],
        kPanelLogicalThreads[4]}};

int main(int argc, char** argv)
{
    std::string errors;
    const int status = applySchedOption(parseSchedOption(argc, argv), errors);
    if (status != 0) {
        RTDiagnostics::write(errors);
        return status;
    }
    return RTMain::entryPoint(argc, argv);
}
