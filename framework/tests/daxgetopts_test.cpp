/*
 * Feeds lists of words to the option reader and follows it call by call. Each getopt call either
 * finds one option, leaving its letter and argument in the object, or returns false at the end of
 * the words or at an error. Words that are no options are collected along the way, and set()
 * starts afresh with new words.
 */
#include "daxgetopts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Step
{
    bool found;
    int opt;
    const char* optarg; // nullptr: not checked (the end of the words leaves it as it was)
};

struct OptsCase
{
    const char* name;
    QStringList words;
    std::vector<Step> steps; // the last one returns false
    bool error;
    const char* errorString;
    QStringList nonOptions;
};

void PrintTo(const OptsCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxGetOptsTable : public testing::TestWithParam<OptsCase>
{
};

// A wrong return value ends the case at once, because later steps would compare against a reader
// that is out of step. In the option string only c is followed by a colon, so only c takes an
// argument.
TEST_P(DaxGetOptsTable, Reads)
{
    const OptsCase& c = GetParam();
    DaxGetOpts opts(c.words);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        ASSERT_EQ(opts.getopt("phbsdDlc:"), s.found) << "step " << i;
        // A 0 in the table means that the letter is not checked.
        if (s.opt) {
            EXPECT_EQ(opts.opt(), s.opt) << "step " << i;
        }
        if (s.optarg) {
            EXPECT_EQ(opts.optarg(), QString::fromLatin1(s.optarg)) << "step " << i;
        }
    }
    EXPECT_EQ(opts.hasError(), c.error);
    EXPECT_EQ(opts.errorString(), QString::fromLatin1(c.errorString));
    EXPECT_EQ(opts.nonOptions(), c.nonOptions);
}

// A word counts for its first letter only: "-Dl" yields D and the l is dropped. An option's
// argument is taken as it stands, so in "-c -D" the -D is the value of c.
const OptsCase optsCases[] = {
    {"ClipAndDebug", {"mox", "-c", "clip.mov", "-D"},
        {{true, 'c', "clip.mov"}, {true, 'D', ""}, {false, 0, ""}}, false, "", {"mox"}},
    {"Attached", {"mox", "-cclip.mov"}, {{true, 'c', "clip.mov"}, {false, 0, nullptr}}, false, "", {"mox"}},
    {"ArgumentLooksLikeOption", {"-c", "-D"}, {{true, 'c', "-D"}, {false, 0, nullptr}}, false, "", {}},
    {"MissingArgument", {"mox", "-c"}, {{false, 'c', ""}}, true, "-c: missing argument", {"mox"}},
    {"Invalid", {"mox", "-x"}, {{false, 'x', ""}}, true, "-x: invalid option", {"mox"}},
    {"ColonIsNoOption", {"mox", "-:"}, {{false, ':', ""}}, true, "-:: invalid option", {"mox"}},
    {"LoneDash", {"-"}, {{false, 0, ""}}, true, "Missing option", {}},
    {"LettersNotSplit", {"-ab", "-Dl"}, {{false, 'a', ""}}, true, "-ab: invalid option", {}},
    {"FirstLetterOnly", {"-Dl", "x", "", "-l"}, {{true, 'D', ""}, {true, 'l', ""}, {false, 0, nullptr}},
        false, "", {"x", ""}},
    {"OptargCleared", {"-cfile", "-d"}, {{true, 'c', "file"}, {true, 'd', ""}}, false, "", {}},
    {"Empty", {}, {{false, 0, nullptr}}, false, "", {}},
};

INSTANTIATE_TEST_SUITE_P(Words, DaxGetOptsTable, testing::ValuesIn(optsCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DaxGetOpts, NullOptionStringAndReset)
{
    DaxGetOpts opts({"-x"});
    // A null option string is no error and uses up no word: the next call still meets -x and
    // reports it.
    EXPECT_FALSE(opts.getopt(nullptr));
    EXPECT_FALSE(opts.hasError());
    EXPECT_FALSE(opts.getopt("c:"));
    EXPECT_TRUE(opts.hasError());
    opts.set({"-c", "a"});
    EXPECT_FALSE(opts.hasError());
    EXPECT_TRUE(opts.getopt("c:"));
    EXPECT_EQ(opts.optarg(), "a");
}

} // namespace
