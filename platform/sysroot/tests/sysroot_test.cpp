/*
 * Checks two text functions by table: sysPath under different settings of ZEL_SYSROOT, and logText
 * on names with control bytes. The path cases set or unset the variable before the call and unset
 * it afterwards, so none depends on the one before it.
 */
#include "zel/logtext.h"
#include "zel/sysroot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace {

struct Case {
    const char* name;
    // An empty string is a different case from nullptr: the variable is then set, but has no
    // effect.
    const char* root;  // nullptr: unset
    const char* path;
    const char* expected;
    // Lets a failure report show the case's name instead of the raw bytes of the struct.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class SysPath : public testing::TestWithParam<Case> {};

TEST_P(SysPath, Maps)
{
    const Case& c = GetParam();
    if (c.root)
        setenv("ZEL_SYSROOT", c.root, 1);
    else
        unsetenv("ZEL_SYSROOT");
    EXPECT_EQ(zel::sysPath(c.path), c.expected);
    unsetenv("ZEL_SYSROOT");
}

const Case kCases[] = {
    {"Unset", nullptr, "/var/lock/mox.lock", "/var/lock/mox.lock"},
    {"Empty", "", "/var/lock/mox.lock", "/var/lock/mox.lock"},
    {"Prefixed", "/tmp/root", "/var/run/mox.pid", "/tmp/root/var/run/mox.pid"},
    {"TrailingSlash", "/tmp/root/", "/proc/cmdline", "/tmp/root/proc/cmdline"},
    {"Relative", "/tmp/root", "media/clip.mov", "media/clip.mov"},
    {"AlreadyInside", "/tmp/root", "/tmp/root/var/x", "/tmp/root/var/x"},
    {"SimilarPrefix", "/tmp/root", "/tmp/rootfs/x", "/tmp/root/tmp/rootfs/x"},
    {"RootIsSlash", "/", "/etc/x", "/etc/x"},
};

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Paths, SysPath, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogText, EscapesWhatCouldBreakOrForgeALine)
{
    // Held as std::string, not as C strings, so that a NUL can stand inside: the length 7 counts
    // "nul", the NUL and "end".
    const struct {
        std::string text, shown;
    } cases[] = {
        {"Clip0001.mov", "Clip0001.mov"},
        {"a\nmediad: forged", "a\\x0Amediad: forged"},
        {"cr\rtab\tesc\x1b[2J", "cr\\x0Dtab\\x09esc\\x1B[2J"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f back\\slash", "del\\x7F back\\x5Cslash"},
        {"caf\xc3\xa9", "caf\xc3\xa9"}, // UTF-8 stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(zel::logText(c.text), c.shown) << c.shown;
}

} // namespace
