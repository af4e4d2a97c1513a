// The kernel command-line word and its value, in the plain and the QString form.
#include "zel/qkernelcmdline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace fs = std::filesystem;

namespace {

// Runs each row against a command line of its own: SetUp makes a temporary root and points
// ZEL_SYSROOT at it, the test writes the row's text to proc/cmdline there, and TearDown undoes
// both. Every row goes through the plain and the QString reader, each with and without a place for
// the value.
struct CmdLineRow
{
    const char* name;
    const char* cmdline; // nullptr: no file
    bool found;
    // Compared only when `found` is true.
    const char* value;
    friend void PrintTo(const CmdLineRow& row, std::ostream* out) { *out << row.name; }
};

class KernelCmdLine : public testing::TestWithParam<CmdLineRow>
{
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp puts the name it chose in place of the X's.
        char pattern[] = "/tmp/cmdline-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        _root = pattern;
        // Made for every row, so that a row without a file lacks just the file and not its folder.
        fs::create_directories(_root / "proc");
        setenv("ZEL_SYSROOT", _root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZEL_SYSROOT");
        fs::remove_all(_root);
    }
    fs::path _root;
};

TEST_P(KernelCmdLine, FindsTheWordAndItsValue)
{
    const CmdLineRow& row = GetParam();
    // An empty text still creates the file, which keeps "EmptyFile" apart from "NoFile". The
    // temporary stream closes at the end of the statement, so the text is on disk before the
    // reader opens it.
    if (row.cmdline)
        std::ofstream(_root / "proc/cmdline") << row.cmdline;

    // A marker that no row expects: finding it afterwards shows that a failed search left the
    // caller's string alone.
    std::string value = "untouched";
    EXPECT_EQ(zel::readKernelCmdLine("mox_log", &value), row.found);
    EXPECT_EQ(value, row.found ? row.value : "untouched");
    EXPECT_EQ(zel::readKernelCmdLine("mox_log", nullptr), row.found);

    QString qvalue = QStringLiteral("untouched");
    // The QString arguments select the global overload from the Qt header.
    EXPECT_EQ(readKernelCmdLine(QStringLiteral("mox_log"), &qvalue), row.found);
    EXPECT_EQ(qvalue.toStdString(), row.found ? row.value : "untouched");
    EXPECT_EQ(readKernelCmdLine(QStringLiteral("mox_log"), nullptr), row.found);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, KernelCmdLine, testing::Values(
    CmdLineRow{"Alone",          "console=ttyS0 mox_log quiet\n", true,  ""},
    CmdLineRow{"WithPath",       "root=/dev/sda1 mox_log=/var/log/mox.log\n", true, "/var/log/mox.log"},
    CmdLineRow{"TwoEquals",      "mox_log=a=b", true, "a=b"},
    CmdLineRow{"EmptyValue",     "mox_log= rw", true, ""},
    CmdLineRow{"FirstOfTwo",     "mox_log=/a\tmox_log=/b", true, "/a"},
    CmdLineRow{"LongerWord",     "mox_logger=/x", false, ""},
    CmdLineRow{"Capitals",       "MOX_LOG=/x", false, ""},
    CmdLineRow{"Absent",         "console=ttyS0 quiet", false, ""},
    CmdLineRow{"EmptyFile",      "", false, ""},
    CmdLineRow{"NoFile",         nullptr, false, ""}),
    [](const testing::TestParamInfo<CmdLineRow>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
