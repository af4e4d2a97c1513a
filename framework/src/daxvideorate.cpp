// Frame rates and the table of standard television rates.
#include "daxvideorate.h"

#include <cmath>

namespace {

// Converts between standard rate codes, exact fractions and measured rates, using one small table
// that holds a fraction and a double for each code. A code becomes a fraction through findRow and
// the constructor, and a rate becomes a code through findStdRate, which allows a small tolerance.
// makeStdRate joins both directions to snap a near match to its exact fraction.
struct StdRateRow
{
    DaxVideoRate::StdRate code;
    int numerator;
    int denominator;
    double rate;
};

// clang-format off
constexpr StdRateRow stdRates[] = {
    {DaxVideoRate::Rate23_98, 24000, 1001, 24000.0 / 1001.0},
    {DaxVideoRate::Rate24,    24000, 1000, 24.0},
    {DaxVideoRate::Rate25,    25000, 1000, 25.0},
    {DaxVideoRate::Rate29_97, 30000, 1001, 30000.0 / 1001.0},
    {DaxVideoRate::Rate30,    30000, 1000, 30.0},
};
// clang-format on

const StdRateRow* findRow(DaxVideoRate::StdRate code)
{
    for (const StdRateRow& row : stdRates) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

} // namespace

DaxVideoRate::DaxVideoRate(StdRate code)
{
    if (const StdRateRow* row = findRow(code))
        DaxRational::operator=(DaxRational(row->numerator, row->denominator));
}

DaxVideoRate& DaxVideoRate::operator=(StdRate code)
{
    return *this = DaxVideoRate(code);
}

DaxVideoRate::StdRate DaxVideoRate::findStdRate(double rate)
{
    for (const StdRateRow& row : stdRates) {
        // The tolerance must stay below the gap of about 0.024 between 23.976 and 24, or the first
        // row would also catch 24.
        if (std::fabs(rate - row.rate) < 0.01)
            return row.code;
    }
    return None;
}

DaxVideoRate::StdRate DaxVideoRate::findStdRate(const DaxRational& rate)
{
    return findStdRate(rate.toDouble());
}

bool DaxVideoRate::makeStdRate()
{
    const StdRate code = findStdRate(*this);
    if (code == None)
        return false;
    *this = code;
    return true;
}

DaxVideoRate::StdRate DaxVideoRate::standard() const
{
    for (const StdRateRow& row : stdRates) {
        // Compares the fraction exactly, without the tolerance of findStdRate.
        if (row.numerator == numerator() && row.denominator == denominator())
            return row.code;
    }
    return None;
}

int DaxVideoRate::timecodeRate() const
{
    const double rate = toDouble();
    // The negated test also sends NaN to 0, and the bounds keep the int conversion below in range.
    if (!(rate > 0.0 && rate < 1000.0))
        return 0;
    // Truncation takes 23.976 to case 23 and 29.97 to case 29, which then round up to 24 and 30.
    switch (int(rate)) {
    case 23:
    case 24:
        return 24;
    case 25:
        return 25;
    case 29:
    case 30:
        return 30;
    case 47:
    case 48:
        return 48;
    case 50:
        return 50;
    case 59:
    case 60:
        return 60;
    default:
        return 0;
    }
}
