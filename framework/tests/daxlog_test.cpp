/*
 * Runs the asynchronous log against real files and checks what ends up in them. Callers queue
 * records, a writer puts them into the current file, and destroying the log writes whatever is
 * still queued. Most tests therefore keep the log in an inner block and read the file only after
 * that block has ended. The order of records and file switches in the queue decides which file a
 * record lands in. Process-wide state such as stdout and Qt's message handler is put back by the
 * test that changes it, and the default log is exercised in child processes.
 */
#include "daxlog.h"
#include "daxlogstream.h"

#include "daxlog_p.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A file that cannot be opened reads as empty, so a log that was never created shows up as missing
// text or a line count of 0.
QString readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QStringList readLines(const QString& path)
{
    return readFile(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// "MMM dd hh:mm:ss.zzz <letter> [<tid>]<location>: <text>"
const QRegularExpression lineFormat(
    QStringLiteral(R"(^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d \d\d:\d\d:\d\d\.\d{3} )"
                   R"(([CEWID]) \[(\d+)\]( \[[^\]]*:\d+\])?: (.*)$)"));

// Each test gets a fresh directory that is removed afterwards, so no log finds lines of another
// test.
class DaxLogTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

// Checks that no record is lost, put in the wrong file or moved ahead of an earlier one of the
// same thread. Lines of different threads may mix freely, so the order is checked per thread only.
TEST_F(DaxLogTest, FourThreadsWithFileSwitchedMidRun)
{
    constexpr int threads = 4;
    constexpr int perPhase = 500;
    const QString first = path("first.log");
    const QString second = path("second.log");
    // Held by pointer so that the log can be destroyed at a chosen point, before the files are
    // read.
    auto log = std::make_unique<DaxLog>(first);
    // One place more than there are workers: the main thread takes part and thereby holds them up
    // around the switch.
    std::barrier sync(threads + 1);
    std::vector<int> tids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Each worker writes only its own element, and the main thread reads them after the
            // joins, so no lock is needed.
            tids[t] = int(gettid());
            for (int i = 0; i < perPhase; ++i)
                log->output(DaxLogInfo, "worker", 100 + t, QStringLiteral("t%1 n%2\n").arg(t).arg(i));
            sync.arrive_and_wait(); // main switches the file
            sync.arrive_and_wait();
            for (int i = perPhase; i < 2 * perPhase; ++i)
                log->output(DaxLogInfo, "worker", 100 + t, QStringLiteral("t%1 n%2\n").arg(t).arg(i));
        });
    }
    // Past this point the 4 x 500 records of the first phase are queued and the workers wait at
    // their second stop. The switch thus falls exactly between the phases.
    sync.arrive_and_wait();
    log->setOutputFile(second);
    sync.arrive_and_wait();
    for (auto& w : workers)
        w.join();
    log->output(DaxLogWarning, "main", 7, QStringLiteral("last line\n"));
    log.reset(); // no wait for the writer beforehand: destruction must still write everything

    for (int phase = 0; phase < 2; ++phase) {
        const QStringList lines = readLines(phase == 0 ? first : second);
        // 2000 lines in the first file; the second has 2001 because of the extra last line.
        ASSERT_EQ(lines.size(), threads * perPhase + phase) << "phase " << phase;
        // The number expected next from each thread: 0 in the first file, 500 in the second.
        std::vector<int> next(threads, phase * perPhase);
        for (const QString& line : lines) {
            const auto m = lineFormat.match(line);
            ASSERT_TRUE(m.hasMatch()) << line.toStdString();
            if (m.captured(5) == "last line") {
                EXPECT_EQ(phase, 1);
                EXPECT_EQ(m.captured(2), "W");
                EXPECT_EQ(m.captured(4), " [main:7]");
                EXPECT_EQ(line, lines.last()); // queued last, written last
                continue;
            }
            const auto body = QRegularExpression(R"(^t(\d) n(\d+)$)").match(m.captured(5));
            ASSERT_TRUE(body.hasMatch()) << line.toStdString();
            const int t = body.captured(1).toInt();
            EXPECT_EQ(m.captured(2), "I");
            EXPECT_EQ(m.captured(3).toInt(), tids[t]);
            EXPECT_EQ(m.captured(4), QStringLiteral(" [worker:%1]").arg(100 + t));
            ASSERT_EQ(body.captured(2).toInt(), next[t]) << "thread " << t << " out of order";
            ++next[t];
        }
        // Together with the order check this shows that each thread's numbers are complete, up to
        // 499 in the first file and 999 in the second.
        for (int t = 0; t < threads; ++t)
            EXPECT_EQ(next[t], (phase + 1) * perPhase);
    }
}

struct LevelCase
{
    const char* name;
    int logLevel;
    int recordLevel;
    const char* letter; // nullptr: filtered out
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the temporary directory from DaxLogTest and adds the table's parameter.
class DaxLogLevel : public DaxLogTest, public testing::WithParamInterface<LevelCase>
{
};

// A record is written when its number is not above the log's level: 5 passes at level 9 and is
// dropped at 4. A number without a letter of its own prints as D, so -1 passes at level 3 and
// reads like a debug line.
TEST_P(DaxLogLevel, FiltersAndLetters)
{
    const LevelCase& c = GetParam();
    const QString file = path("level.log");
    {
        DaxLog log(file);
        log.setLevel(c.logLevel);
        EXPECT_EQ(log.getLevel(), c.logLevel);
        log.output(c.recordLevel, "src", 1, "text\n");
    }
    const QStringList lines = readLines(file);
    if (!c.letter) {
        EXPECT_TRUE(lines.isEmpty());
        return;
    }
    ASSERT_EQ(lines.size(), 1);
    const auto m = lineFormat.match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(m.captured(2), c.letter);
}

// clang-format off
const LevelCase levelCases[] = {
    {"DebugDroppedAtDefault",   DaxLogInfo,     DaxLogDebug,    nullptr},
    {"DebugWrittenAt4",         DaxLogDebug,    DaxLogDebug,    "D"},
    {"InfoAtDefault",           DaxLogInfo,     DaxLogInfo,     "I"},
    {"WarningAtDefault",        DaxLogInfo,     DaxLogWarning,  "W"},
    {"ErrorAtWarning",          DaxLogWarning,  DaxLogError,    "E"},
    {"CriticalAtCritical",      DaxLogCritical, DaxLogCritical, "C"},
    {"ErrorDroppedAtCritical",  DaxLogCritical, DaxLogError,    nullptr},
    {"NegativeWrittenAsDebug",  DaxLogInfo,     -1,             "D"},
    {"FiveWrittenAsDebug",      9,              5,              "D"},
    {"FiveDroppedAt4",          DaxLogDebug,    5,              nullptr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Levels, DaxLogLevel, testing::ValuesIn(levelCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DaxLogTest, DefaultsAndLevelSlots)
{
    const QString file = path("slots.log");
    {
        DaxLog log(file);
        EXPECT_EQ(log.getLevel(), 3);
        EXPECT_FALSE(log.getDisplay());
        log.crit("c\n");
        log.err("e\n");
        log.warn("w\n");
        log.info("i\n");
        log.debug("dropped\n");
        log.info("no newline ");
        log.warn("continues\n");
    }
    const QStringList lines = readLines(file);
    // Seven calls are made. The debug one is dropped at the default level and the last two share a
    // line, which leaves five.
    ASSERT_EQ(lines.size(), 5);
    const char* letters[] = {"C", "E", "W", "I"};
    for (int i = 0; i < 4; ++i) {
        const auto m = lineFormat.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(2), letters[i]);
        EXPECT_TRUE(m.captured(4).isEmpty()); // the level slots carry no location
    }
    // A text without its own newline runs into the next record.
    EXPECT_TRUE(
        lines[4].contains(QRegularExpression(R"(I \[\d+\]: no newline \w{3} \d\d .* W \[\d+\]: continues$)")))
        << lines[4].toStdString();
}

TEST_F(DaxLogTest, Locations)
{
    const QString file = path("location.log");
    {
        DaxLog log(file);
        log.output(DaxLogInfo, "named", 0, "zero line\n");
        log.output(DaxLogInfo, QString(), 12, "no file\n");
        log.output(DaxLogInfo, "vtrobject", 345, "both\n");
    }
    const QStringList lines = readLines(file);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QRegularExpression(R"( I \[\d+\]: zero line$)"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QRegularExpression(R"( I \[\d+\] \[:12\]: no file$)")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QRegularExpression(R"( I \[\d+\] \[vtrobject:345\]: both$)")))
        << lines[2].toStdString();
}

// Formats a record filled in by hand, without a log or a file, so thread id and time can be fixed
// values.
TEST_F(DaxLogTest, HeaderAndTimeOfARecord)
{
    DaxLogLine line;
    line.level = 3;
    line.threadId = 4711;
    // The line number has not been set yet, so the header ends right after the thread id.
    EXPECT_EQ(DaxLogPrivate::header(line), "I [4711]:");
    line.line = 9;
    line.file = "dax";
    line.level = 7;
    EXPECT_EQ(DaxLogPrivate::header(line), "D [4711] [dax:9]:");
    // The 45 ms must appear as .045, padded to three digits. The time is built from local time, so
    // the expected text does not depend on the machine's time zone.
    line.time = QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9, 45)).toMSecsSinceEpoch();
    EXPECT_EQ(DaxLogPrivate::timeText(line), "Mar 05 07:08:09.045");
}

TEST_F(DaxLogTest, OriginIsTheExecutablesDirectory)
{
    // Follows the /proc link to the real executable and cuts off the last path part, which leaves
    // its directory.
    const QString exeDir
        = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
    // This file lies outside the temporary directory. The pid in its name keeps parallel runs
    // apart, and the test has to remove it itself.
    const QString name = QStringLiteral("daxlog_origin_%1.log").arg(getpid());
    {
        DaxLog log(QStringLiteral("$ORIGIN/") + name);
        log.info("at origin\n");
    }
    const QString atOrigin = exeDir + "/" + name;
    EXPECT_TRUE(readFile(atOrigin).endsWith("at origin\n"));
    QFile::remove(atOrigin);

    // An occurrence in the middle of the path is replaced as well.
    ASSERT_TRUE(QDir().mkpath(path("mid") + exeDir));
    {
        DaxLog log(path("mid$ORIGIN/inner.log"));
        log.info("in the middle\n");
    }
    EXPECT_TRUE(readFile(path("mid") + exeDir + "/inner.log").endsWith("in the middle\n"));
}

TEST_F(DaxLogTest, FailedOpenFallsBackAndLaterOpenWorks)
{
    const QString good = path("good.log");
    {
        DaxLog log(path("missing/dir/x.log")); // cannot open: records go to the system log
        log.info("to syslog\n");
        log.setOutputFile(good);
        log.info("to file\n");
    }
    const QStringList lines = readLines(good);
    // The record written before the switch does not move to the new file; only the one after it is
    // there.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(": to file"));
    EXPECT_FALSE(QFile::exists(path("missing/dir/x.log")));
}

TEST_F(DaxLogTest, AppendsToAnExistingFile)
{
    const QString file = path("append.log");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier\n");
    }
    {
        DaxLog log(file);
        log.info("later\n");
    }
    const QStringList lines = readLines(file);
    // Opening must not truncate: the line from before the log existed stays first.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "earlier");
}

// Global because Qt takes a plain function as message handler, which cannot capture a local list.
QStringList qtWarnings;

void keepQtWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        qtWarnings << text;
}

// A device such as "/dev/null" (the recorder's log when none is asked for) cannot be appended to by a
// seek to its end; opening it is quiet.
TEST_F(DaxLogTest, LogToADeviceOpensWithoutAWarning)
{
    qtWarnings.clear();
    // Installed before the log is made and removed after it is gone, so a warning from opening,
    // writing or closing is caught.
    const QtMessageHandler previous = qInstallMessageHandler(keepQtWarning);
    {
        DaxLog log(QStringLiteral("/dev/null"));
        log.info("gone\n");
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(qtWarnings.join(QLatin1Char('\n')).toStdString(), "");
}

TEST_F(DaxLogTest, DisplayEchoIsColouredFileIsNot)
{
    const QString file = path("display.log");
    const QString out = path("stdout.txt");
    // Text already buffered must go to the real stdout before the descriptor is redirected, or it
    // would land in the captured file.
    fflush(stdout);
    // A second descriptor for the real stdout, needed to put it back afterwards.
    const int saved = dup(STDOUT_FILENO);
    const int fd = ::open(out.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    dup2(fd, STDOUT_FILENO);
    ::close(fd);
    {
        DaxLog log(file);
        log.setDisplay(true);
        log.output(DaxLogError, "src", 3, "shown\n");
        // The first record must be echoed and the second not, however far the writer has got when
        // the switch is turned off.
        log.setDisplay(false);
        log.output(DaxLogWarning, "src", 4, "file only\n");
    }
    // The log is gone by now, so the echo is complete; flushing sends it to the captured file
    // before stdout is put back.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    ::close(saved);

    const QString echoed = readFile(out);
    // The pattern is anchored at both ends, so it also shows that the second record was not
    // echoed. Only the text is coloured, in bold red for an error; time and header stay plain, and
    // the reset follows the newline.
    EXPECT_TRUE(
        echoed.contains(QRegularExpression(R"(^\w{3} \d\d \d\d:\d\d:\d\d\.\d{3} E \[\d+\] \[src:3\]: )"
                                           "\x1b\\[1;31mshown\n\x1b\\[0m$")))
        << echoed.toStdString();
    const QStringList lines = readLines(file);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("[src:3]: shown"));
    EXPECT_FALSE(readFile(file).contains(QChar(0x1b)));
}

// The temporary stream lives until the end of its statement and then hands over the collected text
// with a newline added.
TEST_F(DaxLogTest, StreamWritesOneLinePerStatement)
{
    const QString file = path("stream.log");
    {
        DaxLog log(file);
        DaxLogStream("mainobject", 42, DaxLogInfo, &log) << "frames: " << 25 << ", rate " << 29.97;
        DaxLogStream("mainobject", 43, DaxLogDebug, &log) << "filtered";
        DaxLogStream("mainobject", 44, DaxLogInfo, nullptr) << "nowhere";
    }
    const QStringList lines = readLines(file);
    // The debug statement falls below the default level and the one without a log has nowhere to
    // write, so one line remains.
    ASSERT_EQ(lines.size(), 1);
    // The thread id is taken from the line itself, since only the text around it is being checked.
    EXPECT_TRUE(lines[0].endsWith(
        "I [" + lines[0].section('[', 1, 1).section(']', 0, 0) + "] [mainobject:42]: frames: 25, rate 29.97"))
        << lines[0].toStdString();
}

// The default log lives until process exit; a child process shows that its last lines reach the file.
TEST_F(DaxLogTest, DefaultLogWritesLastLinesAtExit)
{
    // "fast" style: the child is a plain fork and sees this fixture's directory.
    GTEST_FLAG_SET(death_test_style, "fast");
    const QString file = path("default.log");
    constexpr int bulk = 5000;
    // The block runs in a forked child. Its exit(0) runs the destructors of static objects and so
    // the log's final writing, whereas _exit(2) ends the child without them and marks a wrong
    // level.
    EXPECT_EXIT(
        {
            daxLogOpenFile(file);
            daxLogSetLevel(DaxLogDebug);
            if (daxLogGetLevel() != DaxLogDebug)
                _exit(2);
            daxLogOutput(DaxLogDebug, "dax", __LINE__, "value %d of %s\n", 5, "five");
            for (int i = 0; i < bulk; ++i) // still queued at exit, most of them
                daxLogOutput(DaxLogInfo, "dax", 76, "bulk %d\n", i);
            daxLogOutput(DaxLogInfo, QStringLiteral("dax"), 77, "%s\n", std::string(600, 'x').c_str());
            daxLogSetLevel(DaxLogWarning);
            daxLogOutput(DaxLogInfo, "dax", 78, "filtered\n");
            daxLogOutput(DaxLogWarning, "dax", 79, "last before exit\n");
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    const QStringList lines = readLines(file);
    // 5003 records pass the filter: the first, the 5000 bulk ones and two at the end. Those last
    // two share a line, which gives 5002.
    ASSERT_EQ(lines.size(), 2 + bulk);
    for (const QString& line : lines)
        ASSERT_TRUE(lineFormat.match(line).hasMatch()) << line.toStdString(); // time text even at exit
    EXPECT_TRUE(lines[0].endsWith("]: value 5 of five"));
    EXPECT_TRUE(lines[0].contains(" D ["));
    // Index 5000 is the last bulk record, number 4999, because the first record takes index 0.
    EXPECT_TRUE(lines[bulk].endsWith(QStringLiteral("]: bulk %1").arg(bulk - 1)));
    // Cut to 511 bytes: the newline is lost with the tail, so the last record follows on the same line.
    EXPECT_TRUE(lines.last().contains(
        QRegularExpression(R"( \[dax:77\]: x{511}\w{3} \d\d .* W \[\d+\] \[dax:79\]: last before exit$)")))
        << lines.last().toStdString();
}

// A destination that stalls past the exit's 2 s wait: the process waits for the record in hand and then
// writes every queued record itself, also those after a file switch still queued, instead of going on
// while the writer runs.
TEST_F(DaxLogTest, StalledDestinationStillGetsEveryLineAtExit)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const QString fifo = path("slow.fifo");
    const QString file = path("after.log");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Read and write: opening never blocks, and the pipe never ends while the test holds it.
    const int in = ::open(fifo.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(in, 0);
    // The small pipe fills quickly, so the child's writer blocks on it long before the 20000 lines
    // are through.
    fcntl(in, F_SETPIPE_SZ, 4096); // full after a few dozen lines
    // Through this pipe the child reports that it is about to exit, so the stall is timed from
    // that moment and not from the test's start.
    int marker[2];
    ASSERT_EQ(pipe2(marker, O_CLOEXEC), 0);

    constexpr int toFifo = 20000;
    constexpr int toFile = 500;
    std::atomic<bool> childGone {false};
    QByteArray received;
    // EXPECT_EXIT holds up the main thread until the child has ended, and the child cannot end
    // before the FIFO is drained, so the draining needs a thread of its own.
    std::thread reader([&] {
        pollfd exiting {marker[0], POLLIN, 0};
        // Looks up every 100 ms so that the thread also ends when the child died without sending
        // its mark.
        while (poll(&exiting, 1, 100) != 1) // the child is about to exit
            if (childGone)
                return;
        // Must be longer than the 2 s the exit waits, or the writer would finish in time and the
        // case under test would not occur.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000)); // the stall
        char buf[65536];
        // A bound for a child that hangs: the lines read so far are then judged, and the count
        // below fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        for (;;) {
            // Has to be read before the pipe is. Asked afterwards, the child could write and exit
            // between an empty read and the question, and its last lines would be left in the
            // pipe.
            const bool last = childGone.load(); // then the pipe holds all the child wrote
            const ssize_t n = read(in, buf, sizeof(buf));
            if (n > 0) {
                received.append(buf, n);
                continue;
            }
            if (last || std::chrono::steady_clock::now() > deadline)
                return;
            pollfd p {in, POLLIN, 0};
            poll(&p, 1, 100);
        }
    });
    EXPECT_EXIT(
        {
            daxLogOpenFile(fifo);
            for (int i = 0; i < toFifo; ++i)
                daxLogOutput(DaxLogInfo, "dax", 90, "slow %d\n", i);
            daxLogOpenFile(file);
            for (int i = 0; i < toFile; ++i)
                daxLogOutput(DaxLogInfo, "dax", 91, "after %d\n", i);
            if (write(marker[1], "x", 1) != 1)
                _exit(2);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    // Set only once the child has been reaped, so nothing more can enter the FIFO; an empty read
    // after this is the end.
    childGone = true;
    // The received bytes belong to the reader until it has ended, so they are looked at only after
    // the join.
    reader.join();
    ::close(in);
    ::close(marker[0]);
    ::close(marker[1]);

    const QStringList slow = QString::fromUtf8(received).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The count comes first, so the indexing below stays within the list; comparing line i with
    // number i then also shows that the order was kept.
    ASSERT_EQ(slow.size(), toFifo);
    for (int i = 0; i < toFifo; ++i)
        ASSERT_TRUE(slow[i].endsWith(QStringLiteral("]: slow %1").arg(i))) << slow[i].toStdString();
    const QStringList after = readLines(file);
    // These records were queued behind the file switch, so their presence shows that the exit
    // carried out the switch as well and did not write them to the FIFO.
    ASSERT_EQ(after.size(), toFile);
    for (int i = 0; i < toFile; ++i)
        ASSERT_TRUE(after[i].endsWith(QStringLiteral("]: after %1").arg(i))) << after[i].toStdString();
}

} // namespace
