// LUT text files: rows, blanks, comments, errors and their texts.
#include "mirex/lut_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zel::utils::LUT_Utils;

namespace {

// Writes small files, hands them to LUT_Utils::parse and checks its results together: the returned
// flag, the row count, the stored entries and the error text. The first table covers the grammar,
// the second the files refused before they are parsed, and single tests cover bad arguments, a
// missing file and the size limit. The caller owns the three arrays and states their length in
// rows. Once a file is parsed, count and message are both set, even on an error; a file that is
// refused or can't be opened sets only the message, and bad arguments leave both as they were.
struct LutCase
{
    const char* name;
    const char* text;
    // The row capacity told to parse; rows beyond it are dropped without an error, as
    // RowsBeyondSizeIgnored expects.
    int size;
    bool ok;
    int count;
    // The arrays hold shorts, so a 65535 in the file comes back as -1.
    std::vector<int> red; // stored red entries
    const char* messageStart; // the error text begins so ("" for none), after the file's name
    const char* messageHas; // and holds this
};

void PrintTo(const LutCase& c, std::ostream* os)
{
    *os << c.name;
}

class LutParse : public testing::TestWithParam<LutCase>
{
};

TEST_P(LutParse, Rows)
{
    const LutCase& c = GetParam();
    // The process id keeps test programs running side by side out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("mirex_lut_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string base = std::string(c.name) + ".lut";
    std::string path = (dir / base).string();
    // Binary mode keeps "\r\n" as written. The unnamed stream closes at the end of the statement,
    // so the file is complete before parse opens it.
    std::ofstream(path, std::ios::binary) << c.text;

    // One element more than parse is told of, with 7 everywhere. When a file fills both rows of a
    // size of 2, r[2] must still be 7; when a row is broken, as in "1 2 x", r[0] must be.
    std::vector<short> r(size_t(c.size) + 1, 7), g(r), b(r);
    int count = -1;
    // Starting values that no case expects, so the checks show that parse sets both the count and
    // the message, even for an empty file.
    std::string message = "stale";
    const bool ok = LUT_Utils::parse(path, r.data(), g.data(), b.data(), c.size, count, message);
    fs::remove_all(dir);

    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(count, c.count);
    for (size_t i = 0; i < c.red.size(); ++i)
        EXPECT_EQ(r[i], short(c.red[i])) << "row " << i;
    EXPECT_EQ(r[size_t(c.count)], 7) << "nothing past the rows stored";
    if (*c.messageStart == '\0') {
        EXPECT_EQ(message, "");
    } else {
        // Lexer errors name the file by its base name, parser errors by the name it was opened under.
        const bool lexer = std::string(c.messageStart).rfind("(line:", 0) == 0;
        // Range errors such as "(line:2) : error : value 70000" also begin with "(line:", so they
        // too are expected under the base name.
        const std::string start = (lexer ? base : path) + c.messageStart;
        EXPECT_EQ(message.substr(0, start.size()), start) << message;
        // An empty messageHas is found at position 0 and passes, which suits rows that fix only
        // the beginning of the text.
        EXPECT_NE(message.find(c.messageHas), std::string::npos) << message;
    }
}

// clang-format off
const LutCase kCases[] = {
    {"TwoRowsAndFinalBreak", "0 0 0\n65535 65535 65535\n", 4, true, 2, {0, -1}, "", ""},
    {"BlanksTabsAndEmptyLines", " \t1\t2  3 \n\n\n4 5 6\t\n", 4, true, 2, {1, 4}, "", ""},
    {"CarriageReturns", "1 2 3\r\n4 5 6\r\n", 4, true, 2, {1, 4}, "", ""},
    {"NoFinalBreak", "1 2 3\n4 5 6", 4, true, 2, {1, 4}, "", ""},
    {"RowsBeyondSizeIgnored", "1 1 1\n2 2 2\n3 3 3\n", 2, true, 2, {1, 2}, "", ""},
    {"CommentLines", "# top\n1 2 3\n// between\n4 5 6\n", 4, true, 2, {1, 4}, "", ""},
    {"EmptyFile", "", 4, true, 0, {}, "", ""},
    {"TwoNumbers", "1 2\n", 4, false, 0, {}, "(1)  : error 5 : ", " : missing elements...\n"},
    {"Commas", "1,2,3\n", 4, false, 0, {}, "(1)  : error ", "near [Index: 1"},
    {"CommentBehindRow", "1 2 3 # note\n4 5 6\n", 4, false, 1, {1}, "(2)  : error 1 : ", " : syntax error...\n"},
    {"CommentBehindLastRow", "1 2 3 # note\n", 4, true, 1, {1}, "", ""},
    {"CommentWithoutFinalBreak", "1 2 3\n# note", 4, false, 1, {1}, "(line:2, col:7) : lexer error 1 : ",
     " - (end of input).\n\t This indicates a poorly specified lexer RULE\n\t or unterminated input element "
     "such as: \"STRING[\"]\n\t The lexer was matching from line 2, offset 0, which\n\t looks like this:\n\t\t# note\n"},
    {"SingleSlash", "1 2 3 / 4\n", 4, false, 1, {1}, "(line:1, col:7) : lexer error 1 : ", " - near ' ':\n 4\n..."},
    {"MissingNumberIsNotStored", "1 2 x\n", 4, false, 0, {}, "(1)  : error 10 : ", " : Missing INT \n"},
    {"ValueTooWide", "1 2 3\n1 2 70000\n4 5 6\n", 4, false, 1, {1},
     "(line:2) : error : value 70000 out of range 0..65535", ""},
    {"HugeValue", "99999999999999999999999 0 0\n", 4, false, 0, {}, "(line:1) : error : value ", ""},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(
    Lut, LutParse, testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

TEST(LutParse, CommasShowLexerThenParserError)
{
    // The lexer's text for the first comma is replaced by the parser error that follows.
    const fs::path path
        = fs::temp_directory_path() / ("mirex_lut_commas_" + std::to_string(getpid()) + ".lut");
    std::ofstream(path) << "1,2,3\n";
    short r[2], g[2], b[2];
    int count = 0;
    std::string message, name = path.string();
    // The rule being checked is that one message comes back, and that it is the parser's, although
    // the comma is first met by the lexer.
    EXPECT_FALSE(LUT_Utils::parse(name, r, g, b, 2, count, message));
    fs::remove(path);
    EXPECT_EQ(message.find("lexer error"), std::string::npos) << message;
    EXPECT_NE(message.find(" : error "), std::string::npos) << message;
}

TEST(LutParse, MissingFileAndBadArguments)
{
    short r[2], g[2], b[2];
    int count = -1;
    std::string message;
    std::string name = "/nonexistent/mirex.lut";
    // The path appears only on standard error; the message handed back is the short text without
    // it.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LUT_Utils::parse(name, r, g, b, 2, count, message));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open file /nonexistent/mirex.lut\n");
    EXPECT_EQ(message, "Unable to open file");
    // A file that can't be opened leaves count as it was, so callers may not read it after such a
    // failure.
    EXPECT_EQ(count, -1);

    message = "kept";
    // The file is still missing here, so an unchanged message shows that null arrays and a size of
    // 0 are refused before the file is opened.
    EXPECT_FALSE(LUT_Utils::parse(name, nullptr, g, b, 2, count, message));
    EXPECT_FALSE(LUT_Utils::parse(name, r, g, b, 0, count, message));
    EXPECT_EQ(message, "kept");
    EXPECT_EQ(count, -1);
}

} // namespace

namespace {

// One way for a path to be unfit for reading. The lambdas in the table capture nothing, which is
// what lets them convert to the plain function pointer held here.
struct RefusedFile
{
    const char* name;
    const char* message;
    // Makes the file in dir; returns its path.
    std::string (*make)(const fs::path& dir);
};

// A file the configuration names is read only when it is a regular file of a LUT's size; a FIFO with
// no writer is refused at once instead of blocking the reader.
class LutRefusedFiles : public testing::TestWithParam<RefusedFile>
{
};

TEST_P(LutRefusedFiles, WithoutBlocking)
{
    const RefusedFile& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("mirex_lut_refused_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string path = c.make(dir);
    short r[2], g[2], b[2];
    int count = -1;
    std::string message;
    // If parse opened the FIFO in the ordinary blocking way, this call would hang and the case
    // would not fail but never end.
    EXPECT_FALSE(LUT_Utils::parse(path, r, g, b, 2, count, message));
    // Clears whatever make put into the directory; /dev/zero lies outside it and is not touched.
    fs::remove_all(dir);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(count, -1);
}

INSTANTIATE_TEST_SUITE_P(Files, LutRefusedFiles,
    testing::Values(
        RefusedFile {"Fifo", "Not a regular file",
            [](const fs::path& dir) {
                const std::string path = (dir / "fifo.lut").string();
                EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
                return path;
            }},
        RefusedFile {"Device", "Not a regular file", [](const fs::path&) { return std::string("/dev/zero"); }},
        RefusedFile {"Directory", "Not a regular file", [](const fs::path& dir) { return dir.string(); }},
        RefusedFile {"OneByteTooLarge", "File of 524289 bytes, larger than a LUT file can be (524288)",
            [](const fs::path& dir) {
                const std::string path = (dir / "large.lut").string();
                // Blank lines are valid input, so the size alone can be the reason for refusing
                // these 524289 bytes.
                std::ofstream(path) << std::string(LUT_Utils::MaxFileBytes + 1, '\n');
                return path;
            }}),
    [](const testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.name); });

// The largest file read is parsed whole.
TEST(LutParse, FileOfTheLargestSize)
{
    const fs::path path = fs::temp_directory_path() / ("mirex_lut_largest_" + std::to_string(getpid()) + ".lut");
    std::string text = "1 2 3\n";
    // Pads the single row with line breaks to exactly 524288 bytes. The limit itself is still
    // accepted, and the blank lines must add no rows to the count of 1.
    text.resize(LUT_Utils::MaxFileBytes, '\n');
    std::ofstream(path) << text;
    short r[2] = {}, g[2] = {}, b[2] = {};
    int count = 0;
    std::string message, name = path.string();
    EXPECT_TRUE(LUT_Utils::parse(name, r, g, b, 2, count, message)) << message;
    fs::remove(path);
    EXPECT_EQ(count, 1);
    // The third number of a row goes to blue; the table above looks only at red.
    EXPECT_EQ(b[0], 3);
}

} // namespace
