// The board's lock: recursive, and its holder runs at the priority of the highest thread waiting for it,
// so that a host thread of ordinary priority that is preempted while it holds the board cannot hold up
// the real-time frame clock (priority inheritance).
#pragma once

#include <pthread.h>

namespace grv4sim {

class InheritingMutex
{
public:
    InheritingMutex();
    ~InheritingMutex();
    InheritingMutex(const InheritingMutex&) = delete;
    InheritingMutex& operator=(const InheritingMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();
    pthread_mutex_t* native_handle() { return &_mutex; }

private:
    pthread_mutex_t _mutex;
};

} // namespace grv4sim
