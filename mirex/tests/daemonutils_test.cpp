// Daemonizer signals, pid file and detaching; ThreadSleep arithmetic.
#include "mirex/daemonutils.h"
#include "mirex/threadsleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drives the daemon code in separate processes and checks what they leave behind: exit status,
// captured output, the pid file and entries under /proc. The signal cases go through the fixture,
// which builds a sysroot, forks a child pointed at it by ZEL_SYSROOT, and reads the child's output
// once it has ended. The detaching case instead runs the helper program and follows the process
// named in its pid file. The callback counters are plain globals; they rise in the forked child,
// so one case's counts don't reach the next. The timespec and sleep cases at the end run in the
// test process itself.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int g_hookCalls = 0;
int g_hookSignal = 0;
void hook(int signal)
{
    ++g_hookCalls;
    g_hookSignal = signal;
}

int g_statusCalls = 0;
std::string status()
{
    ++g_statusCalls;
    return "fine";
}

// Each case runs in a child with its own sysroot and its standard error in a file; the child
// reports failed checks through its exit status.
class DaemonizerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/mirex_daemon_XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "var/run");
        fs::create_directories(root / "dev");
        // The pid file is named after the running program, not after the name given to
        // setupSignalHandler, which is "gate" in these cases.
        pidFile = root / "var/run" / (std::string(program_invocation_short_name) + ".pid");
    }
    void TearDown() override { fs::remove_all(root); }

    // Gives back body's exit code, or 1000 plus the signal number when a signal ended the child.
    // SIGTERM would give 1015, which no exit code can equal, as those end at 255.
    template <typename Body> int inChild(Body body)
    {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("ZEL_SYSROOT", root.c_str(), 1);
            int err = open((root / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int out = open((root / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Replacing the descriptors, not just the streams, also catches text that a signal
            // handler sends with a plain write.
            dup2(err, STDERR_FILENO);
            dup2(out, STDOUT_FILENO);
            // _exit skips the exit handlers and buffered output that the child inherited from the
            // test process.
            _exit(body());
        }
        int st = 0;
        waitpid(pid, &st, 0);
        childPid = pid;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
    }

    std::string message(pid_t pid, const char* prefix, int signal) const
    {
        return std::string(prefix) + ":  Received SIGNAL " + std::to_string(signal)
            + ", shutting down (PID:" + std::to_string(pid) + ")\n";
    }

    fs::path root;
    fs::path pidFile;
    pid_t childPid = 0;
};

TEST_F(DaemonizerTest, TermRemovesPidFileWithoutCleanupFlag)
{
    const fs::path pidPath = pidFile;
    // A failed check in the child returns its own code from 2 up, so the number in the failure
    // message tells which step went wrong.
    EXPECT_EQ(inChild([&] {
        Daemonizer::setupSignalHandler("gate", hook, nullptr, false);
        if (slurp(pidPath) != std::to_string(getpid()) + "\n")
            return 2;
        struct sigaction usr1;
        sigaction(SIGUSR1, nullptr, &usr1);
        if (usr1.sa_handler != SIG_DFL)
            return 3;
        // In a single-threaded process raise returns only after the handler has run, so its
        // effects can be checked on the next line.
        raise(SIGTERM);
        if (g_hookCalls != 1 || g_hookSignal != SIGTERM || Daemonizer::killed != 1)
            return 4;
        char byte = 0;
        if (read(Daemonizer::signalPipe(), &byte, 1) != 1 || byte != SIGTERM)
            return 5;
        return fs::exists(pidPath) ? 6 : 0;
    }),
        0);
    EXPECT_EQ(slurp(root / "stderr"), message(childPid, "gate", 15));
    EXPECT_EQ(Daemonizer::name, "") << "the test process itself is untouched";
}

TEST_F(DaemonizerTest, CleanupFlagKeepsPidFileUntilSetDone)
{
    const fs::path pidPath = pidFile;
    EXPECT_EQ(inChild([&] {
        Daemonizer::setupSignalHandler("gate", hook, nullptr, true);
        raise(SIGINT);
        raise(SIGINT);
        if (Daemonizer::killed != 2 || g_hookCalls != 2)
            return 2;
        // The two signals have already been counted, so the wait has its reason to end; if it
        // needed a new signal, the case would hang.
        Daemonizer::sleepUntilKilled(); // returns at once
        if (!fs::exists(pidPath))
            return 3;
        Daemonizer::setDone();
        return fs::exists(pidPath) ? 4 : 0;
    }),
        0);
    EXPECT_EQ(slurp(root / "stderr"), message(childPid, "gate", 2) + message(childPid, "gate", 2));
}

TEST_F(DaemonizerTest, SetDoneWithoutCleanupFlagPrintsUsage)
{
    EXPECT_EQ(inChild([&] {
        Daemonizer::setupSignalHandler("gate", nullptr, nullptr, false);
        Daemonizer::setDone();
        return fs::exists(pidFile) ? 2 : 0;
    }),
        0);
    EXPECT_EQ(
        slurp(root / "stderr"), "gate:  setDone usage: Call daemonize with hasCleanupAfterKilled=true\n");
}

TEST_F(DaemonizerTest, Usr1CallsTheStatusFunctionAndPrintsItsText)
{
    EXPECT_EQ(inChild([&] {
        Daemonizer::setupSignalHandler("gate", nullptr, status, true);
        raise(SIGUSR1); // would end the process without a handler
        char byte = 0;
        if (read(Daemonizer::signalPipe(), &byte, 1) != 1 || byte != SIGUSR1)
            return 2;
        if (g_statusCalls != 1)
            return 4;
        // SIGUSR1 asks for the status text and must not count as a request to end.
        return Daemonizer::killed == 0 ? 0 : 3;
    }),
        0);
    EXPECT_EQ(slurp(root / "stderr"), "gate: fine\n");
}

TEST_F(DaemonizerTest, CrashLeavesBacktraceAndNoPidFile)
{
    EXPECT_EQ(inChild([&] {
        Daemonizer::setupSignalHandler("gate", nullptr, nullptr, true);
        // The 0 below is reached only if raise returns. The expected 157 is under 1000, so the
        // process has to end by an exit of its own and not by the signal.
        raise(SIGSEGV);
        return 0;
    }),
        157);
    EXPECT_FALSE(fs::exists(pidFile));
    EXPECT_FALSE(slurp(root / "stdout").empty());
}

// /proc/<pid>/stat fields after the command name: state, ppid, pgrp, session.
struct ProcStat
{
    char state = '?';
    pid_t ppid = 0, pgrp = 0, session = 0;
};

// For a process that is gone the text is empty and the defaults stay, so state '?' means that
// there is no such process.
ProcStat procStat(pid_t pid)
{
    ProcStat st;
    const std::string text = slurp("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces and parentheses itself. In "12 (a) b) S 1 7 7" the last ')'
    // is the one that closes it, and two characters further on stands the state.
    const size_t close = text.rfind(')');
    if (close != std::string::npos)
        std::sscanf(text.c_str() + close + 2, "%c %d %d %d", &st.state, &st.ppid, &st.pgrp, &st.session);
    return st;
}

// Polls up to 200 times, 25 ms apart, so it gives up after about five seconds.
template <typename Pred> bool waitFor(Pred pred)
{
    for (int i = 0; i < 200; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

TEST_F(DaemonizerTest, DetachesWritesPidFileAndEndsOnTerm)
{
    const std::string helper = std::string(ZEL_BUILD_DIR) + "/tests/mirex_daemon_helper";
    std::ofstream(root / "dev/console").close();
    const fs::path pidPath = root / "var/run/mirex_daemon_helper.pid";

    pid_t launcher = fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        setenv("ZEL_SYSROOT", root.c_str(), 1);
        execl(helper.c_str(), helper.c_str(), nullptr);
        // Reached only when the helper can't be started; the status check below then fails at once
        // instead of waiting for a pid file.
        _exit(127);
    }
    int st = 0;
    waitpid(launcher, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0) << "the first parent ends with 0";

    // Waits for content and not mere existence, since the file can be seen between its creation
    // and the write, and stoi throws on empty text.
    ASSERT_TRUE(waitFor([&] { return !slurp(pidPath).empty(); })) << "no pid file";
    const pid_t daemon = std::stoi(slurp(pidPath));
    // The intermediate parent may still be exiting when the pid file appears.
    EXPECT_TRUE(waitFor([&] { return procStat(daemon).ppid == 1; })) << "orphaned to init";
    const ProcStat ps = procStat(daemon);
    EXPECT_NE(ps.session, getsid(0)) << "own session";
    // A process that doesn't lead its session can't gain a controlling terminal by opening one.
    EXPECT_NE(ps.session, daemon) << "not a session leader after the second fork";
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(daemon) + "/cwd"), "/tmp");
    EXPECT_NE(slurp("/proc/" + std::to_string(daemon) + "/status").find("Umask:\t0022"), std::string::npos);

    ASSERT_EQ(kill(daemon, SIGTERM), 0);
    EXPECT_TRUE(waitFor([&] { return !fs::exists(pidPath); })) << "setDone removes the pid file";
    // 'Z' counts as ended too: the process is finished, but its new parent may not have collected
    // it yet.
    EXPECT_TRUE(waitFor([&] {
        const char state = procStat(daemon).state;
        return state == '?' || state == 'Z';
    }));
    EXPECT_EQ(slurp(root / "dev/console"), message(daemon, "helper", 15));
}

struct AddCase
{
    const char* name;
    long nanoseconds;
    timespec start, expected;
};

void PrintTo(const AddCase& c, std::ostream* os)
{
    *os << c.name;
}

class AddNanoseconds : public testing::TestWithParam<AddCase>
{
};

TEST_P(AddNanoseconds, Sums)
{
    timespec t = GetParam().start;
    ThreadSleep::addNanosecondsToTimespec(GetParam().nanoseconds, &t);
    EXPECT_EQ(t.tv_sec, GetParam().expected.tv_sec);
    EXPECT_EQ(t.tv_nsec, GetParam().expected.tv_nsec);
}

// In the first row 2500000000 ns is 2 s and 500000000 ns; added to 600000000 that makes
// 1100000000, so one more second is carried and 13 s, 100000000 ns remain. ExactCarry reaches a
// billion exactly, which must not stay in tv_nsec.
const AddCase kAddCases[] = {
    {"SecondsAndCarry", 2500000000, {10, 600000000}, {13, 100000000}},
    {"WholeSecond", 1000000000, {10, 5}, {11, 5}},
    {"NoCarry", 1000, {1, 5}, {1, 1005}},
    {"ExactCarry", 999999999, {1, 1}, {2, 0}},
    {"Zero", 0, {4, 7}, {4, 7}},
};
INSTANTIATE_TEST_SUITE_P(ThreadSleep, AddNanoseconds, testing::ValuesIn(kAddCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadSleep, SleepsAtLeastTheTimeGiven)
{
    ThreadSleep sleeper;
    const auto start = std::chrono::steady_clock::now();
    sleeper.sleep(30000000);
    // One millisecond of slack is left below the 30 ms asked for. There is no upper bound, because
    // a busy machine may wake the thread much later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

} // namespace
