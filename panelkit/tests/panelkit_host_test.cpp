// The outside host: libpanelkit loaded at run time draws a centred text on the simulated module.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct HostRun
{
    std::string out;
    int status = -1;
};

HostRun runHost(const std::string& text)
{
    HostRun run;
    const std::string command = std::string(ZEL_BUILD_DIR) + "/tests/panelkit_host '" + text + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.out += buffer;
    run.status = ::pclose(pipe);
    return run;
}

struct HostRow
{
    const char* name;
    const char* text;
    const char* draw; // window select, cursor, text
};

void PrintTo(const HostRow& row, std::ostream* os)
{
    *os << row.name;
}

class PanelkitHostTest : public testing::TestWithParam<HostRow>
{
};

TEST_P(PanelkitHostTest, DrawsTheCentredTextOnTheModule)
{
    const HostRun run = runHost(GetParam().text);
    EXPECT_EQ(run.status, 0);
    // The host's own lines come first; what the library prints as it unloads may follow.
    const std::string expected = "construct: 1F 58 08 1B 40 1F 58 08\n"
                                 "define: 1F 28 77 02 01 01 00 00 01 00 8C 00 01 00\n"
                                 "draw: "
        + std::string(GetParam().draw) + "\nwaited: 105000 us\n";
    EXPECT_EQ(run.out.substr(0, expected.size()), expected) << run.out;
}

// "Hi" is 8 pixels wide: x = 70 - 4. "Mirex Nova" is 53: x = 70 - 26.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, PanelkitHostTest, testing::Values(
    HostRow{"Hi", "Hi", "1F 28 77 01 01 1F 24 42 00 00 00 48 69"},
    HostRow{"MirexNova", "Mirex Nova", "1F 28 77 01 01 1F 24 2C 00 00 00 4D 69 72 65 78 20 4E 6F 76 61"}),
    [](const testing::TestParamInfo<HostRow>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
