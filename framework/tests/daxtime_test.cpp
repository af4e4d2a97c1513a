/*
 * Checks time stamps held as seconds plus microseconds, and the fractions and video rates built
 * from a numerator and a denominator. The stamp tests go through one helper that compares both
 * fields, whether the stamp came from numbers, text, a double or a data stream. The rate tests
 * move between a plain number, an exact fraction and a StdRate code, and pin where a conversion
 * gives up. Larger sets of cases sit in tables, whose row names become the test names. The tests
 * share no changing state and can run in any order.
 */
#include "daxtimestamp.h"
#include "daxvideorate.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>

#include <limits>

namespace {

// Compares the fields separately because 5 s + 1500000 us and 6 s + 500000 us are the same moment,
// yet not the same stamp.
void expectStamp(const DaxTimeStamp& t, qint64 sec, qint64 usec)
{
    EXPECT_EQ(t.sec, sec);
    EXPECT_EQ(t.usec, usec);
}

TEST(DaxTimeStamp, ConstructorKeepsPairTimevalNormalises)
{
    expectStamp(DaxTimeStamp(5, 1500000), 5, 1500000);
    timeval tv {5, 1500000};
    expectStamp(DaxTimeStamp(tv), 6, 500000);
    tv = {5, -1};
    // One microsecond before 5 s borrows a second and becomes 4 s + 999999 us.
    expectStamp(DaxTimeStamp(tv), 4, 999999);
    // One step only: far out of range stays partly out.
    tv = {0, 2500000};
    expectStamp(DaxTimeStamp(tv), 1, 1500000);
}

TEST(DaxTimeStamp, Arithmetic)
{
    // A negative time keeps its microseconds positive, so one microsecond below zero is -1 s +
    // 999999 us.
    expectStamp(DaxTimeStamp(0, 0) - DaxTimeStamp(0, 1), -1, 999999);
    expectStamp(DaxTimeStamp(1, 600000) + DaxTimeStamp(2, 700000), 4, 300000);
    DaxTimeStamp t(10, 0);
    t -= DaxTimeStamp(0, 250000);
    expectStamp(t, 9, 750000);
    t += DaxTimeStamp(0, 250000);
    expectStamp(t, 10, 0);
    EXPECT_TRUE(DaxTimeStamp(3, 5) >= DaxTimeStamp(3, 5));
    EXPECT_TRUE(DaxTimeStamp(3, 6) >= DaxTimeStamp(3, 5));
    EXPECT_FALSE(DaxTimeStamp(3, 4) >= DaxTimeStamp(3, 5));
    // Seconds decide first; the large microsecond part does not lift a negative stamp above zero.
    EXPECT_FALSE(DaxTimeStamp(-1, 999999) >= DaxTimeStamp(0, 0));
    EXPECT_DOUBLE_EQ(DaxTimeStamp(2, 500000).toDouble(), 2.5);
}

TEST(DaxTimeStamp, SecondsBeyond32Bits)
{
    // Above the signed 32-bit maximum of 2147483647. Cut to 32 bits it would turn negative, and
    // the comparison below would fail.
    const qint64 y2100 = 4102444800; // past 2038
    DaxTimeStamp t(y2100, 999999);
    t += DaxTimeStamp(0, 1);
    expectStamp(t, y2100 + 1, 0);
    EXPECT_TRUE(t >= DaxTimeStamp(qint64(std::numeric_limits<qint32>::max()), 0));
    EXPECT_DOUBLE_EQ(t.toDouble(), double(y2100 + 1));
}

struct TextCase
{
    const char* name;
    const char* text;
    qint64 sec;
    qint64 usec;
};

// googletest finds this overload by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxTimeStampText : public testing::TestWithParam<TextCase>
{
};

// The part after the point is a count of microseconds, not a decimal fraction: "12.5" is 12 s + 5
// us. The minus sign belongs to the seconds alone, so "-3.250000" is -3 s + 250000 us, or -2.75 s.
// Microseconds out of range are carried: 4 s + 1000001 us becomes 5 s + 1 us.
TEST_P(DaxTimeStampText, Parses)
{
    const TextCase& c = GetParam();
    expectStamp(DaxTimeStamp(QString::fromLatin1(c.text)), c.sec, c.usec);
}

// clang-format off
const TextCase textCases[] = {
    {"Whole",            "12",              12, 0},
    {"MicrosNotFraction", "12.5",           12, 5},
    {"LeadingZeros",     "12.000500",       12, 500},
    {"Negative",         "-3.250000",       -3, 250000},
    {"NegativeMicros",   "4.-1",            3, 999999},
    {"TooManyMicros",    "4.1000001",       5, 1},
    {"Garbage",          "abc.def",         0, 0},
    {"Empty",            "",                0, 0},
    {"ThirdPartIgnored", "7.8.9",           7, 8},
    {"Beyond32Bits",     "4102444800.1",    4102444800, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Texts, DaxTimeStampText, testing::ValuesIn(textCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DaxTimeStamp, FromDouble)
{
    // Seconds are rounded down, not towards zero, so that the microseconds stay positive: -1.5 is
    // -2 + 0.5.
    expectStamp(DaxTimeStamp(-1.5), -2, 500000);
    expectStamp(DaxTimeStamp(2.25), 2, 250000);
    expectStamp(DaxTimeStamp(0.0), 0, 0);
    // Nothing undefined for values no stamp can hold.
    expectStamp(DaxTimeStamp(std::numeric_limits<double>::quiet_NaN()), 0, 0);
    EXPECT_GT(DaxTimeStamp(std::numeric_limits<double>::infinity()).sec, 0);
}

TEST(DaxTimeStamp, DataStreamWritesTwo64BitValues)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << DaxTimeStamp(-2, 500000) << DaxTimeStamp(4102444800, 7);
    }
    // Two stamps of two 8-byte values each. The layout is pinned because data already written must
    // stay readable.
    ASSERT_EQ(bytes.size(), 32);
    // Big-endian by default: -2 sign-extended.
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("fffffffffffffffe"));
    QDataStream in(bytes);
    DaxTimeStamp a, b;
    in >> a >> b;
    expectStamp(a, -2, 500000);
    expectStamp(b, 4102444800, 7);
}

TEST(DaxRational, ValidityQuotientAndReduce)
{
    EXPECT_FALSE(DaxRational().isValid());
    EXPECT_DOUBLE_EQ(DaxRational().toDouble(), 0.0); // 0/0: no division by zero
    EXPECT_DOUBLE_EQ(DaxRational(5, 0).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(DaxRational(48000, 1).toDouble(), 48000.0);

    const DaxRational zero = DaxRational(0, 5).reduce();
    EXPECT_EQ(zero.numerator(), 0);
    EXPECT_EQ(zero.denominator(), 1);
    // The zero denominator survives reduction, so an invalid value does not turn into a valid one.
    const DaxRational inf = DaxRational(5, 0).reduce();
    EXPECT_EQ(inf.numerator(), 1);
    EXPECT_EQ(inf.denominator(), 0);
    EXPECT_FALSE(inf.isValid());
    EXPECT_EQ(DaxRational(0, 0).reduce().denominator(), 0);
    const DaxRational r = DaxRational(48000, 2000).reduce();
    EXPECT_EQ(r.numerator(), 24);
    EXPECT_EQ(r.denominator(), 1);
    // A zero result means there is nothing to divide by, and reduce() on 0/0 must cope with that.
    EXPECT_EQ(DaxRational::gcf(0, 0), 0);
    EXPECT_EQ(DaxRational::gcf(12, 18), 6);
    // No trap on the one quotient that overflows.
    EXPECT_NO_FATAL_FAILURE(DaxRational::gcf(std::numeric_limits<int>::min(), -1));
}

TEST(DaxRational, Equality)
{
    // Values with a zero denominator compare equal whatever their numerators, but differ from a
    // true zero such as 0/1.
    EXPECT_TRUE(DaxRational() == DaxRational(3, 0));
    EXPECT_FALSE(DaxRational() == DaxRational(0, 1));
    EXPECT_TRUE(DaxRational(-6, 4) == DaxRational(6, -4));
    EXPECT_TRUE(DaxRational(24000, 1000) == DaxRational(24, 1));
    EXPECT_FALSE(DaxRational(24000, 1001) == DaxRational(24, 1));
}

struct FindCase
{
    const char* name;
    double rate;
    DaxVideoRate::StdRate code;
};

void PrintTo(const FindCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxVideoRateFind : public testing::TestWithParam<FindCase>
{
};

TEST_P(DaxVideoRateFind, Window)
{
    EXPECT_EQ(DaxVideoRate::findStdRate(GetParam().rate), GetParam().code);
}

// clang-format off
const FindCase findCases[] = {
    {"r23_98",   23.98,   DaxVideoRate::Rate23_98},
    {"r23_976",  23.976,  DaxVideoRate::Rate23_98},
    {"r24",      24.0,    DaxVideoRate::Rate24},
    {"r24_005",  24.005,  DaxVideoRate::Rate24},
    {"r24_5",    24.5,    DaxVideoRate::None},
    {"r25",      25.0,    DaxVideoRate::Rate25},
    {"r29_965",  29.965,  DaxVideoRate::Rate29_97},
    {"r29_96",   29.96,   DaxVideoRate::None},
    {"r29_97",   29.97,   DaxVideoRate::Rate29_97},
    {"r30",      30.0,    DaxVideoRate::Rate30},
    {"r30_0099", 30.0099, DaxVideoRate::Rate30},
    {"r30_01",   30.011,  DaxVideoRate::None},
    {"r59_94",   59.94,   DaxVideoRate::None},
    {"r0",       0.0,     DaxVideoRate::None},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rates, DaxVideoRateFind, testing::ValuesIn(findCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DaxVideoRate, CodesTableAndStandard)
{
    struct Row
    {
        DaxVideoRate::StdRate code;
        int num, den;
    };
    const Row rows[] = {{DaxVideoRate::Rate23_98, 24000, 1001}, {DaxVideoRate::Rate24, 24000, 1000},
        {DaxVideoRate::Rate25, 25000, 1000}, {DaxVideoRate::Rate29_97, 30000, 1001},
        {DaxVideoRate::Rate30, 30000, 1000}};
    for (const Row& row : rows) {
        const DaxVideoRate rate(row.code);
        EXPECT_EQ(rate.numerator(), row.num);
        EXPECT_EQ(rate.denominator(), row.den);
        EXPECT_EQ(rate.standard(), row.code);
        EXPECT_EQ(DaxVideoRate::findStdRate(rate), row.code);
    }
    EXPECT_EQ(int(DaxVideoRate::Rate29_97), 4);
    const DaxVideoRate none(DaxVideoRate::StdRate(6));
    EXPECT_FALSE(none.isValid());
    // standard() looks for the exact pair in the table, so 24/1 and 48000/2000 have no code
    // although both equal 24.
    EXPECT_EQ(DaxVideoRate(24, 1).standard(), DaxVideoRate::None);
    EXPECT_EQ(DaxVideoRate(48000, 2000).standard(), DaxVideoRate::None);
    DaxVideoRate assigned;
    assigned = DaxVideoRate::Rate25;
    EXPECT_EQ(assigned.numerator(), 25000);
}

TEST(DaxVideoRate, MakeStdRate)
{
    // 2997/100 is close enough to 29.97 to be replaced by the exact 30000/1001. A rate without a
    // match keeps its own fraction.
    DaxVideoRate rate(2997, 100);
    EXPECT_TRUE(rate.makeStdRate());
    EXPECT_EQ(rate.numerator(), 30000);
    EXPECT_EQ(rate.denominator(), 1001);
    DaxVideoRate odd(60000, 1001);
    EXPECT_FALSE(odd.makeStdRate());
    EXPECT_EQ(odd.numerator(), 60000);
}

// Fractional rates give the whole number of frames counted per second: 30000/1001 gives 30.
// Unsupported rates such as 120 and 15 give 0, as do zero, negative and invalid ones.
TEST(DaxVideoRate, TimecodeRate)
{
    struct Row
    {
        int num, den, expected;
    };
    const Row rows[] = {{24000, 1001, 24}, {24, 1, 24}, {25, 1, 25}, {30000, 1001, 30}, {30, 1, 30},
        {48000, 1001, 48}, {48, 1, 48}, {50, 1, 50}, {60000, 1001, 60}, {60, 1, 60}, {120, 1, 0}, {15, 1, 0},
        {0, 0, 0}, {-25, 1, 0}, {1, 0, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(DaxVideoRate(row.num, row.den).timecodeRate(), row.expected) << row.num << "/" << row.den;
    // A rate can have a timecode rate without having a StdRate code, so neither can stand in for
    // the other.
    EXPECT_EQ(DaxVideoRate(60000, 1001).standard(), DaxVideoRate::None);
}

} // namespace
