// Media attributes text and clip records.
#include "mirex/clip.h"
#include "mirex/mediaattributes.h"

#include <gtest/gtest.h>

#include <climits>

#include <cstring>

using zel::media::Clip;
using zel::media::MediaAttributes;

namespace {

// Builds attributes holding exactly `text` (the class is a raw 2,400-byte image).
MediaAttributes withText(const std::string& text)
{
    // The copy leaves out the terminating NUL, so the text ends only because the bytes after it in
    // the fresh object are zero; `text` must stay shorter than the 2,400-byte image.
    MediaAttributes a;
    std::memcpy(reinterpret_cast<char*>(&a), text.data(), text.size());
    return a;
}

struct MapCase
{
    const char* name;
    const char* text;
    // A map is sorted by key, so the comparison says nothing about the order of the pairs in the
    // text.
    std::map<std::string, std::string> expected;
};

// GoogleTest finds this overload by argument type and prints the case name in a failure rather
// than the raw bytes of the struct.
void PrintTo(const MapCase& c, std::ostream* os)
{
    *os << c.name;
}

class AttributesMap : public testing::TestWithParam<MapCase>
{
};

TEST_P(AttributesMap, Pairs)
{
    EXPECT_EQ(withText(GetParam().text).getAttributesMap(), GetParam().expected);
}

// Text is split at newlines, empty pieces are dropped, and the rest are paired in order.
// "A\n\nB\nb\n" gives A, B, b, so A takes B as its value and b is left without a partner.
const MapCase kMapCases[] = {
    {"Empty", "", {}},
    {"TwoPairs", "Format\n1920x1080i29.97\nEncode Type\n0\n",
        {{"Format", "1920x1080i29.97"}, {"Encode Type", "0"}}},
    {"EmptyValueShiftsPairs", "A\n\nB\nb\n", {{"A", "B"}}},
    {"ThirdPieceIgnored", "k\nv\nlonely\n", {{"k", "v"}}},
    {"LaterKeyWins", "k\n1\nk\n2\n", {{"k", "2"}}},
    {"BlanksAndReturnsKept", "\n\nk \r\nv v\n", {{"k \r", "v v"}}},
};
INSTANTIATE_TEST_SUITE_P(Media, AttributesMap, testing::ValuesIn(kMapCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaAttributes, AddEntryRules)
{
    MediaAttributes a;
    EXPECT_TRUE(a.addEntry(zel::media::MediaVideoEncodeType, "Format 9"));
    EXPECT_FALSE(a.addEntry(zel::media::MediaFormat, "1920x1080p25")) << "key text occurs inside a value";
    // The refused entry must leave no trace, so the first pair is still the only one.
    EXPECT_EQ(a.getAttributesMap().size(), 1u);

    MediaAttributes full;
    const std::string big(2400, 'x');
    // Key, newline, 2,396 characters and newline make 1 + 1 + 2396 + 1 = 2,399, and the NUL takes
    // the last byte.
    EXPECT_TRUE(full.addEntry("k", big.substr(0, 2396))); // 2,399 characters: fits
    EXPECT_FALSE(full.addEntry("a", "b"));
    MediaAttributes exact;
    EXPECT_FALSE(exact.addEntry("k", big.substr(0, 2397))) << "2,400 characters leave no room for NUL";
    EXPECT_STREQ(exact.text(), "");
}

struct TakeCase
{
    const char* name;
    const char* clip;
    // -1 means that neither mark was found, while an empty name or a mark without digits gives 0.
    int take;
};

void PrintTo(const TakeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExtractTake : public testing::TestWithParam<TakeCase>
{
};

TEST_P(ExtractTake, Number)
{
    EXPECT_EQ(Clip::extractTake(GetParam().clip), GetParam().take);
}

// Digits are read from behind the last mark up to the extension. In "a.b_5" the dot comes before
// the mark, so it does not end the number.
const TakeCase kTakeCases[] = {
    {"Empty", "", 0},
    {"AfterTK", "Clip001TK03.mov", 3},
    {"AfterUnderscore", "Name_12.mov", 12},
    {"Neither", "Plain.mov", -1},
    {"LastTKWins", "TK9_TK07.mov", 7},
    {"DotBeforeStartReadsToEnd", "a.b_5", 5},
    {"NoDigits", "Clip_abc.mov", 0},
    {"NoExtension", "ClipTK12", 12},
    {"BeyondIntIsTheLargest", "TK999999999999999;9999.mov", INT_MAX},
    {"BelowIntIsTheSmallest", "TK-999999999999999.mov", INT_MIN},
};
INSTANTIATE_TEST_SUITE_P(Media, ExtractTake, testing::ValuesIn(kTakeCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Clip, ClearedRecordAndOrder)
{
    Clip a, b;
    EXPECT_EQ(a.getName(), "");
    std::strcpy(a.name, "A.mov");
    // The negative time checks a signed comparison: as unsigned values, -5 would sort after 3.
    a.modificationTime = -5;
    b.modificationTime = 3;
    EXPECT_EQ(a.getName(), "A.mov");
    EXPECT_TRUE(Clip::compare_clips_by_time(a, b));
    EXPECT_FALSE(Clip::compare_clips_by_time(b, a));
    std::memset(a.name, 'x', sizeof a.name); // no terminator: the name stops at the field's end
    EXPECT_EQ(a.getName().size(), sizeof a.name);
}

} // namespace
