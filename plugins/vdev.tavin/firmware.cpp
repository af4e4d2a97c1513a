/*
 * Swaps FPGA designs by sending command lines to one long-lived bash child, and reads the design
 * descriptions from the bitfile tree. init() starts the shell, load() writes a swap command and
 * reads output until a marker line brings the exit status, and cleanup() ends the shell. These
 * calls share the child's pid and pipe ends under child_mutex, which load() holds for the whole
 * swap, so childPid() and cleanup() wait until it is over. current(), info() and available() read
 * the file system and need neither the shell nor the lock.
 */
#include "firmware.h"

#include "daxlog.h"
#include "daxlogstream.h"
#include "zel/sysroot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kBitfileRoot = "/sys/grv4/bitfiles";
const char* const kDriverManager = "/usr/local/bin/driver_manager";
const char* const kShell = "/bin/bash";
const char* const kMarker = "END_OF_COMMAND";
// Counts the terminating zero, so the longest command is 255 characters with its newline.
constexpr int kCommandSize = 256;

// The three child values are guarded by child_mutex and change together: pid 0 and descriptors of
// -1 mean that there is no shell.
int child_pid = 0;
int child_in = -1;
int child_out = -1;
QMutex child_mutex;
// Atomic because setCommandTimeout() stores it without the mutex, possibly while a swap is reading
// it.
std::atomic<int> command_timeout_ms {10000};

QString bitfileRoot()
{
    return QString::fromStdString(zel::sysPath(kBitfileRoot));
}

// The shell gets a process group of its own so that a hung tool goes with it.
bool startChildProcess(const char* path, int& pid, int& in, int& out)
{
    // Pipe a carries the child's stdout and stderr to the host, pipe b carries commands to its
    // stdin. The -1 values let the failure path close just the ends that were really opened.
    int a[2] = {-1, -1};
    int b[2] = {-1, -1};
    if (::pipe2(a, O_CLOEXEC) != 0) {
        std::printf("Failed to create pipe %d: %s\n", 0, std::strerror(errno));
    } else if (::pipe2(b, O_CLOEXEC) != 0) {
        std::printf("Failed to create pipe %d: %s\n", 1, std::strerror(errno));
    } else {
        std::fflush(stdout);
        pid = ::fork();
        if (pid < 0) {
            std::printf("Failed to fork: %s\n", std::strerror(errno));
        } else if (pid == 0) {
            ::setpgid(0, 0);
            ::dup2(a[1], 1);
            ::dup2(a[1], 2);
            ::dup2(b[0], 0);
            ::syscall(SYS_close_range, 3u, ~0u, 0u);
            ::execl(path, path, static_cast<char*>(nullptr));
            ::_exit(127);
        } else {
            ::close(a[1]);
            ::close(b[0]);
            ::fcntl(a[0], F_SETFL, O_NONBLOCK);
            // The read end was made non-blocking so that load() can watch its time limit while the
            // tool is silent. The write end stays blocking.
            out = a[0];
            in = b[1];
            return true;
        }
    }
    for (int fd : {a[0], a[1], b[0], b[1]})
        if (fd != -1)
            ::close(fd);
    // A failed fork leaves -1 here, but the rest of the file tests for 0 to find out that there is
    // no shell.
    pid = 0;
    return false;
}

// Forgets the shell without ending or reaping it, so callers do that first. The caller holds
// child_mutex.
void closeChild()
{
    if (child_in != -1)
        ::close(child_in);
    if (child_out != -1)
        ::close(child_out);
    child_in = -1;
    child_out = -1;
    child_pid = 0;
}

// Ends a shell that died or stopped answering, with whatever it was running, and starts a new one.
void restartChild()
{
    // The negative pid kills the whole process group, and the second kill reaches a child that has
    // not yet moved into its own group. SIGKILL cannot be ignored, so the blocking waitpid() that
    // follows comes to an end.
    if (child_pid > 0) {
        ::kill(-child_pid, SIGKILL);
        ::kill(child_pid, SIGKILL);
        ::waitpid(child_pid, nullptr, 0);
    }
    // New pipes also drop any late output of the old shell, which could otherwise be read as the
    // answer to the next command. If the start fails, child_pid stays 0.
    closeChild();
    if (!startChildProcess(kShell, child_pid, child_in, child_out))
        daxLogOutput(DaxLogError, "firmware", __LINE__, "Failed to start the persistent child process\n");
}

// A write to a shell that has gone fails with EPIPE instead of ending the process.
ssize_t writeNoSigpipe(int fd, const char* data, size_t size)
{
    sigset_t pipeSet;
    sigset_t old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    // SIGPIPE is blocked for this thread during the write. After EPIPE the pending signal is taken
    // off with a zero wait before the old mask returns; unmasking first would deliver it.
    const ssize_t written = ::write(fd, data, size);
    const int savedErrno = errno;
    if (written < 0 && errno == EPIPE) {
        const timespec zero {0, 0};
        ::sigtimedwait(&pipeSet, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The signal calls above may change errno, and load() logs it after a failed write.
    errno = savedErrno;
    return written;
}

QString shellQuote(const std::string& text)
{
    QString quoted = QString::fromLocal8Bit(text.c_str());
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: a'b becomes 'a'\''b'.
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

} // namespace

void Firmware::init()
{
    QMutexLocker lock(&child_mutex);
    if (!startChildProcess(kShell, child_pid, child_in, child_out))
        daxLogOutput(DaxLogError, "firmware", __LINE__, "Failed to start the persistent child process\n");
}

void Firmware::cleanup()
{
    QMutexLocker lock(&child_mutex);
    if (child_pid == 0)
        return;
    if (child_in != -1)
        writeNoSigpipe(child_in, "exit\n", 5);
    ::close(child_in);
    // Closing the pipe gives the shell end-of-file, which ends it even if "exit" was not written.
    // The -1 keeps closeChild() from closing the same number again.
    child_in = -1;
    // A shell still busy with a hung tool is ended after the swap limit.
    QElapsedTimer timer;
    timer.start();
    // waitpid() gives 0 while the shell runs. Its pid (ended and now reaped) or -1 (no such child)
    // leaves the loop.
    while (::waitpid(child_pid, nullptr, WNOHANG) == 0) {
        if (timer.elapsed() >= command_timeout_ms) {
            ::kill(-child_pid, SIGKILL);
            ::kill(child_pid, SIGKILL);
            ::waitpid(child_pid, nullptr, 0);
            break;
        }
        QThread::msleep(1);
    }
    closeChild();
}

bool Firmware::isDesignName(const QString& name)
{
    // load() puts the name into the command unquoted, so the pattern keeps spaces, quotes and
    // slashes out. The first character must be a letter or digit, which rules out ".." and a
    // leading dash that the tool could read as an option. The length limit is 1 + 63 = 64
    // characters.
    static const QRegularExpression pattern("^[A-Za-z0-9][A-Za-z0-9_.+-]{0,63}$");
    if (!pattern.match(name).hasMatch() || name == "current")
        return false;
    const QFileInfo dir(bitfileRoot() + '/' + name);
    // A link such as "current" is an alias of a design, so just real directories count.
    return dir.isDir() && !dir.isSymLink();
}

void Firmware::setCommandTimeout(int ms)
{
    command_timeout_ms = ms;
}

int Firmware::childPid()
{
    QMutexLocker lock(&child_mutex);
    return child_pid;
}

bool Firmware::load(const QString& name)
{
    const QByteArray design = name.toLocal8Bit();
    QMutexLocker lock(&child_mutex);
    if (child_pid == 0) {
        daxLogOutput(DaxLogError, "firmware", __LINE__, "Failed to load firmware '%s': No child\n", design.constData());
        return false;
    }
    if (!isDesignName(name)) {
        daxLogOutput(DaxLogError, "firmware", __LINE__, "Failed to load firmware '%s': Unknown design\n",
                     design.constData());
        return false;
    }
    // A shell that ended since the last swap is replaced before it is used.
    if (::waitpid(child_pid, nullptr, WNOHANG) != 0) {
        restartChild();
        if (child_pid == 0)
            return false;
    }

    char buffer[4096];
    // Throws away output left from earlier commands, so that an old marker line is not taken for
    // this swap's result. The pipe is non-blocking, so the loop stops once it is empty.
    while (::read(child_out, buffer, sizeof buffer) > 0) {
    }

    const QByteArray tool = shellQuote(zel::sysPath(kDriverManager)).toLocal8Bit();
    char command[kCommandSize];
    // The echo runs whether or not the tool succeeds, and $? is the tool's exit status: a good
    // swap ends with "END_OF_COMMAND 0".
    const int length = std::snprintf(command, sizeof command, "%s kswap %s; echo %s $?\n", tool.constData(),
                                     design.constData(), kMarker);
    // snprintf() returns the length the full text would have had, so 256 or more means it was cut.
    // A cut line would lack the marker or its newline, hence nothing is sent.
    if (length < 0 || length >= kCommandSize) {
        daxLogOutput(DaxLogError, "firmware", __LINE__, "Failed to load firmware '%s': Command too long\n",
                     design.constData());
        return false;
    }

    const ssize_t written = writeNoSigpipe(child_in, command, size_t(length));
    if (written < 0) {
        daxLogOutput(DaxLogError, "firmware", __LINE__, "Write failed: %s\n", std::strerror(errno));
        restartChild();
        return false;
    }
    // Part of a command now sits in the shell's input and would run together with the next one, so
    // the shell is replaced.
    if (written != length) {
        daxLogOutput(DaxLogError, "firmware", __LINE__, "Write returned %d, expected %d\n", int(written), length);
        restartChild();
        return false;
    }

    QElapsedTimer timer;
    timer.start();
    QByteArray pending;
    while (timer.elapsed() < command_timeout_ms) {
        const ssize_t got = ::read(child_out, buffer, sizeof buffer);
        if (got < 0) {
            // No output yet, or a signal broke the read: wait a millisecond and check the time
            // limit again.
            if (errno == EAGAIN || errno == EINTR) {
                QThread::msleep(1);
                continue;
            }
            daxLogOutput(DaxLogError, "firmware", __LINE__, "Failed to read child_out pipe: %s\n", std::strerror(errno));
            restartChild();
            return false;
        }
        // End-of-file means that no process holds the write end of the pipe any more, so no marker
        // can follow.
        if (got == 0) {
            daxLogOutput(DaxLogError, "firmware", __LINE__, "Failed to load firmware '%s': Child ended\n",
                         design.constData());
            restartChild();
            return false;
        }
        // A read can stop in the middle of a line, so the rest is kept here until its newline
        // arrives.
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end + 1).trimmed();
            pending.remove(0, end + 1);
            if (!line.startsWith(kMarker)) {
                daxLogOutput(DaxLogInfo, "firmware", __LINE__, "shell: %s\n", line.constData());
                continue;
            }
            const QList<QByteArray> words = line.simplified().split(' ');
            bool ok = false;
            const int status = words.size() > 1 ? words.at(1).toInt(&ok) : 0;
            // The shell did answer in this case, so it is kept for the next swap, unlike after a
            // timeout.
            if (!ok) {
                daxLogOutput(DaxLogError, "firmware", __LINE__, "Failed to read return value: %s\n", line.constData());
                return false;
            }
            if (status != 0) {
                daxLogOutput(DaxLogError, "firmware", __LINE__, "Failed to load firmware '%s': Exit status %d\n",
                             design.constData(), status);
                return false;
            }
            return true;
        }
    }

    daxLogOutput(DaxLogError, "firmware", __LINE__, "Failed to load firmware '%s': Timed out\n", design.constData());
    // The tool may still be running, so the whole group is killed. Its late marker would otherwise
    // be able to answer a later swap.
    restartChild();
    return false;
}

QString Firmware::current() const
{
    const QFileInfo link(bitfileRoot() + "/current");
    if (!link.isSymLink())
        return QString();
    return link.symLinkTarget().section('/', -1);
}

FirmwareInfo Firmware::info(const QString& name) const
{
    FirmwareInfo info;
    if (FirmwareInfo::loadFromSysFile(QString("%1/%2/info").arg(bitfileRoot(), name), info))
        return info;
    // A failed parse leaves some fields filled, so an empty description is returned in place of
    // the partial one.
    return FirmwareInfo();
}

QList<FirmwareInfo> Firmware::available() const
{
    QList<FirmwareInfo> list;
    // NoSymLinks leaves out the "current" link, which would list the loaded design twice.
    const QFileInfoList entries = QDir(bitfileRoot()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const FirmwareInfo design = info(entry.fileName());
        if (design.isValid())
            list.append(design);
    }
    return list;
}
