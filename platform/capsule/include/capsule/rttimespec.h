// RTTimespec: seconds and nanoseconds, the runtime's time value, read from its monotonic clock.
#pragma once

#include <compare>
#include <cstdint>

// Keeps a signed time as seconds plus a nanosecond part that the constructor and the arithmetic
// hold in 0 to 999999999, so negative times borrow from tv_sec. Sums, differences and comparisons
// go through one int64_t nanosecond count.
struct RTTimespec
{
    long tv_sec = 0;
    long tv_nsec = 0;

    constexpr RTTimespec() = default;
    constexpr RTTimespec(long sec, long nsec)
        : tv_sec(sec + nsec / kNanosPerSecond)
        , tv_nsec(nsec % kNanosPerSecond)
    {
        // The remainder takes the dividend's sign: (0, -250000000) becomes tv_sec -1, tv_nsec
        // 750000000.
        if (tv_nsec < 0) {
            tv_nsec += kNanosPerSecond;
            --tv_sec;
        }
    }

    // The runtime's clock: monotonic, or the virtual clock of the running runtime when it has one.
    static void getclock(RTTimespec& now);
    static RTTimespec now();

    static constexpr RTTimespec fromNanoseconds(int64_t ns) { return RTTimespec(0, 0).plusNanos(ns); }
    // Widened before multiplying, since a 32-bit long would overflow from 3 s on.
    constexpr int64_t nanoseconds() const { return int64_t(tv_sec) * kNanosPerSecond + tv_nsec; }
    constexpr bool isZero() const { return tv_sec == 0 && tv_nsec == 0; }

    friend constexpr RTTimespec operator+(RTTimespec a, RTTimespec b) { return a.plusNanos(b.nanoseconds()); }
    friend constexpr RTTimespec operator-(RTTimespec a, RTTimespec b)
    {
        return a.plusNanos(-b.nanoseconds());
    }
    RTTimespec& operator+=(RTTimespec b) { return *this = *this + b; }
    RTTimespec& operator-=(RTTimespec b) { return *this = *this - b; }
    // Compares totals, so fields set by hand to 0 s and 1000000000 ns equal 1 s.
    friend constexpr bool operator==(RTTimespec a, RTTimespec b)
    {
        return a.nanoseconds() == b.nanoseconds();
    }
    friend constexpr auto operator<=>(RTTimespec a, RTTimespec b)
    {
        return a.nanoseconds() <=> b.nanoseconds();
    }

    static constexpr long kNanosPerSecond = 1000000000L;

private:
    constexpr RTTimespec plusNanos(int64_t ns) const
    {
        // The total must fit int64_t, about 292 years either way.
        const int64_t total = nanoseconds() + ns;
        int64_t sec = total / kNanosPerSecond;
        int64_t nsec = total % kNanosPerSecond;
        // 1 s minus 1.25 s totals -250000000, giving sec -1, nsec 750000000.
        if (nsec < 0) {
            nsec += kNanosPerSecond;
            --sec;
        }
        RTTimespec r;
        r.tv_sec = long(sec);
        r.tv_nsec = long(nsec);
        return r;
    }
};
