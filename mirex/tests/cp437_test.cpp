// UTF-8 to code page 437: the mapping against Python's cp437 codec, and the bounded copies.
#include "mirex/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Python's codec is the referee: one line per byte 0x80-0xFF with the UTF-8 of its character in hex.
TEST(Cp437, EveryUpperHalfByteMatchesPython)
{
    FILE* p = popen("python3 -c \"import sys\n"
                    "for b in range(0x80, 0x100): print(bytes([b]).decode('cp437').encode('utf-8').hex())\"",
        "r");
    ASSERT_NE(p, nullptr);
    char line[32];
    // Counts along with the lines read, one per byte value, so ending at 0x100 proves that all 128
    // lines arrived.
    int byte = 0x80;
    int mapped = 0;
    while (fgets(line, sizeof line, p)) {
        std::string hex(line);
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
            hex.pop_back();
        std::string utf8;
        // Turns pairs of hex digits back into bytes: c3a9 becomes C3 A9.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            utf8.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        // Starts at 1 so that the 0 expected for the unmapped byte must have been written by the
        // call.
        unsigned char out = 1;
        const bool ok = map_utf8_to_codepage437(utf8.data(), int(utf8.size()), &out);
        if (byte == 0xFF) { // the no-break space stays unmapped
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, 0);
        } else {
            EXPECT_TRUE(ok) << std::hex << byte;
            EXPECT_EQ(out, byte) << std::hex << byte;
            mapped += ok;
        }
        ++byte;
    }
    ASSERT_EQ(pclose(p), 0) << "python3 is needed";
    EXPECT_EQ(byte, 0x100);
    // 128 upper-half bytes less the unmapped 0xFF.
    EXPECT_EQ(mapped, 127);
}

TEST(Cp437, UnmappedSequences)
{
    unsigned char out = 9;
    // Plain ASCII is not mapped either; the copies pass such bytes through unchanged, as the Cafe
    // row shows.
    EXPECT_FALSE(map_utf8_to_codepage437("A", 1, &out));
    EXPECT_FALSE(map_utf8_to_codepage437("\xe2\x82\xac", 3, &out)); // euro
    // The literal's own NUL serves as the third byte, so the call stays inside the array.
    EXPECT_FALSE(map_utf8_to_codepage437("\xc3\xa9", 3, &out)); // wrong length
    EXPECT_FALSE(map_utf8_to_codepage437("\xc3\x29", 2, &out)); // not a continuation byte
    EXPECT_FALSE(map_utf8_to_codepage437("\xf0\x9f\x98\x80", 4, &out));
    EXPECT_EQ(out, 0);
}

TEST(Cp437, SequenceLengthAsTheCopiesCountIt)
{
    EXPECT_EQ(utf8_sequence_length(""), 0);
    // The length is that of the first character, not of the text.
    EXPECT_EQ(utf8_sequence_length("a\xc3\xa9"), 1);
    EXPECT_EQ(utf8_sequence_length("\xc3\xa9"), 2);
    EXPECT_EQ(utf8_sequence_length("\xe2\x82\xac"), 3);
    EXPECT_EQ(utf8_sequence_length("\xf0\x9f\x98\x80"), 4);
    EXPECT_EQ(utf8_sequence_length("\x80x"), 1); // a stray continuation byte
    EXPECT_EQ(utf8_sequence_length("\xe2\x82"), 0); // the text ends inside the sequence
}

struct CopyCase
{
    const char* name;
    const char* source;
    // Size of the destination with the NUL included, so the text has one byte less.
    int size;
    bool map;
    std::vector<unsigned char> expected; // bytes up to and including the NUL
};

void PrintTo(const CopyCase& c, std::ostream* os)
{
    *os << c.name;
}

class Copy : public testing::TestWithParam<CopyCase>
{
};

TEST_P(Copy, Bytes)
{
    const CopyCase& c = GetParam();
    // 0xEE marks untouched bytes, so the last loop can spot a write at or past the given size.
    std::vector<unsigned char> dst(16, 0xEE);
    if (c.map)
        strncpyasutf8_map_cp437(reinterpret_cast<char*>(dst.data()), c.source, c.size);
    else
        strncpyasutf8(reinterpret_cast<char*>(dst.data()), c.source, c.size);
    std::vector<unsigned char> got(dst.begin(), dst.begin() + long(c.expected.size()));
    EXPECT_EQ(got, c.expected);
    if (!c.map) { // the plain copy clears the whole destination
        for (int i = int(c.expected.size()); i < c.size; ++i)
            EXPECT_EQ(dst[size_t(i)], 0) << i;
    }
    for (size_t i = size_t(std::max(c.size, 0)); i < dst.size(); ++i)
        ASSERT_EQ(dst[i], 0xEE) << "wrote past the buffer at " << i;
}

// A character is copied if its source bytes fit in the room left before the NUL, though it takes
// one byte once mapped. With size 6 the three box characters see 5, 4 and 3 bytes of room and all
// fit; with size 4 the first sees 3 and fits, the second sees 2 and ends the copy. In
// RoomCountsSourceLength the second character needs 2 bytes and finds 1. A sequence cut short by
// the end of the text is dropped.
const CopyCase kCopyCases[] = {
    {"Cafe", "Caf\xc3\xa9", 10, true, {0x43, 0x61, 0x66, 0x82, 0x00}},
    {"BoxLine", "\xe2\x94\x80\xe2\x94\xbc\xe2\x94\x80", 6, true, {0xC4, 0xC5, 0xC4, 0x00}},
    {"BoxLineShortRoom", "\xe2\x94\x80\xe2\x94\xbc\xe2\x94\x80", 4, true, {0xC4, 0x00}},
    {"Greek", "\xce\xa9\xcf\x80\xc6\x92\xe2\x96\xa0", 10, true, {0xEA, 0xE3, 0x9F, 0xFE, 0x00}},
    {"NoBreakSpaceAndEuroUnchanged", "\xc2\xa0\xe2\x82\xac", 10, true, {0xC2, 0xA0, 0xE2, 0x82, 0xAC, 0x00}},
    {"RoomCountsSourceLength", "a\xc3\xa9", 3, true, {'a', 0x00}},
    {"SizeOneMapped", "abc", 1, true, {0x00}},
    {"SizeZeroMapped", "abc", 0, true, {}},
    {"SizeOnePlain", "abc", 1, false, {0x00}},
    {"SizeZeroPlain", "abc", 0, false, {}},
    {"PlainStopsBeforeSplit", "ab\xc3\xa9", 4, false, {'a', 'b', 0x00}},
    {"PlainShortSource", "ab", 8, false, {'a', 'b', 0x00}},
    {"PlainTruncatedSequenceAtEnd", "ab\xe2\x94", 8, false, {'a', 'b', 0x00}},
    {"MappedTruncatedSequenceAtEnd", "ab\xe2", 8, true, {'a', 'b', 0x00}},
    {"StrayContinuationIsOneByte", "\x80x", 8, true, {0x80, 'x', 0x00}},
};
INSTANTIATE_TEST_SUITE_P(Cp437, Copy, testing::ValuesIn(kCopyCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
