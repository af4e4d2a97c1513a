// A paramstored child process for tests.
#include "paramstore/testing/paramstoreprocess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the service as a child process and learns its ports through a file. start() forks and
// executes the binary, then polls the ports file until it holds two numbers; stop() and kill()
// send a signal and reap the child. _pid ties them together: it is above zero while a child is
// waiting to be reaped and -1 otherwise. The ports read are kept and passed to the next start, so
// a restart asks for the same ones.
extern char** environ;

namespace paramstore::testing {

ParamStoreProcess::ParamStoreProcess(std::string valuesPath, bool exportEnvironment)
    : _valuesPath(std::move(valuesPath)), _exportEnvironment(exportEnvironment)
{
    // The directory is made even when a values path is given, because start() puts the ports file
    // there. mkdtemp() writes the final name into tmpl, which therefore can't be const.
    std::string tmpl = (std::filesystem::temp_directory_path() / "paramstore-test-XXXXXX").string();
    if (char* d = ::mkdtemp(tmpl.data())) {
        _dir = d;
        _ownDir = true;
    }
    if (_valuesPath.empty())
        _valuesPath = _dir + "/values.json";
}

ParamStoreProcess::~ParamStoreProcess()
{
    // The service writes its values file as it ends, so it must be gone before the directory is
    // removed.
    if (_pid > 0)
        stop();
    if (_ownDir) {
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
}

std::string ParamStoreProcess::binaryPath()
{
    const char* env = std::getenv("ZEL_PARAMSTORED");
    return env && *env ? env : PARAMSTORED_PATH;
}

bool ParamStoreProcess::start()
{
    if (_pid > 0)
        return true;
    std::string portsFile = _dir + "/ports";
    // A file left from an earlier run would be read at once as the new child's answer.
    std::filesystem::remove(portsFile);
    std::string port = std::to_string(_port);
    std::string eventsPort = std::to_string(_eventsPort);
    std::string binary = binaryPath();
    std::vector<std::string> args = {binary,     "--port",   port,       "--events-port", eventsPort,
                                     "--values", _valuesPath, "--ports-file", portsFile};
    // These pointers lead into the strings of args, which must stay unchanged until the exec. They
    // are built before the fork because the child must not allocate.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The service ends with the test process (SIGTERM when the thread that started it is gone): a test
    // that crashes must not leave it running, holding the test runner's output open until its time-out.
    const pid_t parent = ::getpid();
    // The child compares its parent with the pid taken before the fork: had the parent died before
    // prctl() took effect, no death signal would come.
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
            ::_exit(127);
        ::execve(binary.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    _pid = pid;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portsFile);
        unsigned p = 0, e = 0;
        // A file that is missing or holds only one number so far fails this read, and the loop
        // tries again.
        if (in >> p >> e) {
            _port = static_cast<uint16_t>(p);
            _eventsPort = static_cast<uint16_t>(e);
            if (_exportEnvironment) {
                ::setenv("ZEL_PARAMSTORE_PORT", std::to_string(_port).c_str(), 1);
                ::setenv("ZEL_PARAMSTORE_EVENTS_PORT", std::to_string(_eventsPort).c_str(), 1);
            }
            return true;
        }
        int status = 0;
        // A child that ended early, such as one whose exec failed with 127, is reaped here instead
        // of being waited for until the deadline.
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill();
    return false;
}

bool ParamStoreProcess::stop()
{
    if (_pid <= 0)
        return false;
    ::kill(_pid, SIGTERM);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
    // A child ended by a signal has no exit code, so WIFEXITED is tested first.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ParamStoreProcess::kill()
{
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGKILL);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
}

std::string ParamStoreProcess::configURI() const
{
    return "udp://127.0.0.1:" + std::to_string(_port) + "/config?events=" + std::to_string(_eventsPort);
}

std::string ParamStoreProcess::eventsURI() const
{
    return "udp://127.0.0.1:" + std::to_string(_eventsPort) + "/events?config=" + std::to_string(_port);
}

} // namespace paramstore::testing
