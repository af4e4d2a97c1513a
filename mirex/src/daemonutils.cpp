// Detaching a program as a daemon, its pid file and its termination signals.
#include "mirex/daemonutils.h"

#include "zel/sysroot.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns the calling program into a background process and handles its termination, status and
// crash signals in one static handler. daemonize() detaches first, because its two forks change
// the pid that setupSignalHandler() then records. A termination signal raises killed, which
// sleepUntilKilled() polls, and puts a byte into a pipe whose read end signalPipe() hands out for
// event loops. With hasCleanupAfterKilled the pid file outlives the signal until setDone() removes
// it.
std::atomic<int> Daemonizer::killed {0};
std::string Daemonizer::name;
int Daemonizer::size = 0;
void (*Daemonizer::_handleTermOrKillSignal)(int) = nullptr;
std::string (*Daemonizer::_getStatus)() = nullptr;
bool Daemonizer::_hasCleanupAfterKilled = false;
char Daemonizer::pidfile[4096];
void* Daemonizer::sig_buffer[256];

namespace {

// Copies of what the handler writes, so it touches no std::string.
char g_prefix[256];
int g_pipe[2] = {-1, -1};

// Async-signal-safe output helpers.
void putText(int fd, const char* text)
{
    (void)!write(fd, text, strlen(text));
}

void putNumber(int fd, long value)
{
    char digits[24];
    int i = sizeof digits;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for LONG_MIN, whose magnitude does not fit a
    // long.
    unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // Digits are filled in from the end of the buffer, and the test comes last so that 0 still
    // prints one digit.
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        digits[--i] = '-';
    (void)!write(fd, digits + i, sizeof digits - size_t(i));
}

void notifyProgram(int signal)
{
    // The write end is non-blocking, so a full pipe drops the byte instead of stalling the
    // handler.
    if (g_pipe[1] >= 0) {
        const char byte = char(signal);
        (void)!write(g_pipe[1], &byte, 1);
    }
}

void forkOrExit()
{
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "%sfork failed: %s\n", Daemonizer::name.c_str(), std::strerror(errno));
        std::exit(1);
    }
    if (pid > 0)
        std::exit(0);
}

} // namespace

void Daemonizer::daemonize(std::string daemonName, void (*handleTermOrKillSignal)(int),
    std::string (*getStatus)(), bool hasCleanupAfterKilled)
{
    detach(daemonName);
    setupSignalHandler(daemonName, handleTermOrKillSignal, getStatus, hasCleanupAfterKilled);
}

void Daemonizer::detach(std::string daemonName)
{
    name = daemonName + ": ";
    forkOrExit();
    // setsid() fails for a process group leader, which the first child is not. After the second
    // fork the process is no longer session leader and so cannot pick up a controlling terminal by
    // opening one.
    setsid();
    forkOrExit();
    if (chdir("/tmp") != 0)
        std::perror("chdir /tmp");
    umask(022);

    // open() returns the lowest free descriptor, so this order puts /dev/null on 0 and 1 and the
    // error stream on 2. Opening anything else in between would shift them.
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    open("/dev/null", O_RDONLY);
    open("/dev/null", O_WRONLY);
    // Without a console the error stream goes nowhere rather than into the next file opened.
    if (open(zel::sysPath("/dev/console").c_str(), O_WRONLY | O_NOCTTY) < 0)
        open("/dev/null", O_WRONLY);
}

void Daemonizer::setupSignalHandler(std::string daemonName, void (*handleTermOrKillSignal)(int),
    std::string (*getStatus)(), bool hasCleanupAfterKilled)
{
    _handleTermOrKillSignal = handleTermOrKillSignal;
    _getStatus = getStatus;
    _hasCleanupAfterKilled = hasCleanupAfterKilled;
    killed = 0;
    name = daemonName + ": ";
    std::snprintf(g_prefix, sizeof g_prefix, "%s", name.c_str());

    // A repeated call keeps the existing pipe, so a descriptor already handed out stays valid.
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    // The first back trace loads the unwinder; do it here, not in the crash handler.
    size = backtrace(sig_buffer, 1);

    static struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, blocking calls can return with EINTR, which lets a waiting loop notice
    // the signal.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGSEGV, &action, nullptr);

    const std::string path = zel::sysPath(std::string("/var/run/") + program_invocation_short_name + ".pid");
    std::snprintf(pidfile, sizeof pidfile, "%s", path.c_str());
    const int fd = open(pidfile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        putNumber(fd, getpid());
        putText(fd, "\n");
        close(fd);
    }

    // Without a status function SIGUSR1 keeps its earlier disposition, which by default ends the
    // process.
    if (getStatus)
        sigaction(SIGUSR1, &action, nullptr);
}

void Daemonizer::signalHandler(int signal)
{
    // The handler may interrupt code that is about to read errno, so its own system calls must
    // leave no trace there.
    const int savedErrno = errno;
    switch (signal) {
    case SIGINT:
    case SIGTERM:
        if (_handleTermOrKillSignal)
            _handleTermOrKillSignal(signal);
        killed.fetch_add(1);
        putText(STDERR_FILENO, g_prefix);
        putText(STDERR_FILENO, " Received SIGNAL ");
        putNumber(STDERR_FILENO, signal);
        putText(STDERR_FILENO, ", shutting down (PID:");
        putNumber(STDERR_FILENO, getpid());
        putText(STDERR_FILENO, ")\n");
        if (!_hasCleanupAfterKilled)
            unlink(pidfile);
        notifyProgram(signal);
        break;
    case SIGUSR1:
        printStatus();
        notifyProgram(signal);
        break;
    case SIGSEGV:
        size = backtrace(sig_buffer, 256);
        backtrace_symbols_fd(sig_buffer, size, STDOUT_FILENO);
        unlink(pidfile);
        // _exit() skips exit handlers and stdio buffers, which may be damaged after a bad memory
        // access. The parent sees status 157, the low byte of -99.
        _exit(-99);
    default:
        break;
    }
    errno = savedErrno;
}

// Runs in the signal handler: the status function given to setupSignalHandler must be fit for that.
void Daemonizer::printStatus()
{
    if (!_getStatus)
        return;
    const std::string status = _getStatus();
    putText(STDERR_FILENO, g_prefix);
    (void)!write(STDERR_FILENO, status.data(), status.size());
    putText(STDERR_FILENO, "\n");
}

void Daemonizer::sleepUntilKilled()
{
    while (killed.load() == 0)
        usleep(250000);
}

void Daemonizer::setDone()
{
    if (!_hasCleanupAfterKilled)
        std::fprintf(
            stderr, "%s setDone usage: Call daemonize with hasCleanupAfterKilled=true\n", name.c_str());
    unlink(pidfile);
}

int Daemonizer::signalPipe()
{
    // The result is -1 before setupSignalHandler() has run or when the pipe could not be made.
    return g_pipe[0];
}
