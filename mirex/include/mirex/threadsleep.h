// A timed sleep on a condition variable that nothing signals.
#pragma once

#include <pthread.h>
#include <time.h>

class ThreadSleep
{
public:
    ThreadSleep();
    virtual ~ThreadSleep();
    ThreadSleep(const ThreadSleep&) = delete;
    ThreadSleep& operator=(const ThreadSleep&) = delete;

    void sleep(long nanoseconds);
    static void addNanosecondsToTimespec(long nanoseconds, timespec* time);

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
};
