// mediad: the unit's media daemon as far as this system needs one. Answers the clip deletions, format
// requests, slot changes and preset requests made through the unit's configuration service (see
// mediaagent.h); deletes only movie files of the media directory the service names.
#include "mediad/mediaagent.h"

#include "paramstore/paramstore.h"
#include "zel/usage.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace {

const char* const kUsage
    = "usage: mediad [--slots LIST] [--log FILE]\n"
      "  --slots LIST  the slots a slot change steps through, e.g. 1,2 (default; 1 S1, 2 S2,\n"
      "                3 D1, 4 D2; an empty list selects no medium)\n"
      "  --log FILE    append refusals and failures there (default: standard error)\n";

bool parseSlots(const std::string& text, std::vector<eMediaSlot_t>& slots)
{
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.size() != 1 || item[0] < '1' || item[0] > '4')
            return false;
        slots.push_back(static_cast<eMediaSlot_t>(item[0] - '0'));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<eMediaSlot_t> slots = {eMediaSlot_S1, eMediaSlot_S2};
    std::string logPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (zel::isHelpArgument(argv[i]))
            return zel::printUsage(kUsage);
        if (arg != "--slots" && arg != "--log")
            return zel::refuseArgument(
                "mediad", (arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg, kUsage);
        if (i + 1 >= argc)
            return zel::refuseArgument("mediad", arg + " needs a value", kUsage);
        const std::string value = argv[++i];
        if (arg == "--log") {
            logPath = value;
        } else {
            slots.clear();
            if (!parseSlots(value, slots))
                return zel::refuseArgument(
                    "mediad", "--slots " + value + ": not a list of slots 1 to 4", kUsage);
        }
    }

    FILE* log = logPath.empty() ? stderr : std::fopen(logPath.c_str(), "a");
    if (!log) {
        std::fprintf(stderr, "mediad: %s: %s\n", logPath.c_str(), std::strerror(errno));
        return 1;
    }
    CreateDescriptors();
    std::unique_ptr<Config> config(GetMappingConfig("udp", true, false));
    if (!config) {
        std::fprintf(stderr, "mediad: the configuration service does not answer\n");
        return 1;
    }
    mediad::MediaAgent agent(*config, slots, [log](const std::string& line) {
        std::fprintf(log, "mediad: %s\n", line.c_str());
        std::fflush(log);
    });

    // The event thread inherits a mask without the stop signals; this thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    if (!config->AddListener(&agent)) {
        std::fprintf(stderr, "mediad: the configuration service refused the subscription\n");
        return 1;
    }
    std::printf("mediad: answering media requests\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    config->RemoveListener(&agent);
    if (log != stderr)
        std::fclose(log);
    return 0;
}
