// Every program of the system asked for help and given a bad argument: the status it ends with, the text it
// answers with, and that it answered before doing anything else (nothing made in its appliance root, no
// shared memory under its prefix, no daemon left behind).
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs each row of kRows as a gtest case of its own. The fixture makes an empty temporary
// directory, and the test starts the program with that directory as ZEL_SYSROOT and with a shared
// memory prefix that no other case uses. Once runTool() returns, the status and the expected text
// are compared, and the directory and /dev/shm are searched for anything the program made. The
// directory is removed last, so a further program needs only new rows.
enum class Stream { Out, Err };

// The rows are filled by position, so the order of these fields must not change without changing
// the table.
struct ProgramRow
{
    // Used in the test's name, where gtest wants unique letters, digits and underscores, and also
    // in the shared memory prefix.
    const char* name;
    const char* program; // under the build tree
    std::vector<std::string> args;
    // A 2 asks for more than the number: the test then also wants a usage text on standard error,
    // whatever stream names.
    int status;
    Stream stream; // where `text` must appear
    // Needs to be only a part of the output, so "usage: daxhost" holds whatever options the usage
    // goes on to list.
    const char* text;
};

// The help rows print the usage on standard output and end with 0. The bad arguments end with 2 and a line
// naming them, except where the program's own exit statuses are fixed: grv4state's errors end with 255,
// sysrefresh's options with 1, hfslabel's argument count with 255, diskprep's refusals with 0 (its 1 means
// a table was installed); prodsniff ignores its arguments.
// clang-format off
const ProgramRow kRows[] = {
    {"DaxdemoHelp",          "bin/daxdemo",          {"--help"},            0,   Stream::Out, "usage: daxdemo"},
    {"DaxdemoBad",           "bin/daxdemo",          {"-x"},                2,   Stream::Err, "unknown option -x"},
    {"DaxhostHelp",          "bin/daxhost",          {"--help"},            0,   Stream::Out, "usage: daxhost"},
    {"DaxhostBad",           "bin/daxhost",          {"--device"},          2,   Stream::Err, "unknown option --device"},
    {"DaxloopHelp",          "bin/daxloop",          {"-h"},                0,   Stream::Out, "usage: daxloop"},
    {"DaxloopBad",           "bin/daxloop",          {"-n", "many"},        2,   Stream::Err, "-n many"},
    {"MoxHelp",              "bin/mox",              {"--help"},            0,   Stream::Out, "Usage: mox [flags]"},
    {"MoxShortHelp",         "bin/mox",              {"-d", "-h"},          0,   Stream::Out, "Usage: mox [flags]"},
    {"MoxBad",               "bin/mox",              {"-d", "-x"},          2,   Stream::Err, "mox: -x: invalid option"},
    {"MoxClipMissing",       "bin/mox",              {"-d", "-c"},          2,   Stream::Err, "mox: -c: missing argument"},
    {"ParamstoredHelp",      "bin/paramstored",      {"--help"},            0,   Stream::Out, "usage: paramstored"},
    {"ParamstoredBad",       "bin/paramstored",      {"--port", "http"},    2,   Stream::Err, "--port http"},
    {"ParamctlHelp",         "bin/paramctl",         {"--help"},            0,   Stream::Out, "usage: paramctl"},
    {"ParamctlBad",          "bin/paramctl",         {"watch", "abc"},      2,   Stream::Err, "COUNT abc"},
    {"Grv4simctlHelp",       "bin/grv4simctl",       {"--help"},            0,   Stream::Out, "usage: "},
    {"Grv4simctlNoBoard",    "bin/grv4simctl",       {"status"},            2,   Stream::Err, "GRV4SIM_CONTROL"},
    {"MoviecheckHelp",       "tests/moviecheck",     {"--help"},            0,   Stream::Out, "usage: moviecheck"},
    {"MoviecheckBad",        "tests/moviecheck",     {"--ring", "0", "a.mov"}, 2, Stream::Err, "--ring 0"},
    {"SysrefreshHelp",       "bin/sysrefresh",       {"--help"},            0,   Stream::Out, "Usage: sysrefresh"},
    {"SysrefreshBad",        "bin/sysrefresh",       {"-x"},                1,   Stream::Out, "Unknown option 'x'"},
    {"DiskprepHelp",         "bin/diskprep",         {"--help"},            0,   Stream::Out, "usage: diskprep"},
    {"DiskprepBad",          "bin/diskprep",         {"-x"},                0,   Stream::Out, "device: -x"},
    {"Grv4stateHelp",        "bin/grv4state",        {"--help"},            0,   Stream::Out, "usage:  grv4state"},
    {"Grv4stateBad",         "bin/grv4state",        {"-x"},                255, Stream::Out, "invalid switch x"},
    {"ProdsniffHelp",        "bin/prodsniff",        {"--help"},            0,   Stream::Out, "usage: prodsniff"},
    {"ProdsniffIgnores",     "bin/prodsniff",        {"-x"},                0,   Stream::Err, "GetProductID(): 0x"},
    {"HfslabelHelp",         "bin/hfslabel",         {"--help"},            0,   Stream::Out, "hfslabel <device> [name]"},
    {"HfslabelBad",          "bin/hfslabel",         {"a", "b", "c"},       255, Stream::Err, "hfslabel <device> [name]"},
    {"HfsimageHelp",         "tests/hfsimage",       {"--help"},            0,   Stream::Out, "usage: hfsimage"},
    {"HfsimageBad",          "tests/hfsimage",       {"f", "n", "1000"},    2,   Stream::Err, "block size 1000"},
    {"GangdHelp",            "bin/gangd",            {"--help"},            0,   Stream::Out, "usage: gangd"},
    {"GangdBad",             "bin/gangd",            {"--foreground"},      2,   Stream::Err, "unknown option --foreground"},
    {"PeerlinkdHelp",        "bin/peerlinkd",        {"-h"},                0,   Stream::Out, "usage: peerlinkd"},
    {"PeerlinkdBad",         "bin/peerlinkd",        {"-x"},                2,   Stream::Err, "unknown option -x"},
    {"Grv4dHelp",            "bin/grv4d",            {"--help"},            0,   Stream::Out, "usage: grv4d"},
    {"Grv4dBad",             "bin/grv4d",            {"-d"},                2,   Stream::Err, "unexpected argument -d"},
    {"Grv4dprobeHelp",       "tests/grv4dprobe",     {"--help"},            0,   Stream::Out, "usage: grv4dprobe"},
    {"Grv4dprobeBad",        "tests/grv4dprobe",     {"-b", "x", "read", "0"}, 2, Stream::Err, "-b x"},
    {"OptionsdHelp",         "bin/optionsd",         {"--help"},            0,   Stream::Out, "usage: optionsd"},
    {"OptionsdBad",          "bin/optionsd",         {"--listen", "80"},    2,   Stream::Err, "--listen 80"},
    {"TavinRouteSimHelp",    "bin/tavin-route-sim",  {"--help"},            0,   Stream::Out, "usage: tavin-route-sim"},
    {"TavinRouteSimBad",     "bin/tavin-route-sim",  {"size=1920x1080", "rat=25"}, 2, Stream::Err, "unknown argument rat=25"},
    {"PanelLcdstartupHelp",  "bin/panel_lcdstartup", {"--help"},            0,   Stream::Out, "usage: panel_lcdstartup"},
    {"PanelLcdstartupBad",   "bin/panel_lcdstartup", {"-o", "out.png"},     2,   Stream::Err, "unknown option -o"},
    {"PanelPagepngHelp",     "bin/panel_pagepng",    {"--help"},            0,   Stream::Out, "usage: panel_pagepng"},
    {"PanelPagepngBad",      "bin/panel_pagepng",    {"menu", "out.png"},   2,   Stream::Err, "unknown page menu"},
    {"PanelappHelp",         "bin/panelapp",         {"--help"},            0,   Stream::Out, "usage: panelapp"},
    {"PanelkitHostHelp",     "tests/panelkit_host",  {"--help"},            0,   Stream::Out, "usage: panelkit_host"},
    {"PanelkitHostBad",      "tests/panelkit_host",  {"a", "b"},            2,   Stream::Err, "unexpected argument b"},
};
// clang-format on

std::vector<std::string> entries(const std::string& dir)
{
    // A directory that cannot be opened gives an empty list, the same as an empty one. The names
    // come in the order readdir() gives them, which is not sorted.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        // Every directory lists itself and its parent; with those two kept, an untouched root
        // would not count as empty.
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// The directory is made anew for each row, so what one program leaves behind cannot be blamed on
// the next.
class ProgramCommandLine : public testing::TestWithParam<ProgramRow>
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/commandline_test-XXXXXX";
        // SetUp() returns void, so a fatal check is possible here. When it fails, gtest skips the
        // test body but still calls TearDown().
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        _root = pattern;
    }
    void TearDown() override
    {
        // The path consists of the fixed pattern and the characters mkdtemp() puts in, so it holds
        // no quote that could end the quoted argument.
        const std::string command = "rm -rf '" + _root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string _root;
};

TEST_P(ProgramCommandLine, AnswersBeforeDoingAnything)
{
    const ProgramRow& row = GetParam();
    // The process number and the row's name keep cases apart when several test processes run at
    // once. /dev/shm is shared by the whole machine, so the check at the end can only judge names
    // that carry this prefix.
    const std::string shmPrefix = "commandline_test_" + std::to_string(::getpid()) + "_" + row.name + "_";
    // ZEL_BUILD_DIR has to be defined as a string literal, because it is joined with "/" at
    // compile time.
    const tooltest::ToolResult result = tooltest::runTool(std::string(ZEL_BUILD_DIR "/") + row.program, row.args,
        {"ZEL_SYSROOT=" + _root, "MOX_SHM_PREFIX=" + shmPrefix, "GRV4SIM_CONTROL", "GRV4SIM_SCENARIO",
            // No configuration service answers on these.
            "ZEL_PARAMSTORE_PORT=1", "ZEL_PARAMSTORE_EVENTS_PORT=1"});

    EXPECT_EQ(result.status, row.status) << result.out << result.err;
    // Both choices are members of result, so this refers to one of them without a copy.
    const std::string& text = row.stream == Stream::Out ? result.out : result.err;
    EXPECT_NE(text.find(row.text), std::string::npos) << "out: " << result.out << "\nerr: " << result.err;
    // Bad arguments that end with another status, such as SysrefreshBad with 1 or Grv4stateBad
    // with 255, are not held to this.
    if (row.status == 2) {
        std::string err = result.err;
        // The programs write both "usage" and "Usage", so case is removed first. The cast is
        // needed because tolower() is undefined for negative values, which a plain char can have
        // for bytes above 127.
        for (char& c : err)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(err.find("usage"), std::string::npos) << result.err;
    }
    // gtest evaluates the message only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(entries(_root).empty()) << "made under its root: " << entries(_root).front();
    // The prefix is searched anywhere in the name, so an object with something put in front of it
    // is found too.
    for (const std::string& name : entries("/dev/shm"))
        EXPECT_EQ(name.find(shmPrefix), std::string::npos) << "left in /dev/shm: " << name;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLine, testing::ValuesIn(kRows),
    [](const testing::TestParamInfo<ProgramRow>& info) { return std::string(info.param.name); });

} // namespace
