// grv4state run as a process on a simulated board set up by a scenario file: what it prints and how it
// ends for each set of switches, and its wait for a state that another process changes.
#include "grv4sim.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using tooltest::TempFile;
using tooltest::ToolProcess;
using tooltest::ToolResult;

// Starts the real tool as a child process and compares its output and exit status with expected
// values. Most cases are rows of a table: the row's scenario text goes into a temporary file,
// boardEnv() names that file in the tool's environment, and runTool() returns what the tool
// printed. The waiting test instead keeps the tool running and talks to its simulated board
// through a control socket, first to see that it is polling and then to change the state. A last
// small table covers waits that run out. This text must match the tool's usage lines exactly, down
// to the blank one at the end.
const char* const kUsage = "usage:  grv4state [switches]\n"
                           "  -bN            N = board number\n"
                           "  -sN            state 'enable', 'sleep', 'disable' (~ = not)\n"
                           "  -wN            wait for state, N = timeout (milliseconds)\n"
                           "  -h -?          help\n"
                           "  -q             quiet output\n"
                           "\n";

// The tool's board comes from the scenario file; no control socket unless a test asks for one.
std::vector<std::string> boardEnv(const std::string& scenario, const std::string& control = {})
{
    // Without a control path the entry is the bare variable name with no "=", and the play log is
    // passed that way in both cases.
    return {"GRV4SIM_SCENARIO=" + scenario,
        control.empty() ? "GRV4SIM_CONTROL" : "GRV4SIM_CONTROL=" + control, "GRV4SIM_PLAY_LOG"};
}

struct StateRow
{
    // Used for the test's name and for the scenario file's name, so it must be unique and made of
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    const char* scenario;
    // The whole standard output, compared exactly. It is a std::string because many rows join a
    // literal and kError.
    std::string out;
    int status;
};

void PrintTo(const StateRow& row, std::ostream* os)
{
    *os << row.name;
}

// Needs no set-up of its own, since each run writes its own scenario file and starts a fresh
// process.
class Grv4StateTable : public testing::TestWithParam<StateRow>
{
};

// One run per row. For "-z word -b" the tool prints "invalid switch z" with no line end, then the
// complaints about "word" and the missing number, and last kError with status 255, which shows
// that parsing goes on after an error.
TEST_P(Grv4StateTable, PrintsAndEndsAsExpected)
{
    const StateRow& row = GetParam();
    // A named object, so that it outlives the run that reads the file.
    TempFile scenario(std::string("grv4state_") + row.name + ".json", row.scenario);
    const ToolResult result = tooltest::runTool(GRV4STATE_PATH, row.args, boardEnv(scenario.path()));
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.status, row.status) << result.err;
    // The tool prints its error messages on standard output too, so anything on standard error is
    // unexpected, even in the rows that end with 255.
    EXPECT_EQ(result.err, "");
}

const char* const kEnable = R"({"hardwareState": "enable"})";
const char* const kSleep = R"({"hardwareState": "sleep"})";
const char* const kDisable = R"({"hardwareState": "disable"})";
// A std::string and not a literal, so that a literal can be joined to it with + in the table.
const std::string kError = "An error was thrown\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Switches, Grv4StateTable, testing::Values(
    StateRow{"NoSwitchesEnable",       {},                         kEnable,  "enable\n", 0},
    StateRow{"NoSwitchesSleep",        {},                         kSleep,   "sleep\n", 0},
    StateRow{"NoSwitchesUnknown",      {},                         R"({"hardwareState": 7})", "unknown\n", 0},
    StateRow{"QuietPrintsNothing",     {"-q"},                     kDisable, "", 0},
    StateRow{"ExpectedStateDiffers",   {"-ssleep"},                kEnable,  "enable failed\n", 1},
    StateRow{"NegatedStateDiffers",    {"-s~sleep"},               kEnable,  "enable passed\n", 0},
    StateRow{"NegatedStateMatches",    {"-s~enable"},              kEnable,  "enable failed\n", 1},
    StateRow{"ExpectedStateMatches",   {"-sdisable"},              kDisable, "disable passed\n", 0},
    StateRow{"UpperCaseSwitchLetters", {"-Sdisable", "-B0", "-Q"}, kDisable, "", 0},
    StateRow{"QuietFailure",           {"-q", "-senable"},         kSleep,   "", 1},
    StateRow{"UnknownStateWordIgnored",{"-sawake"},                kSleep,   "sleep\n", 0},
    StateRow{"LaterStateWins",         {"-ssleep", "-senable"},    kEnable,  "enable passed\n", 0},
    StateRow{"WaitOfZeroIgnored",      {"-ssleep", "-w0"},         kEnable,  "enable failed\n", 1},
    StateRow{"WaitForAStateAlreadyIn", {"-senable", "-w60000"},    kEnable,  "enable passed\n", 0},
    StateRow{"Help",                   {"-h"},                     kEnable,  kUsage, 0},
    StateRow{"HelpQuestionMark",       {"-q", "-?", "-x"},         kEnable,  kUsage, 0},
    StateRow{"LongHelp",               {"--help"},                 kEnable,  kUsage, 0},
    StateRow{"BareWord",               {"enable"},                 kEnable,  "error: bad parameter enable\n" + kError, 255},
    StateRow{"BoardWithoutNumber",     {"-b"},                     kEnable,  "error: missing board number\n" + kError, 255},
    StateRow{"WaitWithoutNumber",      {"-senable", "-wsoon"},     kEnable,  "error: missing max wait time\n" + kError, 255},
    StateRow{"InvalidSwitch",          {"-x"},                     kEnable,  "invalid switch x" + kError, 255},
    StateRow{"ErrorsDoNotStopParsing", {"-z", "word", "-b"},       kEnable,
             "invalid switch zerror: bad parameter word\nerror: missing board number\n" + kError, 255},
    StateRow{"BoardBeyondTheCount",    {"-b1"},                    kEnable,
             "Error: There are only 1 devices to choose from\n" + kError, 255},
    StateRow{"NegativeBoard",          {"-b-1"},                   kEnable,
             "Error: There are only 1 devices to choose from\n" + kError, 255},
    StateRow{"NoBoard",                {},                         R"({"devices": 0})",
             "Error: There are only 0 devices to choose from\n" + kError, 255},
    StateRow{"SearchFails",            {},                         R"({"failures": [{"call": "FindLocalDevices", "status": -2}]})",
             "Error: Could not discover local devices (status:-2)\n" + kError, 255},
    StateRow{"CreateFails",            {},                         R"({"failures": [{"call": "CreateLocalDevice", "status": -1}]})",
             "device 0 create failed" + kError, 255},
    StateRow{"OpenFails",              {"-q"},                     R"({"failures": [{"call": "device.Open", "status": -2}]})",
             "device 0 open failed" + kError, 255}),
    [](const testing::TestParamInfo<StateRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Grv4State, DemoBoardIsEnabledSoSleepFails)
{
    // Uses a scenario file from the source tree in place of one written by the test, so a change
    // of the state in that file changes this result.
    const ToolResult result = tooltest::runTool(GRV4STATE_PATH, {"-ssleep"},
        boardEnv(std::string(ZEL_SOURCE_DIR) + "/platform/grv4/scenarios/demo-1080i2997.json"));
    EXPECT_EQ(result.out, "enable failed\n");
    EXPECT_EQ(result.status, 1);
}

// Polls until the condition holds or 30 seconds have passed. The condition is tested before the
// deadline, so one that already holds returns true without a pause.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// How often the board in the tool's process has been asked for its state (-1 while it does not answer).
long stateReads(const std::string& control)
{
    // Asks the simulated board over the control socket and takes the number after the last " reads
    // ": an answer ending in " reads 12" gives 12.
    std::string answer;
    // Expected at first, while the new process has not opened its socket; -1 is below the count
    // waited for, so waitFor simply asks again.
    if (!grv4sim::sendControlCommand(control, "state", answer, 200))
        return -1;
    const size_t at = answer.rfind(" reads ");
    // The 7 is the length of " reads " with both spaces; it must change together with the text
    // searched for.
    return at == std::string::npos ? -1 : std::stol(answer.substr(at + 7));
}

// The order matters: start the tool on a sleeping board, see it poll, change the state, then
// collect the result. A change made before the tool's first reading would let it pass without ever
// entering the wait loop.
TEST(Grv4StateWait, PassesOnceAnotherProcessChangesTheState)
{
    TempFile scenario("grv4state_wait.json", kSleep);
    const std::string control = TempFile::tempPath("grv4state_wait.sock");
    // Runs alongside the test. The 60-second wait is longer than the 30 seconds waitFor allows, so
    // the tool should still be waiting when the state changes.
    ToolProcess tool(GRV4STATE_PATH, {"-senable", "-w60000"}, boardEnv(scenario.path(), control));
    ASSERT_TRUE(tool.started());
    // The tool is in its wait loop once it has read the state more than once.
    ASSERT_TRUE(waitFor([&] { return stateReads(control) >= 2; }));
    std::string answer;
    ASSERT_TRUE(grv4sim::sendControlCommand(control, "state enable", answer)) << answer;
    // Collects the output and exit status; the socket check below makes sense only once the tool
    // has ended.
    const ToolResult result = tool.finish();
    EXPECT_EQ(result.out, "enable passed\n");
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat st;
    // A failing stat is the good outcome here: the socket's path no longer exists.
    EXPECT_NE(::stat(control.c_str(), &st), 0) << "the tool's control socket is left behind";
}

// Has no scenario or status because the test fixes both: a board that stays asleep, and exit
// status 1.
struct WaitRow
{
    const char* name;
    std::vector<std::string> args;
    const char* out;
};

void PrintTo(const WaitRow& row, std::ostream* os)
{
    *os << row.name;
}

class Grv4StateWaitRunsOut : public testing::TestWithParam<WaitRow>
{
};

// The board never reaches enable, so the tool has to use up its whole wait before it fails. The
// loud row prints "sleep failed", naming the state last read and not the one expected.
TEST_P(Grv4StateWaitRunsOut, EndsWithOneAfterTheWait)
{
    TempFile scenario(std::string("grv4state_") + GetParam().name + ".json", kSleep);
    // Taken before the process starts, so the measured time includes its start-up and can only be
    // longer than the wait itself.
    const auto start = std::chrono::steady_clock::now();
    const ToolResult result = tooltest::runTool(GRV4STATE_PATH, GetParam().args, boardEnv(scenario.path()));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.status, 1) << result.err;
    // Matches the -w500 in both rows, so change them together. There is no upper limit, since a
    // busy machine may take much longer.
    EXPECT_GE(waited, std::chrono::milliseconds(500));
}

// Both rows wait for enable on a sleeping board; the quiet one shows that -q drops the verdict
// line but keeps the exit status.
INSTANTIATE_TEST_SUITE_P(Grv4State, Grv4StateWaitRunsOut,
    testing::Values(WaitRow {"Loud", {"-senable", "-w500"}, "sleep failed\n"},
        WaitRow {"Quiet", {"-q", "-senable", "-w500"}, ""}),
    [](const testing::TestParamInfo<WaitRow>& info) { return std::string(info.param.name); });

} // namespace
