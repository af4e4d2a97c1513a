// A recursive mutex with priority inheritance.
#include "grv4simmutex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace grv4sim {

namespace {

// The pthread calls return their error number instead of setting errno, hence strerror(result). A
// failure ends the process, since callers of lock() have no way to learn that they do not hold the
// mutex.
void check(int result, const char* what)
{
    if (result == 0)
        return;
    std::fprintf(stderr, "grv4sim: %s: %s\n", what, std::strerror(result));
    std::abort();
}

} // namespace

InheritingMutex::InheritingMutex()
{
    pthread_mutexattr_t attributes;
    check(pthread_mutexattr_init(&attributes), "pthread_mutexattr_init");
    check(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE), "pthread_mutexattr_settype");
    check(pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT), "pthread_mutexattr_setprotocol");
    check(pthread_mutex_init(&_mutex, &attributes), "pthread_mutex_init");
    // The initialised mutex no longer depends on the attribute object.
    pthread_mutexattr_destroy(&attributes);
}

InheritingMutex::~InheritingMutex()
{
    pthread_mutex_destroy(&_mutex);
}

void InheritingMutex::lock()
{
    check(pthread_mutex_lock(&_mutex), "pthread_mutex_lock");
}

bool InheritingMutex::try_lock()
{
    const int result = pthread_mutex_trylock(&_mutex);
    // Being held by another thread is the one expected refusal. The holder itself succeeds, as the
    // mutex is recursive, and then owes one more unlock().
    if (result == EBUSY)
        return false;
    check(result, "pthread_mutex_trylock");
    return true;
}

void InheritingMutex::unlock()
{
    check(pthread_mutex_unlock(&_mutex), "pthread_mutex_unlock");
}

} // namespace grv4sim
