// Programs run by tests as processes of their own.
#include "childprogram.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace panelharness {

ChildProgram::ChildProgram(std::vector<std::string> argv, std::string outputFile,
    std::vector<std::pair<std::string, std::string>> environment)
    : _outputFile(std::move(outputFile))
{
    if (_outputFile.empty()) {
        // mkstemp writes the chosen name into this array, so it cannot be a string literal. The
        // descriptor is closed at once because the child opens the file again by name.
        char pattern[] = "/tmp/panel_child_output_XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd >= 0)
            ::close(fd);
        _outputFile = pattern;
        _ownOutput = true;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The "=" is part of the match, so overriding HOME drops "HOME=/root" but keeps
        // "HOMEDIR=/x".
        for (const auto& [name, value] : environment)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        env.push_back(name + "=" + value);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    // posix_spawn needs both arrays to end in a null pointer. The entries point into the strings
    // of argv and env, which must stay unchanged until the spawn.
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, _outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after the open of descriptor 1: both descriptors then share one file offset, so output
    // and errors follow each other instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // With the closing null pointer counted, a size below 2 means an empty argv. posix_spawn does
    // not search PATH, so args[0] has to be a path.
    if (args.size() < 2 || posix_spawn(&_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProgram::~ChildProgram()
{
    if (_pid > 0) {
        ::kill(_pid, SIGKILL);
        // Reaps the killed child, which would otherwise stay a zombie while the test process
        // lives.
        wait();
    }
    if (_ownOutput)
        std::remove(_outputFile.c_str());
}

int ChildProgram::wait()
{
    int status = 0;
    if (_pid <= 0 || ::waitpid(_pid, &status, 0) != _pid)
        return -1;
    // Once reaped, the process id may be given to another process; clearing it keeps the
    // destructor from killing that one. A second wait() returns -1, and running() stays true until
    // this point even if the child has already ended.
    _pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ChildProgram::output() const
{
    return FileText(_outputFile);
}

int ChildProgram::run(std::vector<std::string> argv, std::string* output)
{
    ChildProgram child(std::move(argv), {});
    const int status = child.wait();
    // Read after wait(), when the child has finished writing, and before `child` goes, because its
    // destructor removes the temporary file.
    if (output)
        *output = child.output();
    return status;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it is tried at least once even with a limit of
    // zero, and once more after the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace panelharness
