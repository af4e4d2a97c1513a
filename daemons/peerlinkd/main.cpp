// peerlinkd: tells the peer I/O device on the board's processor-to-processor link who this unit is.
#include "iodevice.h"

#include "daemonstart.h"
#include "grv4.h"
#include "mirex/daemonutils.h"

#include <cstdio>

namespace {

// Connects to the configuration service, opens the first local board, takes its P2P widget and
// hands both to an IODevice, whose run() then does the work until it returns. Each step needs the
// ones before it, so a failure releases what has been acquired so far and ends with a failure
// status.
const char* const kUsage
    = "usage: peerlinkd [-d]\n"
      "  Answers the peer I/O device's system-information requests on the board's processor-to-processor\n"
      "  link. Detaches and runs as a daemon; -d keeps it in the foreground.\n";

} // namespace

int main(int argc, char** argv)
{
    // An engaged optional means the command line has been dealt with, so main() ends here before
    // it detaches or touches the board. A status of 0 is engaged too and also returns.
    if (const std::optional<int> status = daemonstart::commandLineAnswer(argc, argv, "peerlinkd", kUsage))
        return *status;
    if (daemonstart::foreground(argc, argv))
        Daemonizer::setupSignalHandler("peerlinkd", nullptr, nullptr, true);
    else
        Daemonizer::daemonize("peerlinkd", nullptr, nullptr, true);

    CreateDescriptors();
    Config* config = GetMappingConfig("udp", true, true);
    if (!config) {
        std::fprintf(stderr, "%s: Unable to connect\n", Daemonizer::name.c_str());
        // A daemon that cannot work reports it: no status 0, no pid file left behind.
        Daemonizer::setDone();
        return -1;
    }

    GRV4DeviceFactory factory;
    GRV4Device* device = nullptr;
    // Success is the value 2 in these calls, and || stops at the first failure, so device can
    // still be null in the branch below.
    if (factory.FindLocalDevices() != 2 || factory.CreateLocalDevice(0, device) != 2 || device->Open() != 2) {
        if (device)
            factory.ReleaseDevice(device);
        ConfigFactoryImpl::GetInstance().Release(config);
        return daemonstart::fail("Can't find the device!");
    }
    // The cast gives null both for an absent widget and for one of another type.
    auto* p2p = dynamic_cast<GRV4P2PCommWidget*>(device->GetWidget(GRV4_WidgetType_P2PComm, 0));
    if (!p2p) {
        factory.ReleaseDevice(device);
        ConfigFactoryImpl::GetInstance().Release(config);
        return daemonstart::fail("The board has no peer-to-peer link!");
    }

    pManager = new IODevice(p2p, config, config);
    if (pManager->init() != 0) {
        ConfigFactoryImpl::GetInstance().Release(config);
        factory.ReleaseDevice(device);
        delete pManager;
        pManager = nullptr;
        return daemonstart::fail("cannot initialize. Exiting");
    }

    pManager->run();
    std::fprintf(stderr, "%s Cleaning up...\n", Daemonizer::name.c_str());
    pManager->cleanup();
    factory.ReleaseDevice(device);
    // The client goes first: its event thread must not call a listener that is gone.
    ConfigFactoryImpl::GetInstance().Release(config);
    delete pManager;
    pManager = nullptr;
    Daemonizer::setDone();
    std::fprintf(stderr, "%s Leaving peerlinkd...\n", Daemonizer::name.c_str());
    return 0;
}
