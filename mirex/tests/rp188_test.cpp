// RP 188 timecode: conversions, drop frame, packed words against libltc, user bits.
#include "mirex/rp188.h"

#include <gtest/gtest.h>
#include <ltc.h>

#include <cstring>
#include <tuple>

namespace {

// GetRP188Str fills a reference; returning the string instead lets a check use it inside one
// expression.
std::string textOf(const CRP188& tc)
{
    std::string s;
    tc.GetRP188Str(s);
    return s;
}

// ---- Named vectors from frame counts and numbers -------------------------------------------------

struct CountCase
{
    const char* name;
    TimecodeFormat format;
    // May exceed a day's frames; the expected text is then that of the wrapped count.
    unsigned count;
    const char* text;
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

class FromCount : public testing::TestWithParam<CountCase>
{
};

// Goes from count to text and from that text back to a count, so an error in either direction
// shows up, also when the other direction is right.
TEST_P(FromCount, TextAndBack)
{
    const CountCase& c = GetParam();
    CRP188 tc(c.count, c.format);
    EXPECT_EQ(textOf(tc), c.text);
    std::string text = c.text;
    CRP188 back(text, c.format);
    unsigned count = 0;
    EXPECT_TRUE(back.GetFrameCount(count));
    // A count past midnight comes back reduced: at format 3, 2,592,005 % 2,592,000 is 5.
    EXPECT_EQ(count, c.count % tc.MaxFramesPerDay(c.format));
}

// Drop frame skips labels, not frames: format 4 leaves out 2 labels and format 7 leaves out 4 at
// each minute not divisible by ten. Ten minutes are therefore 10 * 1800 - 9 * 2 = 17,982 frames,
// or 36,000 - 9 * 4 = 35,964 at the high rate. A day has 144 such blocks, and its last count is
// one less than the total.
const CountCase kCountCases[] = {
    {"DF30OneMinute", 4, 1800, "00:01:00;02"},
    {"DF30TenMinutes", 4, 17982, "00:10:00;00"},
    {"DF30LastOfDay", 4, 2589407, "23:59:59;29"},
    {"DF60OneMinute", 7, 3600, "00:01:00;04"},
    {"DF60TenMinutes", 7, 35964, "00:10:00;00"},
    {"DF60LastOfDay", 7, 5178815, "23:59:59;59"},
    {"NDF30LastOfDay", 3, 30 * 86400 - 1, "23:59:59:29"},
    {"NDF25Second", 2, 25, "00:00:01:00"},
    {"NDF24Hour", 1, 24 * 3600, "01:00:00:00"},
    {"NDF50", 5, 50 * 61 + 49, "00:01:01:49"},
    {"NDF60", 6, 60 * 3600 + 59, "01:00:00:59"},
    {"WrapsAtDay", 3, 30 * 86400 + 5, "00:00:00:05"},
};
INSTANTIATE_TEST_SUITE_P(RP188, FromCount, testing::ValuesIn(kCountCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RP188, FramesPerDay)
{
    // The answer depends on the format passed in, so an object without a time will do. Format 0
    // counts as 30 frames per second.
    CRP188 tc;
    EXPECT_EQ(tc.MaxFramesPerDay(4), 2589408u);
    EXPECT_EQ(tc.MaxFramesPerDay(7), 5178816u);
    EXPECT_EQ(tc.MaxFramesPerDay(2), 25u * 86400);
    EXPECT_EQ(tc.MaxFramesPerDay(0), 30u * 86400);
}

struct NumbersCase
{
    const char* name;
    TimecodeFormat format;
    // Listed hours first for reading, the reverse of the constructor's order.
    unsigned h, m, s, f;
    const char* text;
};

void PrintTo(const NumbersCase& c, std::ostream* os)
{
    *os << c.name;
}

class FromNumbers : public testing::TestWithParam<NumbersCase>
{
};

TEST_P(FromNumbers, Normalises)
{
    const NumbersCase& c = GetParam();
    // The constructor takes frames first and hours last; swapped arguments would still compile, as
    // they are all unsigned.
    CRP188 tc(c.f, c.s, c.m, c.h, c.format);
    EXPECT_EQ(textOf(tc), c.text);
}

// Labels that do not exist move up to the next one that does: at format 7, 00:01:00;03 becomes
// ;04. Values that are too large carry into the next field, so 30 frames at second 59 make a new
// minute, and hours wrap at 24.
const NumbersCase kNumbersCases[] = {
    {"DroppedLabelMovesUp", 4, 0, 1, 0, 0, "00:01:00;02"},
    {"TenthMinuteKeepsZero", 4, 0, 10, 0, 0, "00:10:00;00"},
    {"DF60DroppedLabel", 7, 0, 1, 0, 3, "00:01:00;04"},
    {"FramesCarry", 3, 0, 0, 59, 30, "00:01:00:00"},
    {"HoursWrap", 3, 25, 0, 0, 0, "01:00:00:00"},
    {"EverythingCarries", 2, 23, 59, 59, 25, "00:00:00:00"},
};
INSTANTIATE_TEST_SUITE_P(RP188, FromNumbers, testing::ValuesIn(kNumbersCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RP188, AddAndSubtractWrapAtMidnight)
{
    CRP188 tc(29, 59, 59, 23, 3);
    // Both calls return the new frame count, already wrapped into the day.
    EXPECT_EQ(tc.AddFrames(1), 0u);
    EXPECT_EQ(textOf(tc), "00:00:00:00");
    EXPECT_EQ(tc.SubtractFrames(1), 30u * 86400 - 1);
    EXPECT_EQ(textOf(tc), "23:59:59:29");

    CRP188 df(29, 59, 0, 0, 4); // 00:00:59;29 -> next label skips ;00 and ;01
    df.AddFrames(1);
    EXPECT_EQ(textOf(df), "00:01:00;02");
    // The start is count 1800. The whole day cancels out, and one frame less is 1799, which is 59
    // * 30 + 29.
    EXPECT_EQ(df.SubtractFrames(2589408u + 1), 1799u); // a whole day plus one
    EXPECT_EQ(textOf(df), "00:00:59;29");
}

TEST(RP188, EqualityNeedsValidOther)
{
    // `unset` never receives a time, so a valid object must not compare equal to it.
    CRP188 a(10, 3), b(10, 3), unset;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == unset);
    EXPECT_FALSE(a == CRP188(11, 3));
}

TEST(RP188, MalformedTextIsRefused)
{
    // The cases are empty, too short, one digit short, the right shape without digits, and
    // trailing characters. None may be read in part.
    for (std::string bad : {"", "01:02:03", "01:02:03:0", "ab:cd:ef:gh", "1:02:03:04xx"}) {
        CRP188 tc(bad, 3);
        unsigned n;
        // The refusal shows only here: the constructor returns normally and the getter answers
        // false, so `n` must not be read.
        EXPECT_FALSE(tc.GetRP188Frms(n)) << bad;
    }
    std::string good = "01:02:03;04";
    CRP188 tc(good, 4);
    EXPECT_EQ(textOf(tc), "01:02:03;04");
}

TEST(RP188, FormatFromFrameRate)
{
    struct Row
    {
        GRV2FrameRate rate;
        bool drop, high;
        TimecodeFormat expected;
    };
    // The high flag doubles the rate, so 25 becomes format 5 and 2997 with drop becomes format 7.
    // The 1500 row shows the fallback: a rate without its own format gives 4, even with drop
    // false.
    const Row rows[] = {
        {GRV2_FRAMERATE_6000, false, false, 6},
        {GRV2_FRAMERATE_5994, true, false, 7},
        {GRV2_FRAMERATE_3000, false, false, 3},
        {GRV2_FRAMERATE_2997, true, false, 4},
        {GRV2_FRAMERATE_2997, true, true, 7},
        {GRV2_FRAMERATE_3000, false, true, 6},
        {GRV2_FRAMERATE_2500, false, false, 2},
        {GRV2_FRAMERATE_2500, false, true, 5},
        {GRV2_FRAMERATE_2398, false, false, 1},
        {GRV2_FRAMERATE_5000, false, false, 5},
        {GRV2_FRAMERATE_1500, false, false, 4},
    };
    for (const Row& r : rows) {
        CRP188 tc;
        tc.SetRP188(0, 0, 1, 0, r.rate, r.drop, r.high); // 00:01:00 shows the drop rule
        CRP188 expected(0, 0, 1, 0, r.expected);
        EXPECT_EQ(textOf(tc), textOf(expected)) << r.rate;
        // The text alone cannot tell the formats without drop apart, since each shows 00:01:00:00.
        // The words also carry the nominal rate, so 24 and 25 differ here.
        RP188_STRUCT a, b;
        tc.GetRP188Reg(a);
        expected.GetRP188Reg(b);
        EXPECT_EQ(a.Low, b.Low) << r.rate;
        EXPECT_EQ(a.High, b.High) << r.rate;
    }
}

// ---- Whole-day walk: every count against an independent label counter ------------------------------

class WholeDay : public testing::TestWithParam<TimecodeFormat>
{
};

// The expected label is stepped by hand and never computed from the count, so a mistake in the
// conversion arithmetic cannot hide in the expectation.
TEST_P(WholeDay, CountTextCountRoundTrip)
{
    const TimecodeFormat format = GetParam();
    CRP188 conv;
    const unsigned fps = conv.FramesPerSecond(format);
    // Number of labels skipped at a minute start; zero also selects the colon as the last
    // separator below.
    const unsigned drop = format == 4 ? 2 : format == 7 ? 4 : 0;
    unsigned h = 0, m = 0, s = 0, f = 0;
    const unsigned perDay = conv.MaxFramesPerDay(format);
    char expected[16];
    for (unsigned count = 0; count < perDay; ++count) {
        CRP188 tc(count, format);
        std::snprintf(
            expected, sizeof expected, drop ? "%02u:%02u:%02u;%02u" : "%02u:%02u:%02u:%02u", h, m, s, f);
        std::string text = textOf(tc);
        // ASSERT ends the walk at the first mismatch; with EXPECT one wrong rule could print
        // millions of failures.
        ASSERT_EQ(text, expected) << "count " << count;
        CRP188 back(text, format);
        unsigned again = 0;
        back.GetFrameCount(again);
        ASSERT_EQ(again, count) << text;

        // Next label: plain increment, skipping the dropped frame numbers.
        if (++f == fps) {
            f = 0;
            if (++s == 60) {
                s = 0;
                if (++m == 60) {
                    m = 0;
                    ++h;
                }
                // This runs after the hour carry, so a new hour has m == 0 and keeps frame 0. From
                // 00:00:59;29 the next label is 00:01:00;02, from 00:09:59;29 it is 00:10:00;00.
                if (m % 10 != 0)
                    f = drop;
            }
        }
    }
    // The hour reaches 24 as the day's last label is used up; a day that is too short would leave
    // it at 23.
    EXPECT_EQ(h, 24u);
}

std::string formatName(const testing::TestParamInfo<TimecodeFormat>& info)
{
    // Indexed by the format number, so the order must follow formats 0 to 7, and a new format
    // needs a name here before it joins the suite below.
    static const char* const kNames[]
        = {"Format0At30", "At24", "At25", "At30", "At30Drop", "At50", "At60", "At60Drop"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(RP188, WholeDay, testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u), formatName);

// ---- Packed words against libltc --------------------------------------------------------------------

uint64_t ltcBits(const LTCFrame& f)
{
    // The word is built field by field because the layout of bit-fields in memory depends on the
    // compiler. Each field is widened before its shift, as a value of 8 moved up by 28 would
    // overflow an int.
    uint64_t lo = uint64_t(f.frame_units) | uint64_t(f.user1) << 4 | uint64_t(f.frame_tens) << 8
        | uint64_t(f.dfbit) << 10 | uint64_t(f.col_frame) << 11 | uint64_t(f.user2) << 12
        | uint64_t(f.secs_units) << 16 | uint64_t(f.user3) << 20 | uint64_t(f.secs_tens) << 24
        | uint64_t(f.biphase_mark_phase_correction) << 27 | uint64_t(f.user4) << 28;
    // The second word starts at bit 32 of the whole, so its bit 27 is bit 59 of the 64.
    uint64_t hi = uint64_t(f.mins_units) | uint64_t(f.user5) << 4 | uint64_t(f.mins_tens) << 8
        | uint64_t(f.binary_group_flag_bit0) << 11 | uint64_t(f.user6) << 12 | uint64_t(f.hours_units) << 16
        | uint64_t(f.user7) << 20 | uint64_t(f.hours_tens) << 24 | uint64_t(f.binary_group_flag_bit1) << 26
        | uint64_t(f.binary_group_flag_bit2) << 27 | uint64_t(f.user8) << 28;
    return hi << 32 | lo;
}

struct LtcCase
{
    const char* name;
    TimecodeFormat format;
    LTC_TV_STANDARD standard;
};

void PrintTo(const LtcCase& c, std::ostream* os)
{
    *os << c.name;
}

class AgainstLibltc : public testing::TestWithParam<LtcCase>
{
};

TEST_P(AgainstLibltc, SixtyFourBitsMatch)
{
    const LtcCase& c = GetParam();
    CRP188 conv;
    const unsigned perDay = conv.MaxFramesPerDay(c.format);
    const bool high = conv.FormatIs60_50fps(c.format);
    const unsigned nominal = conv.FramesPerSecond(c.format);
    // A prime stride visits every hour, minute, second and frame digit.
    for (unsigned count = 0; count < perDay; count += 997) {
        CRP188 tc(count, c.format);
        RP188_STRUCT words;
        ASSERT_TRUE(tc.GetRP188Reg(words));
        // The reference gets its digits from the object itself, so this test judges only the
        // packing; WholeDay checks that the digits are right.
        unsigned h, m, s, f;
        tc.GetRP188Hrs(h);
        tc.GetRP188Mins(m);
        tc.GetRP188Secs(s);
        tc.GetRP188Frms(f);

        LTCFrame ref;
        ltc_frame_reset(&ref);
        SMPTETimecode st {};
        std::strcpy(st.timezone, "+0000");
        st.hours = static_cast<unsigned char>(h);
        st.mins = static_cast<unsigned char>(m);
        st.secs = static_cast<unsigned char>(s);
        // The frame field has two bits for the tens and cannot hold 59. High rates store half the
        // number, and the lost lowest bit goes into the field id: 59 becomes 29 with id 1.
        st.frame = static_cast<unsigned char>(high ? f / 2 : f);
        ltc_time_to_frame(&ref, &st, c.standard, LTC_NO_PARITY);
        // The flags are set after the conversion, so that whatever it wrote there does not enter
        // the comparison.
        ref.dfbit = conv.FormatIsDropFrame(c.format) ? 1 : 0;
        // Both possible places of the field id are cleared first; at most one is set again below,
        // depending on the format.
        ref.biphase_mark_phase_correction = 0;
        ref.binary_group_flag_bit2 = 0;
        // The nominal rate travels in binary groups 4 and 3; the field id of high rates in bit 27 (59 for
        // 50).
        ref.user4 = (nominal / 10) & 0xf;
        ref.user3 = nominal % 10;
        if (high && c.format == 5)
            ref.binary_group_flag_bit2 = f & 1;
        else if (high)
            ref.biphase_mark_phase_correction = f & 1;

        const uint64_t ours = uint64_t(words.High) << 32 | words.Low;
        ASSERT_EQ(ours, ltcBits(ref)) << tc.GetRP188CString();
        // The source byte lives in this word, and no source was set.
        EXPECT_EQ(words.DBB, 0u);

        // Unpacking needs the format too, since it decides where the field id is and whether the
        // frame number is doubled again.
        CRP188 unpacked(words, c.format);
        ASSERT_TRUE(unpacked == tc) << unpacked.GetRP188CString() << " vs " << tc.GetRP188CString();
    }
}

// High rates use the standard of half their rate, because the reference is given the halved frame
// number.
const LtcCase kLtcCases[] = {
    {"Fps25", 2, LTC_TV_625_50},
    {"Fps30", 3, LTC_TV_525_60},
    {"Fps30Drop", 4, LTC_TV_525_60},
    {"Fps24", 1, LTC_TV_FILM_24},
    {"Fps50", 5, LTC_TV_625_50},
    {"Fps60", 6, LTC_TV_525_60},
    {"Fps60Drop", 7, LTC_TV_525_60},
};
INSTANTIATE_TEST_SUITE_P(RP188, AgainstLibltc, testing::ValuesIn(kLtcCases),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Words, flags and user bits ---------------------------------------------------------------------

TEST(RP188, HighRateFrameUsesFieldId)
{
    // 59 / 2 is 29 with remainder 1: tens 2, units 9 and field id 1. Unpacking reverses it as 29 *
    // 2 + 1.
    CRP188 tc(59, 0, 0, 0, 6);
    RP188_STRUCT w;
    tc.GetRP188Reg(w);
    EXPECT_EQ((w.Low >> 8) & 0x3, 2u);
    EXPECT_EQ(w.Low & 0xf, 9u);
    EXPECT_EQ((w.Low >> 27) & 1, 1u);
    EXPECT_EQ(tc.GetFieldID(), 1u);
    CRP188 back(w, 6);
    EXPECT_EQ(textOf(back), "00:00:00:59");

    CRP188 pal(49, 0, 0, 0, 5); // 50 fps: the field id sits in High bit 27
    pal.GetRP188Reg(w);
    EXPECT_EQ((w.High >> 27) & 1, 1u);
    EXPECT_EQ((w.Low >> 27) & 1, 0u);
    // 24 * 2 + 1 restores 49, so the id was read from the High word.
    EXPECT_EQ(textOf(CRP188(w, 5)), "00:00:00:49");
}

TEST(RP188, BcdNibbleAboveNineReadsZero)
{
    // The fields are DBB, Low, High. Frame units and minute units hold 0xA, which is no decimal
    // digit, and each reads as 0 alone; the 5 in the seconds between them survives.
    RP188_STRUCT w {0, 0x0000000Au | (0x5u << 16), 0x0000000Au};
    CRP188 tc(w, 3);
    EXPECT_EQ(textOf(tc), "00:00:05:00");
}

TEST(RP188, UnpacksFlagsAndStatus)
{
    // The top byte of the first word is the source. The second word sets drop frame, colour frame
    // and bit 5, with 2 in group 4 and 4 in group 3.
    RP188_STRUCT w {1u << 17 | 0xAB000000u, (1u << 10) | (1u << 11) | (1u << 5) | (0x2u << 28) | (0x4u << 20),
        (1u << 26)};
    CRP188 tc(w, 4);
    EXPECT_EQ(textOf(tc), "00:00:00;00");
    EXPECT_EQ(tc.GetSource(), 0xAB);
    RP188_STRUCT back;
    tc.GetRP188Reg(back);
    // Packing again must return the flags and user groups just as they came in, not only the time
    // digits.
    EXPECT_EQ(back.Low, w.Low);
    tc.RP188ToUserBits();
    // The rate is 2 * 10 + 4 from the groups received, although the nominal rate of format 4 is
    // 30.
    EXPECT_EQ(tc.VaricamFrameRate(), 24u);
}

TEST(RP188, UserBitsCarryNominalRate)
{
    CRP188 tc(0, 0, 0, 0, 3);
    tc.RP188ToUserBits();
    EXPECT_EQ(tc.BinaryGroup(4), 3u);
    EXPECT_EQ(tc.BinaryGroup(3), 0u);
    // Groups are numbered 1 to 8; a number outside that range answers 0.
    EXPECT_EQ(tc.BinaryGroup(9), 0u);
    EXPECT_EQ(tc.VaricamFrameRate(), 30u);
    // The third pair shows group 4 followed by group 3, hence 30.
    EXPECT_STREQ(tc.GetRP188UserBitsCString(), "00 00 30 00");

    CRP188 pal(0, 0, 0, 0, 2);
    // A source must not leak into the user bits, and RP188ToUserBits must not clear it.
    pal.SetSource(0x7f);
    pal.RP188ToUserBits();
    EXPECT_STREQ(pal.GetRP188UserBitsCString(), "00 00 25 00");
    EXPECT_EQ(pal.GetSource(), 0x7f);
    // Words 6 and 8 hold the digits of groups 3 and 4 for the rate 25; word 17 answers 0.
    EXPECT_EQ(pal.UDW(6), 5u);
    EXPECT_EQ(pal.UDW(8), 2u);
    EXPECT_EQ(pal.UDW(17), 0u);
}

TEST(RP188, FlagSetters)
{
    CRP188 tc(0, 3);
    tc.SetColorFrame(true);
    // The second call must add its bit and keep the one set by the first, as bits 4 and 5 are
    // checked together.
    tc.SetVaricamFrameActive(true, 0);
    tc.SetVaricamFrameActive(true, 1);
    tc.SetBFGBits(true, true, true);
    RP188_STRUCT w;
    tc.GetRP188Reg(w);
    // The mask is needed because this word also holds the nominal rate in its user groups.
    EXPECT_EQ(w.Low & ((1u << 11) | (1u << 5) | (1u << 4)), (1u << 11) | (1u << 5) | (1u << 4));
    EXPECT_EQ(w.High & ((1u << 11) | (1u << 26) | (1u << 27)), (1u << 11) | (1u << 26) | (1u << 27));

    // Flag positions depend on the format: here the two true flags land in Low bit 27 and High bit
    // 11, while High bit 27 stays clear.
    CRP188 pal(0, 2);
    pal.SetBFGBits(true, false, true);
    pal.GetRP188Reg(w);
    EXPECT_EQ((w.Low >> 27) & 1, 1u);
    EXPECT_EQ((w.High >> 11) & 1, 1u);
    EXPECT_EQ((w.High >> 27) & 1, 0u);
}

TEST(RP188, CopyKeepsTime)
{
    // Count 1234 reads 00:00:41;04, so comparing the text covers the drop-frame separator along
    // with the digits.
    CRP188 a(1234, 4);
    CRP188 b(a);
    CRP188 c;
    c = a;
    EXPECT_TRUE(b == a);
    EXPECT_EQ(textOf(c), textOf(a));
}

} // namespace
