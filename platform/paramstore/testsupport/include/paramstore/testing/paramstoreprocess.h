// For tests: a paramstored of the test's own on free ports, with its own values file.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace paramstore::testing {

// start() runs the paramstored of this build (or $ZEL_PARAMSTORED) with --port 0 --events-port 0 and
// waits until it answers; with exportEnvironment it also sets ZEL_PARAMSTORE_PORT and
// ZEL_PARAMSTORE_EVENTS_PORT in this process, so GetConfigURI("udp") and GetMappingConfig find it.
// The values file lives in a fresh temporary directory unless one is given. The destructor stops
// the service and removes the directory it made; a test process that dies takes the service with it
// (start() it from a thread that lives as long as the service should).
class ParamStoreProcess
{
public:
    explicit ParamStoreProcess(std::string valuesPath = {}, bool exportEnvironment = true);
    ~ParamStoreProcess();
    ParamStoreProcess(const ParamStoreProcess&) = delete;
    ParamStoreProcess& operator=(const ParamStoreProcess&) = delete;

    // Starts (or restarts on the same ports after stop/kill); false when it did not come up in 10 s.
    bool start();
    // SIGTERM and wait: the service writes its values file before it ends. True on a clean exit.
    bool stop();
    // SIGKILL: nothing is written on the way out.
    void kill();
    bool running() const { return _pid > 0; }
    pid_t pid() const { return _pid; }

    uint16_t port() const { return _port; }
    uint16_t eventsPort() const { return _eventsPort; }
    std::string configURI() const;
    std::string eventsURI() const;
    const std::string& valuesPath() const { return _valuesPath; }
    const std::string& directory() const { return _dir; }

    static std::string binaryPath();

private:
    std::string _dir;
    bool _ownDir = false;
    std::string _valuesPath;
    bool _exportEnvironment;
    pid_t _pid = -1;
    uint16_t _port = 0;
    uint16_t _eventsPort = 0;
};

} // namespace paramstore::testing
