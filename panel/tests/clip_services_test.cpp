// What the look library relies on of the clip library, checked statement by statement: the code page
// 437 copy (against Python's cp437 codec), the shared-memory string and the RP 188 value.
#include "lookfixtures.h"

#include "mirex/cp437.h"
#include "mirex/rp188.h"
#include "mirex/shmstring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace looktest;

namespace {

using looktest::PrintTo;

// Two lower-case digits a byte, the form Python's bytes.hex() prints, so 0x82 becomes "82". The
// loop variable is unsigned: a plain char above 0x7f may be negative, and the shift would then
// index before the table.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Runs the copy into a 64-byte buffer, so size must not go above 64. The filler 0x7f shows which
// bytes were written. With size 0 no NUL is expected in the buffer, so the result is built from
// the first byte alone instead of being read up to a terminator.
std::string copy437(const std::string& text, int size)
{
    std::vector<char> out(64, '\x7f');
    strncpyasutf8_map_cp437(out.data(), text.c_str(), size);
    return size > 0 ? std::string(out.data()) : std::string(out.data(), 1);
}

// ---- code page 437 ----

// Texts that code page 437 holds whole: the copy must equal Python's encoding of them.
TEST(ClipServices, Cp437CopyEqualsPythonsCodecForWholeTexts)
{
    // Some literals are split because \x takes every hex digit that follows: \xb0 directly before
    // C would be read as one escape.
    const std::vector<std::string> texts = {"Plain ASCII 0-9 ~",
        "Caf\xc3\xa9 \xc3\x91"
        "and\xc3\xba",
        "\xc2\xbd \xc2\xb0"
        "C \xc2\xb1"
        "5 \xc3\x9f",
        "\xce\xb1\xc3\x9f\xce\x93\xcf\x80\xce\xa3",
        "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\xe2\x96\x88\xe2\x96\x91",
        "\xe2\x82\xa7\xe2\x88\x9e\xe2\x89\xa1"};
    std::string args;
    for (const std::string& t : texts)
        args += " " + hex(t);
    // The script has a real line break after the import, as a for statement cannot follow a
    // semicolon in Python. It prints one line for each argument in the order given, which lets the
    // loop below pair lines with texts.
    FILE* p = popen(("python3 -c \"import sys\n"
                     "for a in sys.argv[1:]: print(bytes.fromhex(a).decode('utf-8').encode('cp437').hex())\""
                        + args)
                        .c_str(),
        "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    for (const std::string& t : texts) {
        ASSERT_NE(fgets(line, sizeof line, p), nullptr) << "python3 is needed";
        std::string expected(line);
        expected.erase(expected.find_last_not_of("\r\n") + 1);
        EXPECT_EQ(hex(copy437(t, 64)), expected) << t;
    }
    // A character outside code page 437 makes encode raise, and the exit status is then not 0.
    EXPECT_EQ(pclose(p), 0);
}

struct CopyRow
{
    const char* name;
    const char* text;
    // Room in the target with the NUL counted. A mapped sequence needs room for its UTF-8 length
    // even though it becomes one byte: after "a", size 3 leaves 2 bytes, one of them for the NUL,
    // so the two-byte sequence does not go in; size 4 gives 61 82.
    int size;
    const char* expected;
};

class Cp437Copy : public testing::TestWithParam<CopyRow>
{
};

TEST_P(Cp437Copy, Bytes)
{
    const CopyRow& r = GetParam();
    EXPECT_EQ(hex(copy437(r.text, r.size)), hex(r.expected));
}

// clang-format off
const CopyRow kCopyRows[] = {
    {"SizeZeroWritesNothing",        "abc", 0, "\x7f"},
    {"SizeOneWritesTheNul",          "abc", 1, ""},
    {"AtMostSizeLessOne",            "abcdef", 4, "abc"},
    {"RoomCountsTheSequence",        "a\xc3\xa9", 3, "a"},
    {"RoomEnoughForTheSequence",     "a\xc3\xa9", 4, "a\x82"},
    {"ThreeByteNeedsThreeOfRoom",    "ab\xe2\x94\x80", 4, "ab"},
    {"UnmappedCopiedByteForByte",    "\xe2\x82\xac!", 8, "\xe2\x82\xac!"},
    {"NoBreakSpaceKeptAsUTF8",       "\xc2\xa0", 8, "\xc2\xa0"},
    {"FourByteCopiedWhenItFits",     "\xf0\x9f\x98\x80", 5, "\xf0\x9f\x98\x80"},
    {"FourByteStopsWhenItDoesNot",   "\xf0\x9f\x98\x80", 4, ""},
    {"CutSequenceAtTheEndIsNotRead", "ab\xe2\x94", 8, "ab"},
    {"PanelTwentyCharacters",        "abcdefghijklmnopqrst", 21, "abcdefghijklmnopqrst"},
    {"PanelCutsTheTwentyFirst",      "abcdefghijklmnopqrstu", 21, "abcdefghijklmnopqrst"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(ClipServices, Cp437Copy, testing::ValuesIn(kCopyRows),
    [](const auto& info) { return std::string(info.param.name); });

// ---- shared-memory string ----

TEST(ClipServices, ShmStringAsThePanelReadsIt)
{
    ShmPrefix shm;
    const std::string name = shm.name("/mox_currentTimecode");
    ShmString reader(name.substr(1).c_str()); // without the slash: the same object
    EXPECT_TRUE(shmObjectsStartingWith(shm.prefix()).empty()); // the constructor opens nothing
    char text[16] = "xxxxxxxxxxxxxxx";
    EXPECT_EQ(reader.get(text, sizeof text), -1);
    EXPECT_EQ(text[0], '\0');

    ShmString recorder(name.c_str());
    ASSERT_TRUE(recorder.create(64));
    ASSERT_TRUE(recorder.set("01:02:03:04 running on"));
    EXPECT_EQ(reader.get(text, sizeof text), 16); // attaches on this call; 15 characters and the NUL
    EXPECT_STREQ(text, "01:02:03:04 run");
    // A shorter text must leave nothing of the longer one. The two results count differently: a
    // cut text gives the full buffer size, 16 with the NUL, while a text that fits gives its
    // length, 11 without it.
    ASSERT_TRUE(recorder.set("01:02:03:05"));
    EXPECT_EQ(reader.get(text, sizeof text), 11); // the text's length (the library's own rule)
    EXPECT_STREQ(text, "01:02:03:05");
    // With size 0 there is no room even for the NUL, so the buffer stays untouched.
    text[0] = 'x';
    EXPECT_EQ(reader.get(text, 0), 0);
    EXPECT_EQ(text[0], 'x');

    ShmString unnamed(nullptr);
    EXPECT_EQ(unnamed.get(text, sizeof text), -1);
    recorder.close(); // the recorder ends: the reader finds nothing again
    EXPECT_EQ(reader.get(text, sizeof text), -1);
    EXPECT_EQ(text[0], '\0');
}

// ---- RP 188 value ----

struct PartsRow
{
    const char* name;
    // Smallest unit first, the reverse of the text: 5, 4, 3, 2 reads 02:03:04:05.
    unsigned f, s, m, h;
    // Sets the frames per second and the drop-frame rule. With format 2, 30 frames carry into 1
    // second and 5 frames; with 4, minute 1 starts at frame 02 but minute 10 at 00, with a
    // semicolon before the frames.
    TimecodeFormat format;
    const char* expected;
};

class Rp188Parts : public testing::TestWithParam<PartsRow>
{
};

TEST_P(Rp188Parts, TextAfterCarriesAndDropFrames)
{
    const PartsRow& r = GetParam();
    CRP188 value;
    std::string text;
    EXPECT_FALSE(value.GetRP188Str(text));
    value.SetRP188(r.f, r.s, r.m, r.h, r.format);
    EXPECT_TRUE(value.GetRP188Str(text));
    EXPECT_EQ(text, r.expected);

    // The packed words and the frame count give the same value back.
    RP188_STRUCT words;
    // Both round trips start from the value after its carries, so 30 frames at format 2 come back
    // as 00:00:01:05, not as the parts passed in.
    value.GetRP188Reg(words);
    CRP188(words, r.format).GetRP188Str(text);
    EXPECT_EQ(text, r.expected);
    unsigned count = 0;
    value.GetFrameCount(count);
    CRP188(count, r.format).GetRP188Str(text);
    EXPECT_EQ(text, r.expected);
}

// clang-format off
const PartsRow kParts[] = {
    {"Plain25",              5, 4, 3, 2,   2, "02:03:04:05"},
    {"FramesCarry",          30, 0, 0, 0,  2, "00:00:01:05"},
    {"SecondsCarry",         0, 61, 0, 0,  3, "00:01:01:00"},
    {"MinutesCarry",         0, 0, 61, 0,  1, "01:01:00:00"},
    {"HoursWrap",            0, 0, 0, 25,  1, "01:00:00:00"},
    {"Drop30SkipsTwo",       0, 0, 1, 0,   4, "00:01:00;02"},
    {"Drop30TenthMinuteKeeps", 0, 0, 10, 0, 4, "00:10:00;00"},
    {"Drop30OtherSecondKeeps", 0, 1, 1, 0, 4, "00:01:01;00"},
    {"Drop60SkipsFour",      1, 0, 1, 0,   7, "00:01:00;04"},
    {"Rate50OddFrame",       49, 59, 59, 23, 5, "23:59:59:49"},
    {"Rate60OddFrame",       59, 59, 59, 23, 6, "23:59:59:59"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(ClipServices, Rp188Parts, testing::ValuesIn(kParts),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipServices, Rp188FormatZeroKeepsTheFormatAndAddFramesWrapsAtADay)
{
    CRP188 value(0, 4);
    value.SetRP188(0, 0, 1, 0, 0); // format 0: still drop frame
    std::string text;
    value.GetRP188Str(text);
    EXPECT_EQ(text, "00:01:00;02");

    // The last frame of a day at 24 frames a second, 23:59:59:23. One more gives count 0, and a
    // whole day plus 5 added to that gives 5.
    CRP188 day(86400u * 24 - 1, 1);
    EXPECT_EQ(day.AddFrames(1), 0u);
    day.GetRP188Str(text);
    EXPECT_EQ(text, "00:00:00:00");
    EXPECT_EQ(day.AddFrames(86400u * 24 + 5), 5u);
}

} // namespace
