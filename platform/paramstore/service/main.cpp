// paramstored: the configuration service. Serves get/set of every parameter over UDP on the local
// host, sends each change to every subscriber and keeps the values across restarts.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "paramdatabase.h"
#include "paramserver.h"
#include "paramstore.h"
#include "zel/sysroot.h"
#include "zel/usage.h"

namespace {

// Turns the command line into ServerOptions, loads the saved values into a ParamStore, runs a
// ParamServer on it and then sleeps until a stop signal arrives. The order matters: values are
// loaded before the server starts, because start takes the store's generation as already saved,
// and the signals are blocked before start creates its threads. A bad argument ends the program
// through refuse before a value is loaded or a socket is opened.
const char* const kUsage
    = "usage: paramstored [--port N] [--events-port N] [--values FILE | --no-values] [--ports-file FILE]\n"
      "  --port N          get/set port (default 43110; 0 picks a free one)\n"
      "  --events-port N   change-event port (default 63110; 0 picks a free one)\n"
      "  --values FILE     values file (default /var/lib/paramstore/values.json under $ZEL_SYSROOT)\n"
      "  --no-values       keep nothing across restarts\n"
      "  --ports-file FILE write \"<port> <events-port>\" there once the service answers\n";

// Accepts 0 to 65535, so the cast to 16 bits loses nothing; on failure port keeps its earlier
// value.
bool parsePort(const char* text, uint16_t& port)
{
    long v = 0;
    if (!zel::parseBoundedNumber(text, 0, 65535, v))
        return false;
    port = static_cast<uint16_t>(v);
    return true;
}

int refuse(const std::string& problem)
{
    return zel::refuseArgument("paramstored", problem, kUsage);
}

} // namespace

int main(int argc, char** argv)
{
    paramstore::ServerOptions options;
    options.valuesPath = zel::sysPath("/var/lib/paramstore/values.json");
    // The appliance root is the operator's setting; nothing below it is followed through a link.
    options.valuesRoot = zel::sysRoot().empty() ? "/" : zel::sysRoot();
    std::string portsFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (zel::isHelpArgument(argv[i]))
            return zel::printUsage(kUsage);
        const bool takesValue
            = arg == "--port" || arg == "--events-port" || arg == "--values" || arg == "--ports-file";
        // Checked before the branches below, which read argv[++i] without a test of their own.
        if (takesValue && i + 1 == argc)
            return refuse(arg + " needs a value");
        if (arg == "--port" || arg == "--events-port") {
            if (!parsePort(argv[++i], arg == "--port" ? options.port : options.eventsPort))
                return refuse(arg + " " + argv[i] + ": not a port from 0 to 65535");
        } else if (arg == "--values") {
            options.valuesPath = argv[++i];
            // A path given by hand has no root, so its own folder is opened as it stands. Options
            // apply in order: --values after --no-values turns saving on again.
            options.valuesRoot.clear();
        } else if (arg == "--no-values") {
            options.valuesPath.clear();
        } else if (arg == "--ports-file") {
            portsFile = argv[++i];
        } else {
            return refuse((arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg);
        }
    }

    const paramstore::ParamDatabase& db = paramstore::builtInDatabase();
    if (db.params().empty())
        return 1;
    paramstore::ParamStore store(db);
    if (!options.valuesPath.empty()) {
        std::vector<std::string> warnings;
        store.load(options.valuesPath, warnings, options.valuesRoot);
        for (const std::string& w : warnings)
            std::fprintf(stderr, "paramstored: %s\n", w.c_str());
    }

    // The worker threads inherit a mask without the stop signals; this thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // sigwait below needs these signals blocked; unblocked, their default action would end the
    // process before stop could write the values.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Holds a reference to store, so store is declared first and destroyed last.
    paramstore::ParamServer server(store, options);
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "paramstored: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "paramstored: serving %zu parameters on 127.0.0.1:%u, events on 127.0.0.1:%u\n", db.params().size(),
                 server.port(), server.eventsPort());
    if (!portsFile.empty()) {
        std::string tmp = portsFile + ".tmp";
        {
            // The inner block closes the stream, and so flushes it, before the rename; a script
            // waiting for the file does not find it half written.
            std::ofstream out(tmp, std::ios::trunc);
            out << server.port() << " " << server.eventsPort() << "\n";
        }
        if (std::rename(tmp.c_str(), portsFile.c_str()) != 0)
            std::fprintf(stderr, "paramstored: cannot write %s: %s\n", portsFile.c_str(), std::strerror(errno));
    }

    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::fprintf(stderr, "paramstored: signal %d, stopping\n", sig);
    server.stop();
    return 0;
}
