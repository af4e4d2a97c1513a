// Start-up of the recorder: kernel command line, signal reports, and the start-up run as a process
// (lock before pid file, daemon mode, debug-mode signals, the log file).
#include "moxstartup.h"
#include "moxtestfiles.h"
#include "recordertestsupport.h"
#include "signalrelay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using recordertest::readFile;
using recordertest::waitUntil;
using recordertest::writeFile;

namespace {

// A private appliance root with the directories the daemon writes into.
class SysRoot
{
public:
    // Builds the root in full before a test starts a process in it. ZEL_SYSROOT is set in the test
    // process itself, and StartupProcess::start() copies the current environment, so the children
    // inherit it.
    SysRoot()
    {
        for (const char* dir : {"var/lock", "var/run", "proc", "dev"})
            QDir().mkpath(_dir.filePath(QLatin1String(dir)));
        // A small machine, so the 45 % pool reserve stays small.
        EXPECT_TRUE(writeFile(path("/proc/meminfo"), "MemTotal:        8192 kB\n"));
        EXPECT_TRUE(writeFile(path("/dev/console"), ""));
        qputenv("ZEL_SYSROOT", _dir.path().toLocal8Bit());
    }
    // The body runs before _dir is destroyed, so the variable is gone before the directory it
    // names is removed.
    ~SysRoot() { qunsetenv("ZEL_SYSROOT"); }
    // Plain concatenation, so appliancePath has to begin with a slash: "/dev/console" becomes the
    // temporary directory plus "/dev/console".
    QString path(const QString& appliancePath) const { return _dir.path() + appliancePath; }

private:
    QTemporaryDir _dir;
};

// Builds the expected text with snprintf from the same record and compares it with formatReport().
// The rows cover a sent signal with a context, a fault with an address but no context, and a
// signal without a record.
TEST(SignalReport, MatchesPrintfFormat)
{
    siginfo_t info {};
    info.si_signo = SIGTERM;
    // The report prints its ints with %X, so a negative value appears as its two's complement: -1
    // gives "EFFFFFFFF".
    info.si_errno = -1;
    info.si_code = SI_USER;
    info.si_pid = 4242;
    info.si_uid = 1000;
    siginfo_t crash {};
    crash.si_signo = SIGSEGV;
    crash.si_code = SEGV_MAPERR;
    // The kernel's record keeps its signal-specific fields in a union, so the address also shows
    // through other members. On little-endian 64-bit Linux, si_pid reads the low half here and
    // prints as "PDEADBEEF".
    crash.si_addr = reinterpret_cast<void*>(0xdeadbeefUL);
    int context = 0;

    for (auto [signal, record, ctx] : {std::tuple<int, siginfo_t*, void*> {SIGTERM, &info, &context},
             {SIGSEGV, &crash, nullptr}, {SIGUSR1, nullptr, nullptr}}) {
        // A null record is expected to be reported as one full of zeros, with every field still
        // printed.
        static const siginfo_t none {};
        const siginfo_t& i = record ? *record : none;
        char expected[2048];
        std::snprintf(expected, sizeof expected,
            "%s %p S%X E%X C%X P%X U%X S%X U%lX S%lX V%lX I%X P%p O%X T%X A%p B%lX F%X", strsignal(signal),
            ctx, i.si_signo, i.si_errno, i.si_code, i.si_pid, i.si_uid, i.si_status, long(i.si_utime),
            long(i.si_stime), reinterpret_cast<long>(i.si_value.sival_ptr), i.si_int, i.si_ptr, i.si_overrun,
            i.si_timerid, i.si_addr, i.si_band, i.si_fd);
        // MaxReportLength does not count the terminating null, hence the extra byte.
        char report[SignalRelay::MaxReportLength + 1];
        const int length = SignalRelay::formatReport(report, sizeof report, signal, record, ctx);
        EXPECT_STREQ(report, expected);
        EXPECT_EQ(length, int(strlen(expected)));
    }
    // A short buffer is cut, never overrun.
    char small[8];
    // Eight bytes hold seven characters and the null. The result is the length stored, unlike
    // snprintf, which returns the length it would have needed.
    EXPECT_EQ(SignalRelay::formatReport(small, sizeof small, SIGTERM, &info, nullptr), 7);
    EXPECT_STREQ(small, "Termina");
}

// The start-up as a process: mox (the probe) in a private appliance root.
class StartupProcess : public testing::Test
{
protected:
    // Runs before root is destroyed, so processes left over by a failed assertion end while their
    // directory still exists.
    void TearDown() override
    {
        for (QProcess* process : _processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        }
        // The daemon has detached from its launcher and is in no QProcess, so it is ended by pid.
        // The check matters because kill() with 0 would signal the test's own process group.
        if (_daemonPid > 0)
            ::kill(_daemonPid, SIGKILL);
    }

    // Starts the probe with this process's environment plus extraEnv ("NAME=value" entries). The
    // fixture keeps ownership; TearDown() kills and deletes it.
    QProcess* start(const QStringList& arguments, const QStringList& extraEnv = {})
    {
        auto* process = new QProcess;
        _processes.append(process);
        QStringList env = QProcess::systemEnvironment();
        env += extraEnv;
        process->setEnvironment(env);
        process->start(QStringLiteral(MOX_PROBE_PATH), arguments);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Polls for the marker the probe writes from its event loop. The marker stays after the probe
    // ends, so a test that starts several in turn must remove it in between.
    bool waitReady()
    {
        return waitUntil([&] { return QFile::exists(root.path("/probe.ready")); }, 15s);
    }

    // Returns the exit code, or -1 when a signal ended the process, which no ordinary exit code (0
    // to 255) can match.
    int finish(QProcess* process)
    {
        EXPECT_TRUE(process->waitForFinished(15000));
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    SysRoot root;
    QList<QProcess*> _processes;
    // 0 while there is no daemon to kill. It is set back to 0 once the daemon has ended, so that
    // TearDown() cannot signal an unrelated process that got the same pid.
    pid_t _daemonPid = 0;
};

TEST_F(StartupProcess, SecondForegroundStartNamesTheHolderAndExitsOne)
{
    QProcess* first = start({QStringLiteral("-d")});
    ASSERT_TRUE(waitReady());
    const QByteArray lock = readFile(root.path("/var/lock/mox.lock"));
    EXPECT_EQ(lock, QByteArray::number(first->processId()) + "\n");

    QProcess* second = start({QStringLiteral("-d")});
    EXPECT_EQ(finish(second), 1);
    // Compared as a whole, so any further output on stderr fails the test as well.
    EXPECT_EQ(QString::fromLocal8Bit(second->readAllStandardError()),
        QStringLiteral("Failed to lock lockfile (%1).  It looks like process %2 currently owns it\n")
            .arg(root.path("/var/lock/mox.lock"))
            .arg(first->processId()));
    // The refused start must leave the holder's pid in the file, neither emptied nor overwritten.
    EXPECT_EQ(readFile(root.path("/var/lock/mox.lock")), lock);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(StartupProcess, DaemonWritesPidFileKeepsItAgainstASecondStartAndEndsOnSigterm)
{
    QProcess* launcher = start({});
    // The launcher returns 0 as soon as it has detached, so its exit code says nothing about the
    // daemon; readiness and the pid come from files.
    EXPECT_EQ(finish(launcher), 0);
    ASSERT_TRUE(waitReady());
    const QByteArray pidText = readFile(root.path("/var/run/mox.pid"));
    // A missing or unreadable pid file gives 0, which stops the test at the next line.
    _daemonPid = pidText.trimmed().toInt();
    ASSERT_GT(_daemonPid, 0);
    EXPECT_NE(_daemonPid, launcher->processId());
    EXPECT_EQ(readFile(root.path("/var/lock/mox.lock")), pidText);

    // The second copy detaches too; it fails on the lock before it touches the pid file.
    EXPECT_EQ(finish(start({})), 0);
    // The exit code of a detached copy is out of reach, so its failure is read from the console
    // file. Waiting for it also ensures that the pid file is checked after the lock attempt.
    EXPECT_TRUE(waitUntil(
        [&] { return readFile(root.path("/dev/console")).contains("Failed to lock lockfile"); }, 10s));
    EXPECT_TRUE(readFile(root.path("/dev/console"))
                    .contains("process " + QByteArray::number(_daemonPid) + " currently"));
    EXPECT_EQ(readFile(root.path("/var/run/mox.pid")), pidText);

    ASSERT_EQ(::kill(_daemonPid, SIGTERM), 0);
    // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still exists, so
    // this also waits until the daemon has been reaped.
    EXPECT_TRUE(waitUntil([&] { return ::kill(_daemonPid, 0) != 0; }, 15s));
    // An orderly end (exit code 0) removes the pid file.
    EXPECT_FALSE(QFile::exists(root.path("/var/run/mox.pid")));
    _daemonPid = 0;
}

TEST_F(StartupProcess, DebugModeLogsIgnoredSignalsAndEndsOnTheFirstExitSignal)
{
    // Has to be written before the start, which takes the log path from it. That path is an
    // appliance path too, so the log appears below the private root.
    ASSERT_TRUE(writeFile(root.path("/proc/cmdline"), "quiet mox_log=/var/log/mox.log\n"));
    QDir().mkpath(root.path("/var/log"));
    QProcess* mox = start({QStringLiteral("-D"), QStringLiteral("-d")});
    ASSERT_TRUE(waitReady());
    ::kill(mox->processId(), SIGUSR1);
    ::kill(mox->processId(), SIGPIPE);
    // Both reports must be in before SIGTERM is sent. Either signal would end a process by
    // default, so still running shows that they were caught.
    EXPECT_TRUE(waitUntil(
        [&] { return readFile(root.path("/var/log/mox.log")).count("Ignoring Signal.") == 2; }, 10s));
    EXPECT_EQ(mox->state(), QProcess::Running);

    ::kill(mox->processId(), SIGTERM);
    EXPECT_EQ(finish(mox), 0);
    const QByteArray out = mox->readAllStandardOutput();
    EXPECT_TRUE(out.contains("Exit requested. Terminated "));
    const QByteArray log = readFile(root.path("/var/log/mox.log"));
    EXPECT_TRUE(log.contains("Ignoring Signal. User defined signal 1 "));
    EXPECT_TRUE(log.contains("Exit requested. Terminated "));
    // Qt's diagnostics land in the framework log.
    EXPECT_TRUE(log.contains("probe controller up, debug 1"));
}

// The slow shutdown takes a minute but finish() waits 15 seconds, so exit code 1 in time can only
// come from the second signal.
TEST_F(StartupProcess, SecondExitSignalDuringShutdownForcesExitOne)
{
    QProcess* mox = start({QStringLiteral("-D")}, {QStringLiteral("MOX_PROBE_SLOW_SHUTDOWN=1")});
    ASSERT_TRUE(waitReady());
    ::kill(mox->processId(), SIGINT);
    QByteArray out;
    // Each read drains the pipe, so the pieces are collected in out. SIGQUIT may follow only after
    // this report, otherwise it could be taken as the first exit signal.
    EXPECT_TRUE(
        waitUntil([&] { return out.append(mox->readAllStandardOutput()).contains("Exit requested."); }, 10s))
        << out.toStdString();
    ::kill(mox->processId(), SIGQUIT);
    EXPECT_EQ(finish(mox), 1);
    out += mox->readAllStandardOutput();
    EXPECT_TRUE(out.contains("Forcing exit. Quit ")) << out.toStdString();
}

// "-d" (the demo's and the end-to-end tests' mode) ends in order on SIGINT and SIGTERM, as a daemon does.
TEST_F(StartupProcess, ForegroundEndsInOrderOnSigintAndSigterm)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // The marker of the previous round would make waitReady() return before the new process is
        // up.
        QFile::remove(root.path("/probe.ready"));
        QProcess* mox = start({QStringLiteral("-d")});
        ASSERT_TRUE(waitReady());
        ::kill(mox->processId(), signal);
        EXPECT_EQ(finish(mox), 0);
    }
}

} // namespace
