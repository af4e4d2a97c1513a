// The timer, timeval arithmetic and the time-stamp table.
#include "ctimeval.h"

#include <cstdio>
#include <cstring>

namespace {

// Measures wall-clock intervals from gettimeofday in two ways. A CTimeVal keeps a start and a stop
// time, where a zero stop means still running; start clears it, and stop or the first request for
// the total sets it. The free functions append labelled stamps to one shared table, and printing
// reports each stamp in milliseconds against the first and the previous one, using the class's
// subtraction.
constexpr long kMicroPerSecond = 1000000;
constexpr int kMaxTimevals = 102400;

// Allocated with the library, not grown, so that a stamp costs no allocation.
timeval gTimevals[kMaxTimevals];
const char* gLabels[kMaxTimevals];
int gTimevalCount = 0;

bool stopped(const timeval& t)
{
    return t.tv_sec != 0 || t.tv_usec != 0;
}

} // namespace

void CTimeVal::start()
{
    ::gettimeofday(&_start, nullptr);
    _stop = {};
}

void CTimeVal::stop()
{
    ::gettimeofday(&_stop, nullptr);
}

unsigned CTimeVal::get_total_ms()
{
    // The first call after start fixes the stop time, so repeated calls return the same total
    // until start or stop runs again.
    if (!stopped(_stop))
        stop();
    return unsigned(timeval_subtract(&_stop, &_start));
}

unsigned CTimeVal::get_elapsed_ms()
{
    timeval now {};
    ::gettimeofday(&now, nullptr);
    return unsigned(timeval_subtract(&now, &_start));
}

CTimeVal& CTimeVal::operator+=(CTimeVal other)
{
    timeval_addto(&_start, &other._start);
    return *this;
}

bool CTimeVal::operator>(CTimeVal other)
{
    return timeval_compare(&_start, &other._start) == 1;
}

bool CTimeVal::operator<=(CTimeVal other)
{
    return !(*this > other);
}

bool CTimeVal::isGT(CTimeVal a, CTimeVal b)
{
    return a > b;
}

int CTimeVal::timeval_subtract(timeval* result, timeval* x, timeval* y)
{
    // Carry into y so that the microseconds of the difference come out in [0, 1,000,000].
    if (x->tv_usec < y->tv_usec) {
        // Rounds up to at least one second. For 5 s 200,000 minus 3 s 700,000, y becomes 4 s
        // -300,000 and the result 1 s 500,000; the caller's y keeps the new split.
        const long seconds = (y->tv_usec - x->tv_usec) / kMicroPerSecond + 1;
        y->tv_usec -= kMicroPerSecond * seconds;
        y->tv_sec += seconds;
    }
    if (x->tv_usec - y->tv_usec > kMicroPerSecond) {
        const long seconds = (x->tv_usec - y->tv_usec) / kMicroPerSecond;
        y->tv_usec += kMicroPerSecond * seconds;
        y->tv_sec -= seconds;
    }
    result->tv_sec = x->tv_sec - y->tv_sec;
    result->tv_usec = x->tv_usec - y->tv_usec;
    return x->tv_sec < y->tv_sec ? 1 : 0;
}

int CTimeVal::timeval_subtract(timeval* x, timeval* y)
{
    // Truncates toward zero and is negative when x is earlier: 2 s 1,500 minus 1 s 999,000 is
    // 2,500 microseconds, so 2.
    const long long micro = (long long)(x->tv_sec - y->tv_sec) * kMicroPerSecond + (x->tv_usec - y->tv_usec);
    return int(micro / 1000);
}

void CTimeVal::timeval_add_usec(timeval* t, unsigned long microseconds)
{
    long long micro = (long long)t->tv_usec + (long long)microseconds;
    // Exactly 1,000,000 stays in tv_usec without a carry; 2,500,000 carries 2 seconds and leaves
    // 500,000.
    if (micro > kMicroPerSecond) {
        // As many carries as a one-second-at-a-time loop would make, without the loop.
        const long long seconds = (micro - 1) / kMicroPerSecond;
        t->tv_sec += time_t(seconds);
        micro -= seconds * kMicroPerSecond;
    }
    t->tv_usec = suseconds_t(micro);
}

void CTimeVal::timeval_addto(timeval* t, timeval* a)
{
    t->tv_sec += a->tv_sec;
    timeval_add_usec(t, (unsigned long)a->tv_usec);
}

void CTimeVal::timeval_add(timeval* result, timeval* a, timeval* b)
{
    // Both sums are taken before result is written, so result may be a or b.
    const timeval sum {a->tv_sec + b->tv_sec, 0};
    const unsigned long micro = (unsigned long)(a->tv_usec + b->tv_usec);
    *result = sum;
    timeval_add_usec(result, micro);
}

int CTimeVal::timeval_compare(timeval* a, timeval* b)
{
    if (a->tv_sec != b->tv_sec)
        return a->tv_sec > b->tv_sec ? 1 : 0;
    return a->tv_usec >= b->tv_usec ? 1 : 0;
}

void save_timeval(const char* label)
{
    // Clearing comes before the clock read, so its cost stays out of the first stamp.
    if (gTimevalCount == 0)
        clear_timevals();
    if (gTimevalCount >= kMaxTimevals)
        return;
    ::gettimeofday(&gTimevals[gTimevalCount], nullptr);
    // Only the pointer is kept, so the text must stay valid until the table is printed or cleared.
    gLabels[gTimevalCount] = label;
    ++gTimevalCount;
}

void clear_timevals()
{
    std::memset(gTimevals, 0, sizeof gTimevals);
    std::memset(gLabels, 0, sizeof gLabels);
    gTimevalCount = 0;
}

void print_timevals()
{
    std::fprintf(stderr, "=========== Printing timevals ===============\n");
    // Nothing stored: the heading alone, no stamp or label is read.
    for (int i = 0; i < gTimevalCount; ++i)
        print_timeval(&gTimevals[0], &gTimevals[i == 0 ? 0 : i - 1], &gTimevals[i], gLabels[i]);
}

void print_timeval(timeval* first, timeval* previous, timeval* current, const char* label)
{
    std::fprintf(stderr, "timeval: elapsed %ld, delta %ld - %s\n",
        long(CTimeVal::timeval_subtract(current, first)), long(CTimeVal::timeval_subtract(current, previous)),
        label ? label : "");
}
