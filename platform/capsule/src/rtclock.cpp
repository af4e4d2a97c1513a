// The monotonic and the virtual clock, and RTTimespec's reading of the runtime's clock.
#include "capsule/rtclock.h"

#include "capsule/rtruntime.h"

#include <ctime>

RTTimespec RTMonotonicClock::now() const
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return RTTimespec(ts.tv_sec, ts.tv_nsec);
}

RTMonotonicClock& RTMonotonicClock::instance()
{
    static auto* clock = new RTMonotonicClock; // never destroyed: threads may read it during exit()
    return *clock;
}

void RTVirtualClock::set(RTTimespec t)
{
    int64_t current = _ns.load();
    const int64_t wanted = t.nanoseconds();
    while (wanted > current && !_ns.compare_exchange_weak(current, wanted)) { }
}

void RTTimespec::getclock(RTTimespec& now)
{
    now = RTTimespec::now();
}

RTTimespec RTTimespec::now()
{
    if (RTRuntime* rt = RTRuntime::current())
        return rt->clock().now();
    return RTMonotonicClock::instance().now();
}
