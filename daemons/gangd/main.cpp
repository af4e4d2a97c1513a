// gangd: the gang manager daemon. Repeats a gang master's stop and record start to its peers.
#include "gangmanager.h"

#include "daemonstart.h"
#include "mirex/daemonutils.h"
#include "mirex/media_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

void handleTermOrKillSignal(int) { }

const char* const kUsage
    = "usage: gangd [-d]\n"
      "  The gang manager: on a gang master, repeats the stop and the record start to the units of\n"
      "  GangPeerList. Detaches and runs as a daemon; -d keeps it in the foreground.\n";

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> status = daemonstart::commandLineAnswer(argc, argv, "gangd", kUsage))
        return *status;
    if (daemonstart::foreground(argc, argv))
        Daemonizer::setupSignalHandler("Gang Manager", nullptr, nullptr, true);
    else
        Daemonizer::daemonize("Gang Manager", handleTermOrKillSignal, nullptr, true);

    CreateDescriptors();
    Config* setget = ConfigFactoryImpl::GetInstance().Connect(GetConfigURI("udp"));
    if (!setget)
        return daemonstart::fail("Connect failed for set/get");
    Config* events = ConfigFactoryImpl::GetInstance().Connect(GetEventsURI("udp"));
    if (!events) {
        ConfigFactoryImpl::GetInstance().Release(setget);
        return daemonstart::fail("Connect failed for events");
    }

    // Nothing here reads the clip cache; opening it creates its segments for the others. Several units on
    // one machine (tests) keep theirs apart by $MOX_SHM_PREFIX, as the recorder does.
    std::unique_ptr<zel::media::MediaCache> cache;
    try {
        const char* prefix = std::getenv("MOX_SHM_PREFIX");
        cache = std::make_unique<zel::media::MediaCache>(std::string(prefix ? prefix : "") + "NewCache");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%sclip cache: %s\n", Daemonizer::name.c_str(), error.what());
    }

    manager = new GangManager(setget, events);
    if (manager->init(false) != 0) {
        delete manager;
        manager = nullptr;
        return daemonstart::fail("cannot initialize. Exiting");
    }

    Daemonizer::sleepUntilKilled();
    manager->cleanup();
    delete manager;
    manager = nullptr;
    Daemonizer::setDone();
    cache.reset();
    return 0;
}
