// For tests: a daemon of the build run as its own process with extra environment entries, its standard
// output and error kept in a file, its end waited for with a bound.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace daemontest {

class DaemonProcess
{
public:
    ~DaemonProcess()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
    }

    // `environment` entries ("NAME=value") are added to this process's environment.
    bool start(const std::string& path, const std::vector<std::string>& args,
        const std::vector<std::string>& environment, const std::string& outputFile)
    {
        _output = outputFile;
        std::vector<std::string> argStrings {path};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings = environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& added : environment)
                replaced = replaced || added.rfind(name + "=", 0) == 0;
            if (!replaced)
                envStrings.push_back(entry);
        }
        std::vector<char*> argv, envp;
        for (std::string& a : argStrings)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, _output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int error = posix_spawn(&_pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            _pid = -1;
        return error == 0;
    }

    bool running()
    {
        if (_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            _status = status;
            return false;
        }
        return true;
    }

    // The exit status once it has ended, -1 when it was ended by a signal or is still running after
    // `timeout`.
    int wait(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (running())
            return -1;
        return WIFEXITED(_status) ? WEXITSTATUS(_status) : -1;
    }

    void signal(int number)
    {
        if (_pid > 0)
            ::kill(_pid, number);
    }
    pid_t pid() const { return _pid; }

    std::string output() const
    {
        std::ifstream in(_output);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    pid_t _pid = -1;
    int _status = 0;
    std::string _output;
};

// Polls `condition` every few milliseconds until it holds or `timeout` passes.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace daemontest
