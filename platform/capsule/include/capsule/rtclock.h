// The runtime's clock: the monotonic clock, or a virtual clock that tests step instead of sleeping.
#pragma once

#include "capsule/rttimespec.h"

#include <atomic>

class RTClock
{
public:
    virtual ~RTClock() = default;
    virtual RTTimespec now() const = 0;
    // A virtual clock moves only when it is told to; the runtime then fires timers from the test's own
    // thread (RTRuntime::runUntilIdle, RTRuntime::advance) instead of a timer thread.
    virtual bool isVirtual() const { return false; }
};

class RTMonotonicClock final : public RTClock
{
public:
    RTTimespec now() const override;
    static RTMonotonicClock& instance();
};

class RTVirtualClock final : public RTClock
{
public:
    explicit RTVirtualClock(RTTimespec start = RTTimespec(1000, 0))
        : _ns(start.nanoseconds())
    {
    }
    RTTimespec now() const override { return RTTimespec::fromNanoseconds(_ns.load()); }
    bool isVirtual() const override { return true; }
    // Time never runs backwards: a set to an earlier time is ignored.
    void set(RTTimespec t);
    void advance(RTTimespec by) { set(now() + by); }

private:
    std::atomic<int64_t> _ns;
};
