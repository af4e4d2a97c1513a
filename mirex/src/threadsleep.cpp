// A timed sleep on a condition variable that nothing signals.
#include "mirex/threadsleep.h"

#include "mirex/daemonutils.h"

#include <cstdio>

// Sleeps by waiting on a private condition variable until an absolute deadline, made by adding the
// requested time to the realtime clock, and falls back to nanosleep when that clock cannot be
// read.
ThreadSleep::ThreadSleep()
{
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_cond, nullptr);
}

ThreadSleep::~ThreadSleep()
{
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

void ThreadSleep::sleep(long nanoseconds)
{
    pthread_mutex_lock(&m_mutex);
    timespec deadline;
    const int result = clock_gettime(CLOCK_REALTIME, &deadline);
    if (result != 0) {
        std::fprintf(stderr, "%ssleep: Error getting time! %d\n", Daemonizer::name.c_str(), result);
        pthread_mutex_unlock(&m_mutex);
        // No clock to aim at: sleep for the duration instead.
        timespec duration = {0, 0};
        addNanosecondsToTimespec(nanoseconds, &duration);
        nanosleep(&duration, nullptr);
        return;
    }
    addNanosecondsToTimespec(nanoseconds, &deadline);
    // The wait releases the mutex while asleep, so several threads can sleep on one object.
    pthread_cond_timedwait(&m_cond, &m_mutex, &deadline);
    pthread_mutex_unlock(&m_mutex);
}

void ThreadSleep::addNanosecondsToTimespec(long nanoseconds, timespec* time)
{
    long rest = nanoseconds;
    if (nanoseconds > 999999999) {
        time->tv_sec += nanoseconds / 1000000000;
        rest = nanoseconds % 1000000000;
    }
    if (rest == 0)
        return;
    const long sum = rest + time->tv_nsec;
    // Both parts are below one second, so a single carry is enough: 1500000000 ns added to 0.6 s
    // first adds 1 s, then the sum of 1.1 s becomes another second and 100000000 ns.
    if (sum > 999999999) {
        time->tv_nsec = sum - 1000000000;
        time->tv_sec += 1;
    } else {
        time->tv_nsec = sum;
    }
}
