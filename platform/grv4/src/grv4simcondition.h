// The board's interrupt condition, waited on with the board's lock: a waiter that wakes does not hold
// another lock of ordinary priority the real-time frame clock would need to announce its next tick.
#pragma once

#include "grv4simmutex.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace grv4sim {

class InheritingCondition
{
public:
    InheritingCondition();
    ~InheritingCondition();
    InheritingCondition(const InheritingCondition&) = delete;
    InheritingCondition& operator=(const InheritingCondition&) = delete;

    void notify_all();
    // `lock` holds the mutex once; it is released while waiting.
    std::cv_status wait_until(
        std::unique_lock<InheritingMutex>& lock, std::chrono::steady_clock::time_point deadline);
    template <typename Predicate>
    bool wait_for(
        std::unique_lock<InheritingMutex>& lock, std::chrono::steady_clock::duration time, Predicate ready)
    {
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (!ready())
            if (wait_until(lock, deadline) == std::cv_status::timeout)
                return ready();
        return true;
    }

private:
    pthread_cond_t _condition;
};

} // namespace grv4sim
