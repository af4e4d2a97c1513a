/*
 * Checks DaxTimecode against fixed tables and a few hand-built values: conversion between frame
 * numbers, fields and text, the flag bits, the packed forms of type 1 and type 2, the halving of
 * high rates by makeWireValid(), and the time of day. The rows of each table go one by one into a
 * parameterised test. For type 2 the expected bits come from libltc, given the same time and user
 * bits; the other expectations are written out in the tables and tests. The tests share no
 * changing state, so their order does not matter.
 */
#include "daxtimecode.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <ltc.h>

#include <cstring>

namespace {

struct FrameCase
{
    // Becomes part of the test's name, so it must be unique within its table and hold only
    // letters, digits and underscores.
    const char* name;
    int frameNumber;
    int fps;
    // Asks for drop-frame counting. It takes effect at 30 and 60 fps only; the rows that set it at
    // 24 and 25 expect plain counting.
    bool drop;
    const char* text;
};

// GoogleTest finds this overload by argument type and prints the name for a failed case, instead
// of dumping the bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxTimecodeFrames : public testing::TestWithParam<FrameCase>
{
};

// Turns a frame number into text and back. For example, 1800 at 30 fps drop frame gives
// 00:01:00;02, because labels 00 and 01 of that minute are skipped, and then returns 1800.
TEST_P(DaxTimecodeFrames, BothDirections)
{
    const FrameCase& c = GetParam();
    const DaxTimecode tc(c.frameNumber, c.fps, c.drop);
    EXPECT_TRUE(tc.isValid());
    EXPECT_EQ(tc.toString().toStdString(), c.text);
    EXPECT_EQ(tc.fps(), c.fps);
    // Within 24 hours the two directions are exact inverses.
    const bool drop = c.drop && (c.fps == 30 || c.fps == 60);
    // Drop frame skips fps / 15 labels (2 at 30, 4 at 60) in nine of every ten minutes. At 30 that
    // leaves 18000 - 18 = 17982 frames in ten minutes, and 144 * 17982 = 2589408 in a day.
    const int perDay = drop ? 6 * 24 * (c.fps * 600 - 9 * (c.fps / 15)) : c.fps * 86400;
    // Numbers past midnight lose whole days: 2589408 at 30 drop frame reads 00:00:00;00 and comes
    // back as 0.
    EXPECT_EQ(tc.toFrameNumber(), c.frameNumber % perDay);
}

// clang-format off
const FrameCase frameCases[] = {
    {"Df30_1799",        1799,     30, true,  "00:00:59;29"},
    {"Df30_1800",        1800,     30, true,  "00:01:00;02"},
    {"Df30_Minute10",    17982,    30, true,  "00:10:00;00"},
    {"Df30_Hour1",       107892,   30, true,  "01:00:00;00"},
    {"Df30_LastOfDay",   2589407,  30, true,  "23:59:59;29"},
    {"Df30_Wraps",       2589408,  30, true,  "00:00:00;00"},
    {"Df60_1800",        3599,     60, true,  "00:00:59;59"},
    {"Df60_Minute1",     3600,     60, true,  "00:01:00;04"},
    {"Df60_Minute10",    35964,    60, true,  "00:10:00;00"},
    {"Df60_Hour1",       215784,   60, true,  "01:00:00;00"},
    {"Df60_LastOfDay",   5178815,  60, true,  "23:59:59;59"},
    {"Ndf60_Frame61",    61,       60, false, "00:00:01:01"},
    {"Ndf30_1800",       1800,     30, false, "00:01:00:00"},
    {"DropIgnoredAt25",  1800,     25, true,  "00:01:12:00"},
    {"DropIgnoredAt24",  86400,    24, true,  "01:00:00:00"},
    {"Ndf25_Wraps",      2160000,  25, false, "00:00:00:00"},
    {"Ndf24_LastOfDay",  2073599,  24, false, "23:59:59:23"},
    {"Ndf50",            180049,   50, false, "01:00:00:49"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Vectors, DaxTimecodeFrames, testing::ValuesIn(frameCases),
    [](const auto& info) { return std::string(info.param.name); });

// A rate of zero or below, or a negative frame number, gives an invalid timecode with all fields,
// the rate and the flags at zero. Its text is dashes rather than 00:00:00:00, so it cannot be
// mistaken for midnight.
TEST(DaxTimecode, RefusedFrameNumbers)
{
    for (const DaxTimecode& tc :
        {DaxTimecode(0, 0, false), DaxTimecode(-1, 30, false), DaxTimecode(5, -30, true)}) {
        EXPECT_FALSE(tc.isValid());
        EXPECT_EQ(tc.hour() + tc.min() + tc.sec() + tc.frame() + tc.fps() + tc.flags(), 0);
        EXPECT_EQ(tc.toString(), "--:--:--:--");
    }
}

TEST(DaxTimecode, FieldsFlagsAndSharing)
{
    // The arguments are hour, minute, second, frame, fps and flags. Rate 0 is accepted here,
    // unlike in the constructor that takes a frame number.
    DaxTimecode a(1, 0, 0, 0, 0, 1);
    EXPECT_TRUE(a.isValid());
    EXPECT_EQ(a.toString(), "01:00:00:00");
    DaxTimecode b = a;
    b.setFrame(12);
    EXPECT_EQ(a.frame(), 0); // copy on write
    EXPECT_EQ(b.frame(), 12);
    // 300 - 256 leaves 44.
    b.setFrame(300); // kept in 8 bits
    EXPECT_EQ(b.frame(), qint8(300));

    DaxTimecode df(0, 0, 0, 0, 0, DaxTimecode::DropFrame);
    EXPECT_TRUE(df.isDropFrame()); // fps 0 counts as a multiple of 30
    // isDropFrame() combines the flag with the rate. 25 is not a multiple of 30, so the answer is
    // false while the flag itself stays set, and going to 60 makes it true again.
    df.setFPS(25);
    EXPECT_FALSE(df.isDropFrame());
    EXPECT_EQ(df.toString(), "00:00:00;00"); // the separator follows the raw flag
    df.setFPS(60);
    EXPECT_TRUE(df.isDropFrame());
    df.setValid(false);
    EXPECT_EQ(df.toString(), "--:--:--:--");
    // Asked about several bits, flag() is true if at least one is set: Valid is gone here,
    // DropFrame is not. With DropFrame cleared too, the same question gives false.
    EXPECT_TRUE(df.flag(DaxTimecode::DropFrame | DaxTimecode::Valid));
    df.setFlag(DaxTimecode::DropFrame, false);
    EXPECT_FALSE(df.flag(DaxTimecode::DropFrame | DaxTimecode::Valid));

    DaxTimecode u(1, 2, 3, 4, 30, 0);
    DaxTimecode v(1, 2, 3, 4, 30, 0);
    EXPECT_EQ(u, v);
    // User bits count for equality but not for timecodeMatches(), which ignores the rate as well.
    v.setUserBits(0x1234);
    EXPECT_NE(u, v);
    EXPECT_TRUE(u.timecodeMatches(v));
    v.setFPS(25);
    EXPECT_TRUE(u.timecodeMatches(v));

    const QVariant var = QVariant::fromValue(u);
    EXPECT_EQ(var.value<DaxTimecode>(), u);
    // An empty QVariant yields a default-constructed value, so this also fixes that a default
    // DaxTimecode is invalid.
    EXPECT_FALSE(QVariant().value<DaxTimecode>().isValid());
}

struct TextCase
{
    const char* name;
    const char* text;
    bool valid;
    int hour, min, sec, frame;
    bool drop, field;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxTimecodeText : public testing::TestWithParam<TextCase>
{
};

// The separator before the frames chooses the flags: ';' sets DropFrame, '.' sets Field and ','
// sets both. A ';' before the seconds is enough for DropFrame. Text after the eleventh character
// is ignored, while a field out of range, such as hour 24 or second 60, refuses the whole text.
TEST_P(DaxTimecodeText, Parses)
{
    const TextCase& c = GetParam();
    const DaxTimecode tc {QString::fromLatin1(c.text)};
    ASSERT_EQ(tc.isValid(), c.valid);
    // Text carries no rate, so fps stays 0 until setFPS(). That is why frame 59 is accepted here
    // and 60 is not, whatever rate follows.
    EXPECT_EQ(tc.fps(), 0);
    if (!c.valid) {
        // Nothing of a refused text is kept, not even fields that were fine, such as the hour in
        // 01:0a:03:04.
        EXPECT_EQ(tc.flags(), 0);
        EXPECT_EQ(tc.hour() + tc.min() + tc.sec() + tc.frame(), 0);
        return;
    }
    EXPECT_EQ(tc.hour(), c.hour);
    EXPECT_EQ(tc.min(), c.min);
    EXPECT_EQ(tc.sec(), c.sec);
    EXPECT_EQ(tc.frame(), c.frame);
    EXPECT_EQ(tc.flag(DaxTimecode::DropFrame), c.drop);
    EXPECT_EQ(tc.flag(DaxTimecode::Field), c.field);
}

// clang-format off
const TextCase textCases[] = {
    {"Plain",            "01:02:03:04",    true,  1, 2, 3, 4,     false, false},
    {"DropBeforeFrames", "01:02:03;04",    true,  1, 2, 3, 4,     true,  false},
    {"DropMidOnly",      "01:02;03:04",    true,  1, 2, 3, 4,     true,  false},
    {"FieldDot",         "01:02:03.04",    true,  1, 2, 3, 4,     false, true},
    {"FieldComma",       "01:02:03,04",    true,  1, 2, 3, 4,     true,  true},
    {"TrailingIgnored",  "23:59:59:29xyz", true,  23, 59, 59, 29, false, false},
    {"Max",              "23:59:59:59",    true,  23, 59, 59, 59, false, false},
    {"Dashes",           "--:--:--:--",    false, 0, 0, 0, 0,     false, false},
    {"TooShort",         "01:02:03:4",     false, 0, 0, 0, 0,     false, false},
    {"Letter",           "01:0a:03:04",    false, 0, 0, 0, 0,     false, false},
    {"Empty",            "",               false, 0, 0, 0, 0,     false, false},
    {"Hour24",           "24:00:00:00",    false, 0, 0, 0, 0,     false, false},
    {"Minute60",         "00:60:00:00",    false, 0, 0, 0, 0,     false, false},
    {"Second60",         "00:00:60:00",    false, 0, 0, 0, 0,     false, false},
    {"Frame60",          "00:00:00:60",    false, 0, 0, 0, 0,     false, false},
    {"All99",            "99:99:99:99",    false, 0, 0, 0, 0,     false, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Texts, DaxTimecodeText, testing::ValuesIn(textCases),
    [](const auto& info) { return std::string(info.param.name); });

// The place of the Field flag in a type 1 word depends on the rate: bit 15 at 30 fps, bit 31 at
// 25. Parsed text has no rate, so setFPS() comes before packing.
TEST(DaxTimecode, ParsedColonPacksNoFieldBitDotDoes)
{
    DaxTimecode colon {QStringLiteral("01:02:03:04")};
    colon.setFPS(30);
    EXPECT_EQ(colon.toPackedType1().word1 & (1u << 15), 0u);
    DaxTimecode dot {QStringLiteral("01:02:03.04")};
    dot.setFPS(30);
    EXPECT_NE(dot.toPackedType1().word1 & (1u << 15), 0u);
    dot.setFPS(25);
    EXPECT_NE(dot.toPackedType1().word1 & (1u << 31), 0u);
}

TEST(DaxTimecode, PackType1Layout)
{
    DaxTimecode tc(12, 34, 56, 29, 30, DaxTimecode::DropFrame);
    tc.setUserBits(0x87654321);
    const DaxTimecodePacked p = tc.toPackedType1();
    EXPECT_EQ(p.type, DaxTimecodePacked::Type1);
    EXPECT_EQ(p.fps, 30);
    // Each field fills one byte with two decimal digits, hours highest. The tens of the frame
    // number need only bits 4 and 5, which leaves bit 6 for drop frame: 0x12345629 becomes
    // 0x12345669.
    EXPECT_EQ(p.word1, 0x12345629u | (1u << 6));
    EXPECT_EQ(p.word2, 0x87654321u);
    EXPECT_EQ(DaxTimecode(p), tc);

    // A rate of 29 cannot be packed in either form; the result is an invalid DaxTimecodePacked,
    // not a rounded one.
    EXPECT_FALSE(DaxTimecode(1, 0, 0, 0, 29, 0).toPackedType1().isValid());
    EXPECT_FALSE(DaxTimecode(1, 0, 0, 0, 29, 0).toPackedType2().isValid());
    // Fields that would spill into flag bits are not packed.
    EXPECT_FALSE(DaxTimecode(1, 0, 0, 45, 30, 0).toPackedType1().isValid());
    // The frame must be below the rate, so 25 is one too many at 25 fps although its digits would
    // fit.
    EXPECT_FALSE(DaxTimecode(1, 0, 0, 25, 25, 0).toPackedType1().isValid());
    EXPECT_FALSE(DaxTimecode(24, 0, 0, 0, 25, 0).toPackedType1().isValid());
    EXPECT_FALSE(DaxTimecode(0, 60, 0, 0, 25, 0).toPackedType1().isValid());
    EXPECT_FALSE(DaxTimecode(0, 0, -1, 0, 25, 0).toPackedType1().isValid());
}

TEST(DaxTimecode, UnpackType1RateRules)
{
    // 01:02:03:04 with the drop bit and both possible field bits set, which makes 0x81028344. The
    // rate decides which of them are read; none may leak into the digits.
    const quint32 word = 0x01020304u | (1u << 6) | (1u << 15) | (1u << 31);
    const DaxTimecode at24(DaxTimecodePacked(1, word, 0, 24));
    EXPECT_EQ(at24.toString(), "01:02:03:04");
    EXPECT_FALSE(at24.flag(DaxTimecode::DropFrame | DaxTimecode::Field));
    const DaxTimecode at30(DaxTimecodePacked(1, word, 0, 30));
    EXPECT_TRUE(at30.flag(DaxTimecode::DropFrame));
    EXPECT_TRUE(at30.flag(DaxTimecode::Field));
    const DaxTimecode at25(DaxTimecodePacked(1, word, 0, 25));
    EXPECT_FALSE(at25.flag(DaxTimecode::DropFrame));
    EXPECT_TRUE(at25.flag(DaxTimecode::Field));
    // Without a rate the drop bit is still read, but neither field bit is.
    const DaxTimecode at0(DaxTimecodePacked(1, word, 0, 0));
    EXPECT_TRUE(at0.flag(DaxTimecode::DropFrame));
    EXPECT_FALSE(at0.flag(DaxTimecode::Field));
    EXPECT_FALSE(DaxTimecode(DaxTimecodePacked(0, word, 0, 30)).isValid());
    EXPECT_FALSE(DaxTimecode(DaxTimecodePacked(3, word, 0, 30)).isValid());
}

struct WireCase
{
    const char* name;
    int frame, fps;
    bool ok;
    int wireFrame, wireFps;
    bool field;
};

void PrintTo(const WireCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxTimecodeWire : public testing::TestWithParam<WireCase>
{
};

// At 48, 50 and 60 fps makeWireValid() halves the rate and the frame, and the bit lost from the
// frame goes into Field: 59 at 60 becomes 29 at 30 with Field, 58 becomes 29 without. 30 passes
// unchanged. At 20, 59 and 120 it returns false and leaves the timecode as it was.
TEST_P(DaxTimecodeWire, Normalises)
{
    const WireCase& c = GetParam();
    DaxTimecode tc(1, 0, 0, c.frame, c.fps, 0);
    EXPECT_EQ(tc.makeWireValid(), c.ok);
    EXPECT_EQ(tc.frame(), c.wireFrame);
    EXPECT_EQ(tc.fps(), c.wireFps);
    EXPECT_EQ(tc.flag(DaxTimecode::Field), c.field);
}

// clang-format off
const WireCase wireCases[] = {
    {"At60Odd",  59, 60, true,  29, 30, true},
    {"At60Even", 58, 60, true,  29, 30, false},
    {"At50",     49, 50, true,  24, 25, true},
    {"At48",     10, 48, true,  5,  24, false},
    {"At30",     29, 30, true,  29, 30, false},
    {"At59",     59, 59, false, 59, 59, false},
    {"At20",     5,  20, false, 5,  20, false},
    {"At120",    5,  120, false, 5, 120, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rates, DaxTimecodeWire, testing::ValuesIn(wireCases),
    [](const auto& info) { return std::string(info.param.name); });

// The clock decides the value, so only ranges, rate and flag can be checked.
TEST(DaxTimecode, TimeOfDay)
{
    const DaxTimecode tc = DaxTimecode::fromTimeOfDay(25, false);
    EXPECT_TRUE(tc.isValid());
    EXPECT_EQ(tc.fps(), 25);
    EXPECT_GE(tc.frame(), 0);
    EXPECT_LT(tc.frame(), 25);
    EXPECT_LT(tc.hour(), 24);
    EXPECT_TRUE(DaxTimecode::fromTimeOfDay(30, true).flag(DaxTimecode::DropFrame));
}

// libltc is the referee for the type 2 layout: the first 64 bits of its LTC frame.
struct LtcCase
{
    const char* name;
    int hour, min, sec, frame, fps;
    bool drop, field;
    quint32 userBits;
};

void PrintTo(const LtcCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxTimecodeLtc : public testing::TestWithParam<LtcCase>
{
};

TEST_P(DaxTimecodeLtc, Type2MatchesLibltc)
{
    const LtcCase& c = GetParam();
    DaxTimecode tc(c.hour, c.min, c.sec, c.frame, c.fps,
        (c.drop ? DaxTimecode::DropFrame : 0) | (c.field ? DaxTimecode::Field : 0));
    tc.setUserBits(c.userBits);
    const DaxTimecodePacked packed = tc.toPackedType2();
    ASSERT_EQ(packed.type, DaxTimecodePacked::Type2);

    LTCFrame ltc;
    ltc_frame_reset(&ltc);
    ltc.dfbit = c.drop ? 1 : 0;
    SMPTETimecode stime {};
    stime.hours = c.hour;
    stime.mins = c.min;
    stime.secs = c.sec;
    stime.frame = c.frame;
    // LTC_NO_PARITY keeps libltc from computing the polarity correction bit. The packed word holds
    // the field flag there, so a parity value would spoil the comparison.
    ltc_time_to_frame(&ltc, &stime, c.fps == 25 ? LTC_TV_625_50 : LTC_TV_525_60, LTC_NO_PARITY);
    const quint32 u = c.userBits;
    // User bits go in four at a time, lowest first: for 0xFEDCBA98 user1 is 8 and user8 is 0xF.
    ltc.user1 = u & 0xF;
    ltc.user2 = (u >> 4) & 0xF;
    ltc.user3 = (u >> 8) & 0xF;
    ltc.user4 = (u >> 12) & 0xF;
    ltc.user5 = (u >> 16) & 0xF;
    ltc.user6 = (u >> 20) & 0xF;
    ltc.user7 = (u >> 24) & 0xF;
    ltc.user8 = (u >> 28) & 0xF;
    // The field flag rides on the bit that carries the polarity correction at this rate.
    if (c.field) {
        // The bit is number 59 of the frame at 25 fps, so it shows up in word2; at 24 and 30 it is
        // number 27, in word1.
        if (c.fps == 25)
            ltc.binary_group_flag_bit2 = 1;
        else
            ltc.biphase_mark_phase_correction = 1;
    }
    quint64 bits = 0;
    static_assert(sizeof(LTCFrame) >= sizeof(bits));
    // Copies the first 8 of the frame's 10 bytes; the sync word behind them is not part of the
    // packed form. On a little-endian host the low half of the result is word1.
    std::memcpy(&bits, &ltc, sizeof(bits));
    EXPECT_EQ(packed.word1, quint32(bits)) << std::hex << packed.word1 << " vs " << quint32(bits);
    EXPECT_EQ(packed.word2, quint32(bits >> 32)) << std::hex << packed.word2 << " vs " << quint32(bits >> 32);

    // And back: libltc's bits unpack to the same timecode.
    const DaxTimecode back(DaxTimecodePacked(2, quint32(bits), quint32(bits >> 32), c.fps));
    // Equality covers the user bits too, so they must survive the trip as well as the time and
    // flags.
    EXPECT_EQ(back, tc);
}

// clang-format off
const LtcCase ltcCases[] = {
    {"Zero25",        0, 0, 0, 0,    25, false, false, 0},
    {"Full25",        23, 59, 59, 24, 25, false, false, 0xFEDCBA98},
    {"Field25",       12, 34, 56, 7,  25, false, true,  0x01234567},
    {"Df30",          1, 2, 3, 4,     30, true,  false, 0x13579BDF},
    {"Df30Field",     10, 10, 10, 10, 30, true,  true,  0x89ABCDEF},
    {"Ndf30",         19, 48, 37, 29, 30, false, false, 0x0F0F0F0F},
    {"At24",          21, 43, 5, 23,  24, false, false, 0xA5A5A5A5},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Frames, DaxTimecodeLtc, testing::ValuesIn(ltcCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
