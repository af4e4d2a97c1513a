// Runs a tool as a process of its own for the tools' tests: its arguments, changes to its environment,
// standard output and standard error apart, and its exit status; and the temporary files the tools are given.
// Header only, so that each tool's tests take it without a library of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace tooltest {

struct ToolResult
{
    int status = -1; // the exit status; 128 + the signal's number when a signal ended it; -1 not run
    std::string out;
    std::string err;
};

class ToolProcess
{
public:
    // `env` entries "NAME=value" set a variable for the tool, "NAME" alone removes it. Standard input is
    // /dev/null.
    ToolProcess(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env = {})
    {
        int outPipe[2], errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0)
            return;
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            closeBoth(outPipe);
            return;
        }
        std::vector<std::string> argStrings {program};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        const std::vector<std::string> envStrings = environment(env);
        std::vector<char*> argv = pointers(argStrings);
        std::vector<char*> envp = pointers(envStrings);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        const int spawned
            = ::posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        if (spawned != 0) {
            _pid = -1;
            _result.err = "cannot start " + program + ": " + std::strerror(spawned);
            ::close(outPipe[0]);
            ::close(errPipe[0]);
            return;
        }
        _outFd = outPipe[0];
        _errFd = errPipe[0];
    }

    ~ToolProcess()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            finish();
        }
    }

    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool started() const { return _pid > 0; }

    // Reads both streams to their end and waits for the tool to end.
    ToolResult finish()
    {
        pollfd fds[2] = {{_outFd, POLLIN, 0}, {_errFd, POLLIN, 0}};
        std::string* sinks[2] = {&_result.out, &_result.err};
        while (fds[0].fd >= 0 || fds[1].fd >= 0) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                }
            }
        }
        _outFd = _errFd = -1;
        if (_pid > 0) {
            int status = 0;
            while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) { }
            _result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            _pid = -1;
        }
        return _result;
    }

private:
    static void closeBoth(int fds[2])
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }

    static std::vector<std::string> environment(const std::vector<std::string>& changes)
    {
        auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
        std::vector<std::string> result;
        for (char** entry = environ; *entry; ++entry) {
            const std::string name = nameOf(*entry);
            bool changed = false;
            for (const std::string& change : changes)
                changed = changed || nameOf(change) == name;
            if (!changed)
                result.emplace_back(*entry);
        }
        for (const std::string& change : changes)
            if (change.find('=') != std::string::npos)
                result.push_back(change);
        return result;
    }

    static std::vector<char*> pointers(const std::vector<std::string>& strings)
    {
        std::vector<char*> result;
        for (const std::string& s : strings)
            result.push_back(const_cast<char*>(s.c_str()));
        result.push_back(nullptr);
        return result;
    }

    pid_t _pid = -1;
    int _outFd = -1;
    int _errFd = -1;
    ToolResult _result;
};

// A file under the test's temporary directory, named after the process and `name`, removed when it goes.
class TempFile
{
public:
    TempFile(const std::string& name, const std::string& content = {})
        : _path(tempPath(name))
    {
        write(content);
    }
    ~TempFile() { std::remove(_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return _path; }
    bool write(const std::string& content) const
    {
        std::FILE* f = std::fopen(_path.c_str(), "wb");
        if (!f)
            return false;
        const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
        return std::fclose(f) == 0 && ok;
    }

    // A unique path for a file the test makes or a tool makes (a socket): /tmp/<name>_<pid>.
    static std::string tempPath(const std::string& name)
    {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "_" + std::to_string(::getpid());
    }

private:
    std::string _path;
};

inline ToolResult runTool(const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& env = {})
{
    return ToolProcess(program, args, env).finish();
}

} // namespace tooltest
