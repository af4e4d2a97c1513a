// The wall-clock seam.
#include "systemclock.h"

#include "zel/sysroot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

// Supplies the wall clock as a pair of replaceable functions held in one process-wide object.
// Setting the time comes first and the hardware-clock program runs only after it succeeded,
// inheriting this process's environment.
extern char** environ;

namespace {

// Runs the hardware-clock program with "-w" (an argument list, no shell) and waits for it; its status is
// not used.
void runHwclock(const std::string& program)
{
    // Writable arrays, because posix_spawn takes pointers to non-const characters.
    char arg0[] = "hwclock";
    char arg1[] = "-w";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return;
    int status = 0;
    // Waiting reaps the child, and a wait interrupted by a signal is repeated. The caller is
    // blocked until the program ends.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

bool setClock(time_t t)
{
#ifdef ZEL_APPLIANCE
    const timespec ts {t, 0};
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        std::fprintf(stderr, "[UI] ERROR: setting the clock failed: %s\n", std::strerror(errno));
        return false;
    }
    runHwclock("/sbin/hwclock");
    return true;
#else
    if (zel::sysRoot().empty()) {
        std::fprintf(stderr, "[UI] ERROR: setting the clock failed: no ZEL_SYSROOT on this build\n");
        return false;
    }
    std::ofstream record(zel::sysPath("/var/lib/zel/clock-set"), std::ios::app);
    // A file that could not be opened also fails here, so one test covers both cases.
    if (!(record << static_cast<long long>(t) << '\n')) {
        std::fprintf(stderr, "[UI] ERROR: setting the clock failed: cannot record it under the root\n");
        return false;
    }
    // Closing flushes the line to the file before the program starts.
    record.close();
    runHwclock(zel::sysPath("/sbin/hwclock"));
    return true;
#endif
}

} // namespace

SystemClock SystemClock::standard()
{
    return {[] { return std::time(nullptr); }, setClock};
}

SystemClock& SystemClock::instance()
{
    // Built on the first call and returned by reference, so assigning to it replaces the clock for
    // all callers.
    static SystemClock clock = standard();
    return clock;
}
