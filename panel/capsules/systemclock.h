// SystemClock: the wall clock the time and date editors read and set. Setting it also copies it into the
// hardware clock with "/sbin/hwclock -w". Only an appliance build sets the real clock; elsewhere, under
// $ZEL_SYSROOT, the time set is appended to "<root>/var/lib/zel/clock-set" and the root's own
// "/sbin/hwclock" runs; without a root nothing is set. Tests replace the whole seam.
#pragma once

#include <ctime>
#include <functional>

struct SystemClock
{
    // The current UTC time.
    std::function<time_t()> now;
    // Sets the clock to `t`; false when refused (no privilege, no root): the hardware clock is then not run.
    std::function<bool(time_t)> set;

    static SystemClock& instance();
    // The default seam described above.
    static SystemClock standard();
};
