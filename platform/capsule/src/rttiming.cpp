// Timer ports: starting, cancelling and the clock-change brackets, served by the runtime's timer service.
#include "capsule/rttiming.h"

#include "actorcore.h"
#include "runtime_p.h"
#include "timerservice.h"

using rtdetail::ActorAccess;

// False both for an id that holds no handle and for one whose timer is no longer marked active.
bool RTTimerId::isValid() const
{
    return _handle && _handle->active.load();
}

RTTiming::RTTiming(RTActor* owner, const char* name)
    : RTProtocol(owner, name, RTTimingProtocol.base())
{
}

RTTimerId RTTiming::informIn(const RTTimespec& delay, RTPriority priority)
{
    return start(delay, RTTimespec(), {}, priority);
}

RTTimerId RTTiming::informIn(const RTTimespec& delay, RTTypedValue data, RTPriority priority)
{
    return start(delay, RTTimespec(), data, priority);
}

// The period doubles as the first delay: a period of 2 s gives the first expiry 2 s after the
// start, not at once.
RTTimerId RTTiming::informEvery(const RTTimespec& period, RTPriority priority)
{
    return start(period, period, {}, priority);
}

RTTimerId RTTiming::informEvery(const RTTimespec& first, const RTTimespec& period, RTPriority priority)
{
    return start(first, period, {}, priority);
}

RTTimerId RTTiming::informEvery(
    const RTTimespec& first, const RTTimespec& period, RTTypedValue data, RTPriority priority)
{
    return start(first, period, data, priority);
}

// The informIn and informEvery forms all end here. An owner that has no runtime or is no longer
// alive gets a default-built id and no timer. Otherwise the service receives this port and the
// owner's controller along with the times.
RTTimerId RTTiming::start(
    const RTTimespec& first, const RTTimespec& period, RTTypedValue data, RTPriority priority)
{
    const rtdetail::ActorCore& core = ActorAccess::core(*getOwner());
    if (!core.runtime || !core.alive.load())
        return {};
    return rtdetail::RuntimeAccess::timers(*core.runtime)
        .start(*this, *core.controller, first, period, data, priority);
}

// Unlike start(), this does not ask whether the owner is alive, so a capsule on its way out can
// still cancel its timers while it has a runtime.
bool RTTiming::cancelTimer(RTTimerId& id)
{
    const rtdetail::ActorCore& core = ActorAccess::core(*getOwner());
    if (!core.runtime)
        return false;
    return rtdetail::RuntimeAccess::timers(*core.runtime).cancel(*this, id);
}

// Suspends the timer service of the whole runtime, so timers of other ports and capsules are held
// as well until adjustTimeEnd() resumes it.
void RTTiming::adjustTimeBegin()
{
    const rtdetail::ActorCore& core = ActorAccess::core(*getOwner());
    if (core.runtime)
        rtdetail::RuntimeAccess::timers(*core.runtime).suspend();
}

void RTTiming::adjustTimeEnd(const RTTimespec&)
{
    const rtdetail::ActorCore& core = ActorAccess::core(*getOwner());
    if (core.runtime)
        rtdetail::RuntimeAccess::timers(*core.runtime).resume();
}
