// A condition variable over the priority-inheriting board lock, on the monotonic clock.
#include "grv4simcondition.h"

#include <cerrno>
#include <ctime>

namespace grv4sim {

InheritingCondition::InheritingCondition()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // std::chrono::steady_clock is CLOCK_MONOTONIC.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    // The condition takes its clock from the attributes at this call, so the clock is chosen
    // before it; the attributes object can be destroyed right after.
    pthread_cond_init(&_condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

InheritingCondition::~InheritingCondition()
{
    pthread_cond_destroy(&_condition);
}

void InheritingCondition::notify_all()
{
    pthread_cond_broadcast(&_condition);
}

std::cv_status InheritingCondition::wait_until(
    std::unique_lock<InheritingMutex>& lock, std::chrono::steady_clock::time_point deadline)
{
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec until {};
    // A deadline at or before the clock's epoch stays at zero, which has already passed. A
    // negative nanosecond part would be an invalid argument, returned as no_timeout, and wait_for
    // would keep looping on it.
    if (since.count() > 0) {
        until.tv_sec = static_cast<time_t>(seconds.count());
        until.tv_nsec = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    }
    const int result = pthread_cond_timedwait(&_condition, lock.mutex()->native_handle(), &until);
    // no_timeout also covers spurious wakeups, so a caller tests its predicate again, as wait_for
    // does.
    return result == ETIMEDOUT ? std::cv_status::timeout : std::cv_status::no_timeout;
}

} // namespace grv4sim
