// The timer, timeval arithmetic and the time-stamp table.
#include "ctimeval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Drives CTimeVal's sums and differences from tables of rows, its comparisons from start times set
// by hand, and its timer from the real clock. The time-stamp functions are checked by what they
// print on stderr, which is captured around each print call. The stamps sit in one table shared by
// the tests, so a test clears it before filling or printing it.
struct AddRow
{
    const char* name;
    timeval start;
    unsigned long micro;
    timeval sum;
};

void PrintTo(const AddRow& row, std::ostream* os)
{
    *os << row.name;
}

class AddUsecTest : public testing::TestWithParam<AddRow>
{
};

// A total of exactly 1000000 microseconds is not carried: 5 s 999999 plus 1 gives 5 s 1000000,
// while plus 2 gives 6 s 1. For the same reason 3000000 added to zero ends as 2 s 1000000, not 3 s
// 0.
TEST_P(AddUsecTest, CarriesSecondsOnlyAboveOneMillion)
{
    timeval t = GetParam().start;
    CTimeVal::timeval_add_usec(&t, GetParam().micro);
    EXPECT_EQ(t.tv_sec, GetParam().sum.tv_sec);
    EXPECT_EQ(t.tv_usec, GetParam().sum.tv_usec);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sums, AddUsecTest, testing::Values(
    AddRow{"ExactlyOneMillionStays", {5, 999999}, 1, {5, 1000000}},
    AddRow{"AboveCarries", {5, 999999}, 2, {6, 1}},
    AddRow{"SeveralSeconds", {0, 0}, 3500000, {3, 500000}},
    AddRow{"WholeSecondsKeepAMillion", {0, 0}, 3000000, {2, 1000000}}),
    [](const testing::TestParamInfo<AddRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST(TimeVal, AddAndAddToCarry)
{
    timeval a {1, 600000};
    timeval b {2, 700000};
    timeval sum {};
    CTimeVal::timeval_add(&sum, &a, &b);
    EXPECT_EQ(sum.tv_sec, 4);
    EXPECT_EQ(sum.tv_usec, 300000);
    CTimeVal::timeval_addto(&a, &b);
    EXPECT_EQ(a.tv_sec, 4);
    EXPECT_EQ(a.tv_usec, 300000);
}

struct SubtractRow
{
    const char* name;
    timeval x;
    timeval y;
    // The seconds alone carry the sign and tv_usec stays positive: 5.0 s minus 6.5 s is -1.5 s,
    // held as -2 s plus 500000 microseconds.
    timeval difference;
    int negative;
    int ms;
};

void PrintTo(const SubtractRow& row, std::ostream* os)
{
    *os << row.name;
}

class SubtractTest : public testing::TestWithParam<SubtractRow>
{
};

TEST_P(SubtractTest, GivesTheDifferenceAndItsSign)
{
    const SubtractRow& row = GetParam();
    timeval x = row.x;
    timeval y = row.y;
    EXPECT_EQ(CTimeVal::timeval_subtract(&x, &y), row.ms);
    timeval difference {};
    EXPECT_EQ(CTimeVal::timeval_subtract(&difference, &x, &y), row.negative);
    EXPECT_EQ(difference.tv_sec, row.difference.tv_sec);
    EXPECT_EQ(difference.tv_usec, row.difference.tv_usec);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Differences, SubtractTest, testing::Values(
    SubtractRow{"Positive", {7, 500000}, {5, 250000}, {2, 250000}, 0, 2250},
    SubtractRow{"Borrow", {6, 100000}, {5, 900000}, {0, 200000}, 0, 200},
    SubtractRow{"UnderAMillisecondIsZero", {6, 0}, {5, 999999}, {0, 1}, 0, 0},
    SubtractRow{"Negative", {5, 0}, {6, 500000}, {-2, 500000}, 1, -1500}),
    [](const testing::TestParamInfo<SubtractRow>& info) { return std::string(info.param.name); });
// clang-format on

CTimeVal startingAt(time_t seconds, suseconds_t micro)
{
    CTimeVal timer;
    timer._start = {seconds, micro};
    return timer;
}

TEST(TimeVal, ATieCountsAsGreater)
{
    CTimeVal a = startingAt(10, 5);
    const CTimeVal same = startingAt(10, 5);
    const CTimeVal later = startingAt(10, 6);
    EXPECT_TRUE(a > same);
    EXPECT_FALSE(a <= same);
    EXPECT_TRUE(CTimeVal::isGT(a, same));
    EXPECT_FALSE(a > later);
    EXPECT_TRUE(a <= later);
    // 5 + 999996 is 1000001 microseconds, just above a million, so one second is carried: 10 + 1 +
    // 1 = 12 s and 1 microsecond.
    a += startingAt(1, 999996);
    EXPECT_EQ(a._start.tv_sec, 12);
    EXPECT_EQ(a._start.tv_usec, 1);
}

TEST(TimeVal, TotalStopsARunningTimer)
{
    CTimeVal timer;
    timer.start();
    EXPECT_EQ(timer._stop.tv_sec, 0);
    const unsigned total = timer.get_total_ms();
    EXPECT_NE(timer._stop.tv_sec, 0);
    EXPECT_EQ(total, unsigned(CTimeVal::timeval_subtract(&timer._stop, &timer._start)));
    const timeval stopped = timer._stop;
    // A second call must keep the recorded stop time, or the total would grow with every reading.
    timer.get_total_ms();
    EXPECT_EQ(timer._stop.tv_sec, stopped.tv_sec);
    EXPECT_EQ(timer._stop.tv_usec, stopped.tv_usec);
}

size_t lines(const std::string& text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

const char* const kHeading = "=========== Printing timevals ===============\n";

TEST(TimeStamps, AnEmptyTablePrintsTheHeadingOnly)
{
    clear_timevals();
    testing::internal::CaptureStderr();
    print_timevals();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kHeading);
}

TEST(TimeStamps, TheTableHolds102400StampsAndDropsTheRest)
{
    clear_timevals();
    save_timeval("first");
    // Starting at 1 counts "first" as stamp 0. The loop adds 102398 more, so "last" takes place
    // 102400 and "dropped" is the first one too many.
    for (int i = 1; i < 102399; ++i)
        save_timeval("stamp");
    save_timeval("last");
    save_timeval("dropped");
    testing::internal::CaptureStderr();
    print_timevals();
    const std::string out = testing::internal::GetCapturedStderr();
    // Done before the checks, because a failing ASSERT leaves the test at once and would leave the
    // table full.
    clear_timevals();

    const std::string heading = kHeading;
    // Searching backwards from position 0 can match only at the very start. It is an ASSERT
    // because the comparison below skips heading.size() characters.
    ASSERT_EQ(out.rfind(heading, 0), 0u);
    EXPECT_EQ(lines(out), 1u + 102400u);
    EXPECT_EQ(out.compare(heading.size(), 36, "timeval: elapsed 0, delta 0 - first\n"), 0)
        << out.substr(0, 200);
    EXPECT_EQ(out.substr(out.rfind(" - ")), " - last\n");
    EXPECT_EQ(out.find("dropped"), std::string::npos);
}

TEST(TimeStamps, ElapsedAndDeltaAreInMilliseconds)
{
    timeval first {10, 0};
    timeval previous {10, 400000};
    // Elapsed is 1500.999 ms and delta 1100.999 ms; the odd 999 microseconds are cut off, not
    // rounded up.
    timeval current {11, 500999};
    testing::internal::CaptureStderr();
    print_timeval(&first, &previous, &current, "step");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "timeval: elapsed 1500, delta 1100 - step\n");
}

} // namespace
