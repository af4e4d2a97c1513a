// For tests: a grv4d of the test's own, bound to 127.0.0.1 with a free discovery port, in a system root
// of its own (FPGA window file, login settings, scenario). Its standard output and error are collected.
// Header only.
#pragma once

#include "grv4d/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Runs a real grv4d as a child process in a throwaway root directory and lets a test talk to it
// and read what it prints. The constructor lays out the files, start() picks a port and spawns the
// child, and a reader thread drains both output pipes into strings that waitForOutput() sleeps on.
// kill() reaps the child and then joins that thread, so it has to come between two spawns. The TCP
// port is learnt by discovery on first use and kept until the next spawn.
extern char** environ;

namespace grv4dtest {

// The settings every test uses unless it says otherwise: short deadline and delay, so that refusals are
// quick; a lock-out only after many failures.
inline const char* const kSettings = "text=Test-Secret.123\n"
                                     "multiplier=0x9E3779B1\n"
                                     "modulus=0xFFFFFFFB\n"
                                     "login_deadline_ms=2000\n"
                                     "failure_delay_ms=20\n"
                                     "lockout_failures=100\n";

// The client's half of kSettings: text, multiplier and modulus must equal the values there, so
// change both together.
inline grv4d::LoginSecret testSecret()
{
    grv4d::LoginSecret secret;
    // Fifteen characters and the terminating zero fill the array exactly, so the last word ends in
    // a zero byte.
    const char text[16] = "Test-Secret.123";
    // The first character goes into the highest byte: "Test" becomes 0x54657374. The uint8_t casts
    // keep a character above 0x7F from being sign-extended over its neighbours.
    for (int i = 0; i < 4; ++i)
        secret.textWords[i] = uint32_t(uint8_t(text[4 * i])) << 24 | uint32_t(uint8_t(text[4 * i + 1])) << 16
            | uint32_t(uint8_t(text[4 * i + 2])) << 8 | uint8_t(text[4 * i + 3]);
    secret.multiplier = 0x9E3779B1;
    secret.modulus = 0xFFFFFFFB;
    return secret;
}

// A port of `type` (SOCK_DGRAM, SOCK_STREAM) nobody holds on 127.0.0.1 right now.
inline uint16_t freePort(int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    // The port stays zero, which makes the kernel choose a free one; getsockname then tells which.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

class Grv4dProcess
{
public:
    // `settings`: the settings file's text (none when empty) and its mode; `scenario`: the board's scenario
    // (JSON; the board's defaults when empty).
    explicit Grv4dProcess(
        std::string settings = kSettings, std::string scenario = {}, mode_t settingsMode = 0600)
        : _settings(std::move(settings))
        , _scenario(std::move(scenario))
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/grv4dtest-XXXXXX";
        if (char* d = ::mkdtemp(pattern))
            _root = d;
        namespace fs = std::filesystem;
        fs::create_directories(_root + "/dev");
        fs::create_directories(_root + "/etc");
        fs::create_directories(_root + "/var/lock");
        // Extending the file to 0xD0001000 bytes gives the page at 0xD0000000 something behind it;
        // touching a mapping past the end of a file raises SIGBUS. Nothing is written, so the file
        // can stay sparse.
        const int fd = ::open((_root + "/dev/mem").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!::ftruncate(fd, off_t(0xD0000000ull + 0x1000));
            ::close(fd);
        }
        if (!_settings.empty()) {
            const std::string path = _root + "/etc/grv4d.conf";
            // The temporary stream is closed at the end of the statement, so the text is complete
            // before the mode changes. chmod also sets the mode regardless of the umask.
            std::ofstream(path) << _settings;
            ::chmod(path.c_str(), settingsMode);
        }
        if (!_scenario.empty())
            std::ofstream(_root + "/scenario.json") << _scenario;
    }

    ~Grv4dProcess()
    {
        // The child must be gone before its files are removed, and the reader joined before the
        // members it uses are destroyed.
        kill();
        std::error_code ec;
        std::filesystem::remove_all(_root, ec);
    }

    Grv4dProcess(const Grv4dProcess&) = delete;
    Grv4dProcess& operator=(const Grv4dProcess&) = delete;

    // Starts grv4d and waits until its responder listens; a discovery port taken meanwhile by someone else
    // is replaced by another.
    bool start()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            _discoveryPort = freePort(SOCK_DGRAM);
            if (!spawn())
                return false;
            // This also returns early when both output streams end, so a daemon that exits at once
            // does not cost the full ten seconds.
            if (waitForOutput("Waiting for discovery queries.", 1, 10000))
                return true;
            // Only a bind error is worth another port; other failures are reported after the first
            // attempt.
            const bool portTaken = errText().find("bind:") != std::string::npos;
            kill();
            if (!portTaken)
                return false;
        }
        return false;
    }

    // SIGKILL and wait.
    void kill()
    {
        // The guard matters: ::kill with -1 would signal every process the user may signal.
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            int status = 0;
            ::waitpid(_pid, &status, 0);
            _pid = -1;
        }
        // Joined only after the child is dead, because the reader runs until both pipes reach
        // their end.
        if (_reader.joinable())
            _reader.join();
    }

    pid_t pid() const { return _pid; }
    uint16_t discoveryPort() const { return _discoveryPort; }
    const std::string& root() const { return _root; }

    // The TCP port the responder names (0 when it does not answer).
    uint16_t tcpPort()
    {
        // Zero means not known yet, so a failed discovery is tried again on the next call.
        if (_tcpPort == 0) {
            const auto boards = grv4d::discover("127.0.0.1", _discoveryPort, 0xFFFFFFFF, 5000);
            _tcpPort = boards.empty() ? 0 : boards[0].tcpPort;
        }
        return _tcpPort;
    }

    // A connected client (its login is up to the caller).
    bool connect(grv4d::Client& client, int timeoutMs = 10000)
    {
        const uint16_t port = tcpPort();
        return port != 0 && client.connect("127.0.0.1", port, nullptr, timeoutMs);
    }

    std::string outText()
    {
        std::lock_guard lock(_mutex);
        return _out;
    }
    std::string errText()
    {
        std::lock_guard lock(_mutex);
        return _err;
    }
    // Waits until standard output (or error) holds `text` at least `count` times.
    bool waitForOutput(const std::string& text, int count, int timeoutMs, bool error = false)
    {
        // Counting covers everything since the spawn, so to await a repeat, ask for one more than
        // was already seen. The count is checked again after the wait because _ended also ends it.
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return occurrences(error ? _err : _out, text) >= count || _ended;
        }) && occurrences(error ? _err : _out, text) >= count;
    }

    static int occurrences(const std::string& haystack, const std::string& needle)
    {
        int n = 0;
        // The search resumes one character on, so overlapping matches count: "aa" occurs twice in
        // "aaa".
        for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
            ++n;
        return n;
    }

private:
    bool spawn()
    {
        // Close-on-exec keeps these descriptors out of the child; the copies made by dup2 as 1 and
        // 2 do not inherit the flag.
        int outPipe[2], errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> env;
        // Inherited variables with these prefixes are dropped, so the tester's own environment
        // cannot steer the daemon.
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("ZEL_SYSROOT=", 0) != 0 && entry.rfind("GRV4SIM_", 0) != 0
                && entry.rfind("GRV4D_", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("ZEL_SYSROOT=" + _root);
        env.push_back("GRV4D_BIND_ADDRESS=127.0.0.1");
        env.push_back("GRV4D_DISCOVERY_PORT=" + std::to_string(_discoveryPort));
        if (!_scenario.empty())
            env.push_back("GRV4SIM_SCENARIO=" + _root + "/scenario.json");
        // These pointers refer into the strings of env, which must not grow or change from here
        // on.
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string binary = GRV4D_PATH;
        char* argv[] = {binary.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        const int spawned = ::posix_spawn(&_pid, binary.c_str(), &actions, nullptr, argv, envp.data());
        // The parent's write ends are closed next; while they stayed open the reader would never
        // see the end of the output and kill() would hang in join.
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        if (spawned != 0) {
            _pid = -1;
            ::close(outPipe[0]);
            ::close(errPipe[0]);
            return false;
        }
        {
            // Reset before the reader starts, so old text cannot satisfy a wait and no new output
            // is lost.
            std::lock_guard lock(_mutex);
            _out.clear();
            _err.clear();
            _ended = false;
        }
        _tcpPort = 0;
        // The reader takes over both read ends and closes them itself.
        _reader = std::thread([this, out = outPipe[0], err = errPipe[0]] { read(out, err); });
        return true;
    }

    void read(int outFd, int errFd)
    {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        // A finished stream gets descriptor -1, which poll ignores; the loop ends when both have.
        while (fds[0].fd >= 0 || fds[1].fd >= 0) {
            if (::poll(fds, 2, -1) < 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                // Any event leads to a read, not just POLLIN: a closed pipe may report only
                // POLLHUP, and the read then returns 0.
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard lock(_mutex);
                    (i == 0 ? _out : _err).append(buffer, size_t(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                }
                _changed.notify_all();
            }
        }
        std::lock_guard lock(_mutex);
        // Set after both streams have ended, so whoever sees it also sees the complete text.
        _ended = true;
        _changed.notify_all();
    }

    std::string _settings;
    std::string _scenario;
    std::string _root;
    pid_t _pid = -1;
    uint16_t _discoveryPort = 0;
    uint16_t _tcpPort = 0;
    std::thread _reader;
    // Guards _out, _err and _ended, the state shared with the reader thread.
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _out;
    std::string _err;
    bool _ended = false;
};

} // namespace grv4dtest
