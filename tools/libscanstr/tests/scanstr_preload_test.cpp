// libscanstr.so as it is shipped: its dynamic section and symbols, and a program run with it preloaded,
// whose strstr the dynamic loader binds to the library. Not part of the sanitizer build: a preloaded library
// cannot bring the sanitizer runtime with it.
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>

namespace {

using tooltest::ToolResult;

TEST(ScanstrLibrary, NamesItselfLibscanstrSo)
{
    const ToolResult result = tooltest::runTool(READELF_PATH, {"-d", "-W", SCANSTR_LIBRARY});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("(SONAME)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Library soname: [libscanstr.so]"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("libstdc++"), std::string::npos) << "a preload library must not pull in C++";
}

TEST(ScanstrLibrary, ExportsStrstrOnlyAndNeverCallsTheCLibrarysOwn)
{
    const ToolResult result = tooltest::runTool(READELF_PATH, {"--dyn-syms", "-W", SCANSTR_LIBRARY});
    ASSERT_EQ(result.status, 0) << result.err;
    std::set<std::string> defined, undefined;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // "   Num:    Value          Size Type    Bind   Vis      Ndx Name"
        std::istringstream fields(line);
        std::string num, value, size, type, bind, vis, ndx, name;
        if (!(fields >> num >> value >> size >> type >> bind >> vis >> ndx >> name)
            || !std::isdigit(static_cast<unsigned char>(num[0])))
            continue;
        name = name.substr(0, name.find('@'));
        if (ndx == "UND")
            undefined.insert(name);
        else if (bind != "LOCAL")
            defined.insert(name);
    }
    EXPECT_EQ(defined, std::set<std::string> {"strstr"}) << result.out;
    EXPECT_EQ(undefined.count("strstr"), 0u) << result.out;
}

TEST(ScanstrLibrary, PreloadedItAnswersAProgramsStrstr)
{
    const ToolResult result = tooltest::runTool(SCANSTR_PROBE, {},
        {std::string("LD_PRELOAD=") + SCANSTR_LIBRARY, "LD_DEBUG=bindings", "LD_DEBUG_OUTPUT"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, "20010 cases, 0 wrong\n");
    // "binding file <probe> [0] to <library> [0]: normal symbol `strstr' ..."
    bool bound = false;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);)
        bound = bound
            || (line.find(std::string("to ") + SCANSTR_LIBRARY) != std::string::npos
                && line.find("symbol `strstr'") != std::string::npos
                && line.find("scanstr_preload_probe") != std::string::npos);
    EXPECT_TRUE(bound) << result.err.substr(0, 4000);
}

} // namespace
