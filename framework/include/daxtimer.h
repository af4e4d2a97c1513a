// A stopwatch of two time stamps; one thread owns each timer.
#pragma once

#include "daxtimestamp.h"

class DaxTimer
{
public:
    void start() { _start = DaxTimeStamp::getCurrent(); }
    void stop() { _stop = DaxTimeStamp::getCurrent(); }

    // Stop minus start: negative while started but not stopped.
    DaxTimeStamp time() const { return _stop - _start; }

    // Whether the limit has passed since start; the stop time is not used.
    bool timeout(const DaxTimeStamp& limit) const { return (DaxTimeStamp::getCurrent() - _start) >= limit; }
    bool timeout(int sec, int usec) const { return timeout(DaxTimeStamp(sec, usec)); }

private:
    DaxTimeStamp _start;
    DaxTimeStamp _stop;
};
