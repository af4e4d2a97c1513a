// panelapp as a program: the refusals of a bad argument and of the scheduling option, the exit without a
// configuration service, and a run through a service with its logical threads. It is never run under FIFO
// or RR with a valid priority.
#include "liveservice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using panelharness::LiveService;
using zel::trellis::config::access::NetworkEventListener;

const std::string kPanelapp = ZEL_BUILD_DIR "/bin/panelapp";

// panelapp with the arguments, its standard error going to a file.
class Program
{
public:
    Program(std::vector<std::string> args, std::string errFile, const std::string& outFile = "/dev/null")
        : _errFile(std::move(errFile))
    {
        std::vector<char*> argv {const_cast<char*>(kPanelapp.c_str())};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, _errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&_pid, kPanelapp.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            wait();
        }
    }
    pid_t pid() const { return _pid; }
    // The exit status, -1 when it did not exit normally.
    int wait()
    {
        int status = 0;
        if (_pid <= 0 || ::waitpid(_pid, &status, 0) != _pid)
            return -1;
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string errors() const
    {
        std::ifstream in(_errFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string _errFile;
    pid_t _pid = -1;
};

struct RefusalRow
{
    const char* name;
    std::vector<std::string> args;
    const char* errors;
};

void PrintTo(const RefusalRow& row, std::ostream* os)
{
    *os << row.name;
}

class SchedRefusal : public testing::TestWithParam<RefusalRow>
{
};

TEST_P(SchedRefusal, PrintsTheRangeAndEndsWithOne)
{
    LiveService root; // a root for the error file; the program ends before it looks for the service
    Program p(GetParam().args, root.path("/stderr"));
    EXPECT_EQ(p.wait(), 1);
    EXPECT_EQ(p.errors(), GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(Panel, SchedRefusal,
    testing::Values(
        RefusalRow {"FifoWithoutPriority", {"-SCHED_FIFO"}, "Priority (0) out of range: [1..99]\n"},
        RefusalRow {"JunkPriority", {"-SCHED_RR=abc"}, "Priority (0) out of range: [1..99]\n"},
        RefusalRow {"TooHigh", {"-SCHED_OTHER", "-SCHED_FIFO=100"}, "Priority (100) out of range: [1..99]\n"},
        RefusalRow {"OverflowIsZero", {"-SCHED_RR=4294967297"}, "Priority (0) out of range: [1..99]\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// An argument that names nothing is refused before the program looks for the service: with one running,
// it would otherwise start as a second panel.
class ArgumentRefusal : public testing::TestWithParam<RefusalRow>
{
};

TEST_P(ArgumentRefusal, NamesTheArgumentAndEndsWithTwo)
{
    LiveService service;
    ASSERT_TRUE(service.ok());
    Program p(GetParam().args, service.path("/stderr"));
    EXPECT_EQ(p.wait(), 2);
    const std::string errors = p.errors();
    EXPECT_EQ(errors.substr(0, errors.find('\n') + 1), GetParam().errors);
    EXPECT_NE(errors.find("usage: panelapp"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Panel, ArgumentRefusal,
    testing::Values(RefusalRow {"UnknownOption", {"--bogus"}, "panelapp: unknown option --bogus\n"},
        RefusalRow {
            "AfterTheSchedulingOption", {"-SCHED_OTHER", "extra"}, "panelapp: unexpected argument extra\n"},
        RefusalRow {"UnknownPolicy", {"-SCHED_BATCH"}, "panelapp: unknown option -SCHED_BATCH\n"},
        // Refused before the priority is looked at.
        RefusalRow {"BeforeABadPriority", {"-x", "-SCHED_FIFO=100"}, "panelapp: unknown option -x\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Help, a refusal or a priority out of range: what the program says, then only the display driver's
// count as its one instance is destroyed on the way out.
TEST(Program, PrintsOnlyTheDisplayDriversCountOnItsWayOut)
{
    LiveService root;
    struct Run
    {
        std::vector<std::string> args;
        int status;
    };
    for (const Run& run : {Run {{"--help"}, 0}, Run {{"--bogus"}, 2}, Run {{"-SCHED_FIFO=999"}, 1}}) {
        const std::string out = root.path("/stdout");
        Program p(run.args, root.path("/stderr"), out);
        EXPECT_EQ(p.wait(), run.status) << run.args[0];
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        const std::string kCount = "RamTex _refcount = 1\n";
        const std::string said = text.str().substr(0, text.str().find(kCount));
        EXPECT_EQ(text.str(), said + kCount) << run.args[0];
        if (run.status == 0)
            EXPECT_EQ(said.rfind("usage: panelapp", 0), 0u) << said;
        else
            EXPECT_EQ(said, "") << run.args[0];
    }
}

TEST(Program, EndsWith255WithoutTheConfigurationService)
{
    LiveService service;
    ASSERT_TRUE(service.ok());
    service.process().stop(); // its ports stay in the environment; nobody answers there
    Program p({}, service.path("/stderr"));
    EXPECT_EQ(p.wait(), 255);
    EXPECT_EQ(p.errors(),
        "[UI] ERROR: "
        "CapTavinUIContainer/capConfigMessageQueueProxyR1::TOP::initialize:CapConfigMessageQueueProxy "
        "ConfigFactoryImpl::GetInstance().Connect(\"udp://127.0.0.1:43110/0\") FAILED EXITING\n");
}

std::set<std::string> threadNames(pid_t pid)
{
    std::set<std::string> names;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        std::ifstream comm(dir + "/" + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name))
            names.insert(name);
    }
    ::closedir(d);
    return names;
}

// Waits for a change of the parameter to the value (the listener was opened before the change).
bool waitForValue(NetworkEventListener& events, eParam_t id, uint32_t value, int timeoutMs = 10000)
{
    ConfigEvent e;
    while (events.WaitForConfigEvent(e, timeoutMs))
        if (e.GetParamID() == id && e.GetValue() == value)
            return true;
    return false;
}

TEST(Program, RunsUnderTheLastOptionWithItsLogicalThreadsAndShowsTheShutdown)
{
    LiveService service;
    ASSERT_TRUE(service.ok());
    NetworkEventListener events;
    ASSERT_TRUE(events.Open(&service.client()));
    Program p({"-SCHED_RR=10", "-SCHED_OTHER"}, service.path("/stderr"));
    ASSERT_GT(p.pid(), 0);
    ASSERT_TRUE(waitForValue(events, eParamID_PanelUIState, 3, 30000)) << p.errors();

    // Each logical thread names itself once it runs, which may come after the UI state.
    const std::set<std::string> expected {"panelapp", "AsyncConfigMess", "AudioLEDUpdateT", "KeyScanThread",
        "PushButtonInter", "UpdateTimecodeV"};
    std::set<std::string> names = threadNames(p.pid());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::includes(names.begin(), names.end(), expected.begin(), expected.end())
        && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        names = threadNames(p.pid());
    }
    for (const std::string& name : expected)
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(::sched_getscheduler(p.pid()), SCHED_OTHER);

    // The UI state 3 is written once the event handler listens, so one shutdown is seen; it is announced
    // again (the shutdown alone: a Running would reach a panel that never went down) only in case the
    // datagram was lost.
    bool shownDown = false;
    for (int attempt = 0; attempt < 3 && !shownDown; ++attempt) {
        ASSERT_TRUE(service.client().SetUInt32(eParamID_SystemState, 9));
        shownDown = waitForValue(events, eParamID_PanelUIState, 6, 10000);
    }
    EXPECT_TRUE(shownDown);
    EXPECT_EQ(p.errors(), "");
}

} // namespace
