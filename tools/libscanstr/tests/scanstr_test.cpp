// The search of libscanstr under its internal name: the edge cases, and a comparison with the C library's
// strstr over random strings. Every string ends at the last byte before a page that cannot be read, so a
// read past either terminator ends the test with a fault.
#include "scanstr.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Two pages, the second one unreadable; a string placed here ends at the last readable byte.
class GuardedText
{
public:
    // A failed mapping leaves _base null instead of throwing, so a test must check ready() before
    // it calls place().
    GuardedText()
    {
        _page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* map = ::mmap(nullptr, 2 * _page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            return;
        _base = static_cast<char*>(map);
        // Without the unreadable second page an overrun would go unnoticed, so a failed mprotect
        // gives the mapping back and the object counts as not ready.
        if (::mprotect(_base + _page, _page, PROT_NONE) != 0) {
            ::munmap(_base, 2 * _page);
            _base = nullptr;
        }
    }
    ~GuardedText()
    {
        if (_base)
            ::munmap(_base, 2 * _page);
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    bool ready() const { return _base != nullptr; }

    // Needs ready() and a text shorter than a page. With 4096-byte pages "hello" starts at offset
    // 4090 and its terminator lands on 4095, the last readable byte. Another call on the same
    // object overwrites the earlier text.
    const char* place(const std::string& text)
    {
        char* at = _base + _page - text.size() - 1;
        std::memcpy(at, text.c_str(), text.size() + 1);
        return at;
    }

private:
    size_t _page = 0;
    char* _base = nullptr;
};

struct EdgeRow
{
    // Also the generated test's name, so it has to be unique and made of letters and digits.
    const char* name;
    std::string haystack;
    std::string needle;
    long at; // index of the match, -1 for none
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages
// instead of the object's raw bytes.
void PrintTo(const EdgeRow& row, std::ostream* os)
{
    *os << row.name;
}

class ScanstrEdge : public testing::TestWithParam<EdgeRow>
{
protected:
    // Two mappings, because both strings must end at an unreadable page at the same time.
    GuardedText haystack;
    GuardedText needle;
};

TEST_P(ScanstrEdge, FindsTheFirstMatchWithoutReadingPastEitherEnd)
{
    ASSERT_TRUE(haystack.ready() && needle.ready());
    const EdgeRow& row = GetParam();
    const char* h = haystack.place(row.haystack);
    const char* found = scanstr_find(h, needle.place(row.needle));
    // A null result becomes -1, and a match becomes its distance from the placed haystack: "aab"
    // in "aaab" gives 1.
    EXPECT_EQ(found ? found - h : -1, row.at);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ScanstrEdge, testing::Values(
    EdgeRow{"EmptyNeedle",             "hello",      "",          0},
    EdgeRow{"EmptyNeedleEmptyHaystack","",           "",          0},
    EdgeRow{"EmptyHaystack",           "",           "a",         -1},
    EdgeRow{"NeedleLongerThanHaystack","abc",        "abcd",      -1},
    EdgeRow{"HaystackEndsInACandidate","xxa",        "ab",        -1},
    EdgeRow{"OverlappingCandidates",   "aaab",       "aab",       1},
    EdgeRow{"MatchAtTheVeryEnd",       "hello",      "lo",        3},
    EdgeRow{"OneCharacterAtTheEnd",    "hello",      "o",         4},
    EdgeRow{"OneCharacterAtTheStart",  "hello",      "h",         0},
    EdgeRow{"OneCharacterAbsent",      "hello",      "z",         -1},
    EdgeRow{"WholeHaystack",           "needle",     "needle",    0},
    EdgeRow{"OddAndEvenNeedleLengths", "abcabdabcde","abcde",     6},
    EdgeRow{"MismatchOnTheLastByte",   "abcabcabd",  "abcabd",    3},
    EdgeRow{"FirstCharacterSecondOdd", "xyxyxz",     "xz",        4},
    EdgeRow{"HighBytesMatch",          "caf\xC3\xA9", "\xC3\xA9", 3},
    EdgeRow{"HighByteIsNotItsLow7Bits","xiy",        "\xE9",      -1},
    EdgeRow{"LowByteIsNotAHighOne",    "x\xE9y",     "i",         -1},
    EdgeRow{"ByteFF",                  "a\xFF\xFE",  "\xFF\xFE",  1}),
    [](const testing::TestParamInfo<EdgeRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Scanstr, AgreesWithTheCLibraryOnRandomStringsOfASmallAlphabet)
{
    GuardedText haystack, needle;
    ASSERT_TRUE(haystack.ready() && needle.ready());
    // So few characters make partial matches frequent, and \xE9 brings in bytes that are negative
    // where char is signed.
    const char alphabet[] = {'a', 'b', '\xE9'};
    // The fixed seed repeats the same engine values on each run, so a failing pair can be
    // reproduced.
    std::mt19937 random(20240611);
    auto text = [&](size_t maxLength) {
        std::string s(std::uniform_int_distribution<size_t>(0, maxLength)(random), ' ');
        for (char& c : s)
            c = alphabet[std::uniform_int_distribution<size_t>(0, std::size(alphabet) - 1)(random)];
        return s;
    };
    int matches = 0;
    for (int i = 0; i < 50000; ++i) {
        // Lengths start at 0, so empty strings and needles longer than their haystack can come up
        // as well.
        const std::string hs = text(40), ns = text(6);
        const char* h = haystack.place(hs);
        const char* n = needle.place(ns);
        // Both searches get the same pointers, so equality means the same position and not merely
        // the same outcome.
        const char* expected = std::strstr(h, n);
        ASSERT_EQ(scanstr_find(h, n), expected) << '"' << hs << "\" / \"" << ns << '"';
        matches += expected != nullptr;
    }
    // Both outcomes are well represented.
    EXPECT_GT(matches, 10000);
    EXPECT_LT(matches, 40000);
}

} // namespace
