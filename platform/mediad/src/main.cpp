// mediad: the unit's media daemon as far as this system needs one. Answers the clip deletions, format
// requests, slot changes and preset requests made through the unit's configuration service (see
// mediaagent.h); acts only on the slots' media directories given on its command line.
#include "mediad/mediaagent.h"

#include "paramstore/paramstore.h"
#include "zel/usage.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace {

const char* const kUsage
    = "usage: mediad [--media SLOT=DIR]... [--slots LIST] [--log FILE]\n"
      "  --media SLOT=DIR  the medium in slot SLOT (1 S1, 2 S2, 3 D1, 4 D2) is the directory DIR\n"
      "                    (its mount point); deletions and formats act on these directories only\n"
      "  --slots LIST      the slots a slot change steps through, e.g. 1,2 (default; an empty list\n"
      "                    selects no medium)\n"
      "  --log FILE        append refusals and failures there (default: standard error)\n";

// How long a slot change takes: about a mount of the medium.
constexpr std::chrono::milliseconds kMountTime {1000};

bool parseSlot(const std::string& item, eMediaSlot_t& slot)
{
    if (item.size() != 1 || item[0] < '1' || item[0] > '4')
        return false;
    slot = static_cast<eMediaSlot_t>(item[0] - '0');
    return true;
}

bool parseSlots(const std::string& text, std::vector<eMediaSlot_t>& slots)
{
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        eMediaSlot_t slot = eMediaSlot_None;
        if (!parseSlot(item, slot))
            return false;
        slots.push_back(slot);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<eMediaSlot_t> slots = {eMediaSlot_S1, eMediaSlot_S2};
    std::string logPath;
    mediad::MediaAgent::Options options;
    options.mountTime = kMountTime;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (zel::isHelpArgument(argv[i]))
            return zel::printUsage(kUsage);
        if (arg != "--slots" && arg != "--log" && arg != "--media")
            return zel::refuseArgument(
                "mediad", (arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg, kUsage);
        if (i + 1 >= argc)
            return zel::refuseArgument("mediad", arg + " needs a value", kUsage);
        const std::string value = argv[++i];
        if (arg == "--log") {
            logPath = value;
        } else if (arg == "--media") {
            const size_t equals = value.find('=');
            eMediaSlot_t slot = eMediaSlot_None;
            if (equals == std::string::npos || !parseSlot(value.substr(0, equals), slot)
                || equals + 1 == value.size())
                return zel::refuseArgument(
                    "mediad", "--media " + value + ": not SLOT=DIR with a slot 1 to 4", kUsage);
            options.media.push_back({slot, value.substr(equals + 1)});
        } else {
            slots.clear();
            if (!parseSlots(value, slots))
                return zel::refuseArgument(
                    "mediad", "--slots " + value + ": not a list of slots 1 to 4", kUsage);
        }
    }

    // Blocked before any thread starts, so that every thread inherits the mask: only this one takes the stop
    // signals, also one that comes again while the first is answered.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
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
    // The agent's watchers log until it is destroyed: it ends before the log file is closed.
    {
        mediad::MediaAgent agent(
            *config, slots,
            [log](const std::string& line) {
                std::fprintf(log, "mediad: %s\n", line.c_str());
                std::fflush(log);
            },
            options);

        if (!config->AddListener(&agent)) {
            std::fprintf(stderr, "mediad: the configuration service did not answer the subscription\n");
            return 1;
        }
        std::printf("mediad: answering media requests\n");
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
        config->RemoveListener(&agent);
    }
    if (log != stderr)
        std::fclose(log);
    return 0;
}
