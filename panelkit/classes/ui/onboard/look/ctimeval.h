// Timing helpers for code paths: a start/stop timer in whole milliseconds (rounded toward zero), timeval
// arithmetic, and a table of up to 102,400 labelled time stamps printed later.
//
// None of it takes a lock: the host uses it from one thread at a time.
#pragma once

#include <sys/time.h>

#include <cstdint>

class CTimeVal
{
public:
    void start();
    void stop();
    // Stops a running timer first.
    unsigned get_total_ms();
    unsigned get_elapsed_ms();

    // Adds the other timer's start time to this one's.
    CTimeVal& operator+=(CTimeVal other);
    // By start time; a tie counts as greater, so <= is true only for a strictly earlier start.
    bool operator>(CTimeVal other);
    bool operator<=(CTimeVal other);
    static bool isGT(CTimeVal a, CTimeVal b);

    // result = x - y, normalising y in place first; returns 1 when the difference is negative.
    static int timeval_subtract(timeval* result, timeval* x, timeval* y);
    // x - y in whole milliseconds, rounded toward zero.
    static int timeval_subtract(timeval* x, timeval* y);
    // Adds microseconds, then carries whole seconds while the microseconds are above 1,000,000 (exactly
    // 1,000,000 stays).
    static void timeval_add_usec(timeval* t, unsigned long microseconds);
    static void timeval_addto(timeval* t, timeval* a);
    static void timeval_add(timeval* result, timeval* a, timeval* b);
    // 1 when a is at or after b, else 0.
    static int timeval_compare(timeval* a, timeval* b);

    int32_t _reserved = 0; // used by no operation
    timeval _start {};
    timeval _stop {}; // {0, 0}: not stopped
};

// Appends a stamp (now) with its label, which is not copied and must stay valid until printed. The first
// call on an empty table clears it; once 102,400 stamps are held, further calls do nothing. One clock read
// and two stores, so it can sit in a path being measured.
void save_timeval(const char* label);
void clear_timevals();
// A heading, then one line per stamp on standard error: elapsed since the first, delta to the one before.
void print_timevals();
void print_timeval(timeval* first, timeval* previous, timeval* current, const char* label);
