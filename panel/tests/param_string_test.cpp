// Text model: character stepping on the displayed (code page 437) form written back as UTF-8,
// placeholders, and reads of texts and data files.
#include "lookfixtures.h"
#include "param_string.h"

#include <msgschema/config.pb.h>

#include <gtest/gtest.h>

using namespace looktest;

namespace {

using looktest::PrintTo;

// Checks the text model, whose positions count displayed characters while its value stays UTF-8.
// The fixture puts a text into the in-memory configuration and reads it into a model; table rows
// then step one character, or count, append and erase the dashes at the end. The remaining tests
// follow a text back into the configuration and read plain texts, factory texts and serialized
// data files.
constexpr auto kName = eParamID_SystemName;

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The top bits of the first byte give the length: 0xC3 shifted by 5 is 6, so two bytes;
        // 0xE2 shifted by 4 is 14, so three. A continuation byte in this place matches none and
        // gives 0.
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Also refuses a sequence cut off by the end of the text, which keeps the inner loop
        // within the string. First bytes 0xC0 and 0xC1 could only begin overlong forms.
        if (n == 0 || i + n > s.size() || (n == 2 && b < 0xC2))
            return false;
        // The mask keeps the payload bits of the first byte, 0x1F for two bytes and 0x0F for
        // three. For C3 A9 that leaves 3, and the next byte makes it 0xE9.
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n;
    }
    return true;
}

class Strings : public testing::Test
{
protected:
    // The read is needed: a newly built model holds the descriptor's text, not the one in the
    // configuration.
    CParam_String model(const std::string& text)
    {
        config.texts[kName] = text;
        CParam_String m(kName, &config);
        m.ReadValueFromConfig();
        return m;
    }

    MemoryConfig config;
    ConfigAccess access {&config};
};

struct StepCase
{
    const char* name;
    const char* text;
    // A displayed position, not a byte offset: an accented letter takes one although it is two
    // bytes, while the euro sign takes three, so in the row with a, euro and b the b is at 4.
    int index;
    bool up;
    const char* expected;
};

class CharacterStepping : public Strings, public testing::WithParamInterface<StepCase>
{
};

// Characters form a ring of dash, dot, digits, capitals and small letters, and z leads back to the
// dash. One outside the ring, such as a space or an accented letter, becomes a dash going up; an
// accented letter becomes z going down. Only the first twenty positions can be stepped: 19
// changes, 20 does not.
TEST_P(CharacterStepping, Text)
{
    const StepCase& r = GetParam();
    CParam_String m = model(r.text);
    if (r.up)
        m.nextCharValue(r.index);
    else
        m.prevCharValue(r.index);
    EXPECT_EQ(m.GetValue(), r.expected);
    // Rows that start with a broken sequence are left out, since a cut sequence at the end is kept
    // as it was.
    if (isUtf8(r.text)) {
        EXPECT_TRUE(isUtf8(m.GetValue()));
    }
}

// clang-format off
const StepCase kStepCases[] = {
    {"ZUpIsDash",              "z", 0, true,  "-"},
    {"NineUpIsA",              "9", 0, true,  "A"},
    {"CapitalZUpIsSmallA",     "Z", 0, true,  "a"},
    {"DotUpIsZero",            ".", 0, true,  "0"},
    {"DashUpIsDot",            "-", 0, true,  "."},
    {"SpaceUpIsDash",          " ", 0, true,  "-"},
    {"DashDownIsZ",            "-", 0, false, "z"},
    {"SmallADownIsCapitalZ",   "a", 0, false, "Z"},
    {"ADownIsNine",            "A", 0, false, "9"},
    {"ZeroDownIsDot",          "0", 0, false, "."},
    {"MiddleOfText",           "Cam1", 3, true, "Cam2"},
    {"AccentKeptBeside",       "Caf\xc3\xa9", 1, true, "Cbf\xc3\xa9"},
    {"AccentStepsAsOneChar",   "Caf\xc3\xa9 x", 3, true, "Caf- x"},
    {"AccentDownIsZ",          "\xc3\xa9t\xc3\xa9", 2, false, "\xc3\xa9tz"},
    {"TailBeyondTwentyKept",   "abcdefghijklmnopqrstuvwxy", 0, true, "bbcdefghijklmnopqrstuvwxy"},
    {"TwentiethCharacter",     "abcdefghijklmnopqrstuvwxy", 19, true, "abcdefghijklmnopqrsuuvwxy"},
    {"PastTwentyChangesNothing", "abcdefghijklmnopqrstuvwxy", 20, true, "abcdefghijklmnopqrstuvwxy"},
    {"PastEndChangesNothing",  "ab", 2, true, "ab"},
    {"NegativeChangesNothing", "ab", -1, false, "ab"},
    // The euro sign has no code page 437 byte: shown as its three bytes, stepped as one character.
    {"UnmappedCountsItsBytes", "a\xe2\x82\xac" "b", 4, true, "a\xe2\x82\xac" "c"},
    {"UnmappedSequenceReplaced", "a\xe2\x82\xac" "b", 2, true, "a-b"},
    {"BrokenSequenceReplaced", "\xc3" "A", 1, true, "B"},
    {"CutSequenceAtEndKept",   "ab\xe2\x82", 1, true, "ac\xe2\x82"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(String, CharacterStepping, testing::ValuesIn(kStepCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Strings, UTF8NameRoundTripsThroughOneCharacterStep)
{
    // J goes to K and back, yet each step converts the whole text, so both accented letters have
    // to survive two conversions.
    CParam_String m = model("Jos\xc3\xa9 Mu\xc3\xb1oz");
    m.nextCharValue(0);
    m.prevCharValue(0);
    EXPECT_EQ(m.GetValue(), "Jos\xc3\xa9 Mu\xc3\xb1oz");
    ASSERT_TRUE(m.WriteValueToConfig());
    EXPECT_EQ(config.texts[kName], "Jos\xc3\xa9 Mu\xc3\xb1oz");
}

struct TrailingCase
{
    const char* name;
    const char* text;
    // The value -2 also skips addNextChar, and has the dashes erased after they are counted.
    int index; // addNextChar's argument; -1: none
    int result; // addNextChar's result, or numTrailing() without it
    const char* expected;
};

class Placeholders : public Strings, public testing::WithParamInterface<TrailingCase>
{
};

// Appending works only at the end: index 2 in "ab-" returns 0 and changes nothing, index 3 adds a
// dash and returns 1. A third dash returns 3 and removes them all, leaving "ab". A text of dashes
// alone counts as 3 whatever its length, and erasing leaves one dash.
TEST_P(Placeholders, Text)
{
    const TrailingCase& r = GetParam();
    CParam_String m = model(r.text);
    EXPECT_EQ(r.index < 0 ? m.numTrailing() : m.addNextChar(r.index), r.result);
    if (r.index == -2)
        m.eraseTrailing();
    EXPECT_EQ(m.GetValue(), r.expected);
}

// clang-format off
const TrailingCase kTrailingCases[] = {
    {"TwoDashesCountOne",       "ab--",  -1, 1, "ab--"},
    {"ThreeDashesCountThree",   "ab---", -1, 3, "ab---"},
    {"AllDashesCountThree",     "-",     -1, 3, "-"},
    {"EraseLeavesLetters",      "ab---", -2, 3, "ab"},
    {"EraseAllDashesLeavesOne", "---",   -2, 3, "-"},
    {"InsideChangesNothing",    "ab-",    2, 0, "ab-"},
    {"AtEndAppends",            "ab-",    3, 1, "ab--"},
    {"ThirdDashErasesAll",      "ab--",   4, 3, "ab"},
    {"AccentCountsOnce",        "\xc3\xa9", 1, 1, "\xc3\xa9-"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(String, Placeholders, testing::ValuesIn(kTrailingCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Strings, ReadsTextsDataFilesAndFactoryText)
{
    // The constructor takes this text as the first value, and InitToFactory brings it back later.
    config.describeText(kName, "Mirex");
    CParam_String m(kName, &config);
    EXPECT_EQ(m.GetValue(), "Mirex");
    EXPECT_TRUE(m.ReadValueFromConfig());
    EXPECT_EQ(m.GetValue(), "None"); // the configuration holds no text
    config.texts[kName] = "Studio";
    m.ReadValueFromConfig();
    std::string text;
    m.GetParamValue(text);
    EXPECT_EQ(text, "Studio");
    EXPECT_EQ(m.GetParamValue(), 0u);
    m.InitToFactory();
    EXPECT_EQ(m.GetValue(), "Mirex");

    const auto kLut = static_cast<eParam_t>(0x7fff0100);
    config.describeText(kLut, "", {"data_file", "show_when_disabled"});
    CParam_String lut(kLut, &config);
    // The flag is in the descriptor just given, yet this model answers false.
    EXPECT_FALSE(lut.ShowWhenDisabled());
    zel::config::DataFile file;
    file.set_path("/luts/a.cube");
    // The configuration holds the serialized message; the model has to parse it and show only the
    // path.
    config.data[kLut] = file.SerializeAsString();
    lut.ReadValueFromConfig();
    EXPECT_EQ(lut.GetValue(), "/luts/a.cube");
    // Bytes that do not parse and a message without a path both read as "None". Three 0xFF bytes
    // are an unfinished varint, so parsing fails at the first tag.
    for (const std::string& bytes :
        {std::string("\xff\xff\xff"), zel::config::DataFile().SerializeAsString()}) {
        config.data[kLut] = bytes;
        lut.ReadValueFromConfig();
        EXPECT_EQ(lut.GetValue(), "None");
    }
}

} // namespace
