// Fractions: quotient, greatest common factor, reduction and equality.
#include "daxrational.h"

#include <utility>

// Treats a fraction as a pair of integers, dividing out the common factor before comparing, so
// that 2/4 equals 1/2. A zero denominator yields 0.0 here instead of an infinity.
double DaxRational::toDouble() const
{
    if (_den == 0)
        return 0.0;
    return double(_num) / double(_den);
}

int DaxRational::gcf(int a, int b)
{
    // 64-bit so that INT_MIN % -1 cannot trap.
    qint64 x = a;
    qint64 y = b;
    if (x < y)
        std::swap(x, y);
    // For 4 and 6 the swapped pair runs (6, 4), (4, 2), (2, 0) and gives 2.
    while (y != 0) {
        const qint64 r = x % y;
        x = y;
        y = r;
    }
    return int(x);
}

DaxRational DaxRational::reduce() const
{
    const qint64 g = gcf();
    if (g == 0)
        return DaxRational();
    if (g == 1)
        return *this;
    return DaxRational(int(_num / g), int(_den / g));
}

bool DaxRational::operator==(const DaxRational& other) const
{
    // Two invalid fractions are equal; an invalid one never equals a valid one.
    if (!isValid() || !other.isValid())
        return isValid() == other.isValid();
    const DaxRational a = reduce();
    const DaxRational b = other.reduce();
    return a._num == b._num && a._den == b._den;
}
