// Every frame of a day: frame number -> timecode -> text -> timecode -> frame number.
#include "daxtimecode.h"

#include <gtest/gtest.h>

namespace {

struct RateCase
{
    const char* name;
    int fps;
    bool drop;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxTimecodeDay : public testing::TestWithParam<RateCase>
{
};

TEST_P(DaxTimecodeDay, EveryFrameRoundTrips)
{
    const RateCase& c = GetParam();
    const int perDay = c.drop ? 6 * 24 * (c.fps * 600 - 9 * (c.fps / 15)) : c.fps * 86400;
    int previousSecond = -1;
    for (int n = 0; n < perDay; ++n) {
        const DaxTimecode tc(n, c.fps, c.drop);
        const QString text = tc.toString();
        DaxTimecode parsed(text);
        ASSERT_TRUE(parsed.isValid()) << n;
        parsed.setFPS(c.fps);
        ASSERT_EQ(parsed.toFrameNumber(), n) << text.toStdString();
        ASSERT_LT(tc.frame(), c.fps);
        // Labels only ever move forward.
        const int second = (tc.hour() * 60 + tc.min()) * 60 + tc.sec();
        ASSERT_GE(second, previousSecond) << text.toStdString();
        previousSecond = second;
    }
    EXPECT_EQ(DaxTimecode(perDay, c.fps, c.drop).toString(), c.drop ? "00:00:00;00" : "00:00:00:00");
}

// 23.976 and 59.94 count timecode at 24 and 60: the same labels as their whole rates.
// clang-format off
const RateCase rateCases[] = {
    {"r23_976", 24, false},
    {"r24",     24, false},
    {"r25",     25, false},
    {"r29_97DF", 30, true},
    {"r29_97NDF", 30, false},
    {"r50",     50, false},
    {"r59_94DF", 60, true},
    {"r59_94NDF", 60, false},
    {"r60",     60, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rates, DaxTimecodeDay, testing::ValuesIn(rateCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DaxTimecodeDay, DropFrameSkipsTheRightLabels)
{
    // At 59.94 DF minute 1 starts at frame 4, minute 10 at frame 0; at 29.97 DF the same with 2.
    for (const auto& [fps, first] : {std::pair {30, 2}, std::pair {60, 4}}) {
        const int minute1 = fps * 60; // minute 0 is a tenth minute: nothing dropped
        const int minute2 = minute1 + fps * 60 - first;
        EXPECT_EQ(DaxTimecode(minute1 - 1, fps, true).frame(), fps - 1);
        EXPECT_EQ(DaxTimecode(minute1, fps, true).frame(), first);
        EXPECT_EQ(DaxTimecode(minute2 - 1, fps, true).frame(), fps - 1);
        EXPECT_EQ(DaxTimecode(minute2, fps, true).frame(), first);
        EXPECT_EQ(DaxTimecode(10 * (fps * 60 - first) + first, fps, true).toString(), "00:10:00;00");
    }
    // A 59.94 DF recording starting at 01:00:00;00 reads back as 01:00:00;00.
    DaxTimecode start {QStringLiteral("01:00:00;00")};
    start.setFPS(60);
    EXPECT_EQ(DaxTimecode(start.toFrameNumber(), 60, true).toString(), "01:00:00;00");
}

} // namespace
