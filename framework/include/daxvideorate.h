// A frame rate that knows the standard television rates by a fixed code.
#pragma once

#include "daxrational.h"

class DaxVideoRate : public DaxRational
{
public:
    // The codes travel between components: their values are fixed.
    enum StdRate : int {
        None = 0,
        Rate23_98 = 1, // 24000/1001
        Rate24 = 2, // 24000/1000
        Rate25 = 3, // 25000/1000
        Rate29_97 = 4, // 30000/1001
        Rate30 = 5, // 30000/1000
    };

    constexpr DaxVideoRate() = default;
    constexpr DaxVideoRate(int numerator, int denominator)
        : DaxRational(numerator, denominator)
    {
    }
    constexpr DaxVideoRate(const DaxRational& rate)
        : DaxRational(rate)
    {
    }
    // The row's exact fraction, or 0/0 for a code not in the table.
    DaxVideoRate(StdRate code);
    DaxVideoRate& operator=(StdRate code);

    // The first standard rate within 0.01 (strictly) of the argument, else None.
    static StdRate findStdRate(double rate);
    static StdRate findStdRate(const DaxRational& rate);

    // Snaps this rate to the standard fraction findStdRate gives, if any.
    bool makeStdRate();
    // The code whose fraction equals this one exactly, without reduction.
    StdRate standard() const;
    // The whole frames per second timecode counts at this rate, 0 when none.
    int timecodeRate() const;
};

Q_DECLARE_METATYPE(DaxVideoRate)
