// Timer ports: a capsule's timers, whose timeouts arrive as the signal "timeout" on the port.
//
//     RTTiming transportStateAckTimer{this, "transportStateAckTimer"};
//     _ackTimerId = transportStateAckTimer.informIn(RTTimespec(0, 750000000));
//     if (_ackTimerId.isValid()) transportStateAckTimer.cancelTimer(_ackTimerId);
//
// A timer is running while its id is valid: from informIn/informEvery until its timeout is taken from the
// queue for delivery (one-shot) or until it is cancelled. cancelTimer also removes a timeout already queued
// but not one a state has deferred; that one stays in the port's deferred queue until recalled or purged.
// A capsule's timers end with it. Cancelling an invalid or expired id does nothing.
#pragma once

#include "capsule/rtprotocol.h"
#include "capsule/rttimespec.h"

#include <memory>

namespace rtdetail {
struct TimerHandle;
struct TimerIdAccess;
} // namespace rtdetail

class RTTimerId
{
public:
    RTTimerId() = default;
    bool isValid() const;
    bool operator==(const RTTimerId& other) const { return _handle == other._handle; }

private:
    friend struct rtdetail::TimerIdAccess;
    std::shared_ptr<rtdetail::TimerHandle> _handle;
};

class RTTiming : public RTProtocol
{
public:
    RTTiming(RTActor* owner, const char* name);

    RTTimerId informIn(const RTTimespec& delay, RTPriority priority = RTPriority::General);
    RTTimerId informIn(const RTTimespec& delay, RTTypedValue data, RTPriority priority = RTPriority::General);
    RTTimerId informEvery(const RTTimespec& period, RTPriority priority = RTPriority::General);
    RTTimerId informEvery(
        const RTTimespec& first, const RTTimespec& period, RTPriority priority = RTPriority::General);
    RTTimerId informEvery(const RTTimespec& first, const RTTimespec& period, RTTypedValue data,
        RTPriority priority = RTPriority::General);
    // Stops the timer and invalidates the id. False when it was not running.
    bool cancelTimer(RTTimerId& id);

    // Bracket a change of the system clock: no timeout is delivered between the two. The runtime measures
    // with the monotonic clock, so deadlines keep their place; timeouts that fell due meanwhile are
    // delivered at adjustTimeEnd. `delta` (the monotonic time the change took) is accepted as the platform
    // interface gives it. Brackets nest; an end without a begin is ignored.
    void adjustTimeBegin();
    void adjustTimeEnd(const RTTimespec& delta);

private:
    RTTimerId start(
        const RTTimespec& first, const RTTimespec& period, RTTypedValue data, RTPriority priority);
};
