// ChildProgram: a program of the build run by a test as its own process (panelapp, grv4simctl, a script),
// with an argument list and no shell, standard output and error in one file, killed when the object goes.
// Eventually and FileText serve tests that watch what another process writes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace panelharness {

class ChildProgram
{
public:
    // argv[0] is the program's path; `environment` entries ("NAME=value") are added to this process's.
    ChildProgram(std::vector<std::string> argv, std::string outputFile,
        std::vector<std::pair<std::string, std::string>> environment = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool running() const { return _pid > 0; }
    pid_t pid() const { return _pid; }
    // Waits for the end: the exit status, -1 when it did not exit normally or never started.
    int wait();
    // What it wrote so far.
    std::string output() const;

    // Runs a program to its end: its exit status (-1 as above); its output in `output` when given.
    static int run(std::vector<std::string> argv, std::string* output = nullptr);

private:
    std::string _outputFile;
    bool _ownOutput = false;
    pid_t _pid = -1;
};

// Polls until `done` holds: another process's output gives no event to wait on. False after `limit`.
bool Eventually(
    const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A whole file's text; empty when it cannot be read.
std::string FileText(const std::string& path);

} // namespace panelharness
