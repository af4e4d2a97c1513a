/*
 * Checks that measurements reported from several threads arrive in the output file complete, well
 * formed and in order for each thread. Reports made before start wait in a queue, start opens the
 * file, and destroying the object writes out what is still queued. The tests therefore end the
 * benchmark first and read the file afterwards.
 */
#include "daxbenchmark.h"
#include "daxtimestamp.h"

#include "qstringprint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <thread>
#include <vector>

namespace {

// A file that cannot be opened gives an empty list. Skipping empty parts drops the piece after the
// final newline, so the list size equals the number of lines.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

class DaxBenchmarkTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(DaxBenchmarkTest, EveryReportReachesTheFile)
{
    const QString file = path("bench.txt");
    const double before = DaxTimeStamp::getCurrent().toDouble();
    // Held by pointer so that the test can destroy it at a chosen moment and then read the file.
    auto bench = std::make_unique<DaxBenchmark>();
    bench->report("early", 0.5); // before start: waits in the queue
    bench->start(file);
    ASSERT_TRUE(bench->isStarted());
    constexpr int threads = 4;
    constexpr int perThread = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it; the other captures stay alive until
        // the join below.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                bench->report(QStringLiteral("t%1").arg(t), i);
        });
    }
    for (auto& w : workers)
        w.join();
    // Reported after all workers have joined, so it must be the last line of the file.
    bench->report("last", -1.25);
    bench.reset(); // no wait beforehand: what is still queued must be written too
    const double after = DaxTimeStamp::getCurrent().toDouble();

    const QStringList lines = readLines(file);
    // The two extra lines are "early" and "last": 4 * 2000 + 2 = 8002.
    ASSERT_EQ(lines.size(), threads * perThread + 2);
    const QRegularExpression format(R"(^(\S+) (\d+\.\d{6}) (-?\d+\.\d{6})$)");
    std::vector<int> next(threads, 0);
    for (const QString& line : lines) {
        const auto m = format.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const double stamp = m.captured(2).toDouble();
        // Stamps are printed with six decimals, so the bounds allow one microsecond for rounding.
        EXPECT_GE(stamp, before - 1e-6);
        EXPECT_LE(stamp, after + 1e-6);
        const QString name = m.captured(1);
        if (name.startsWith('t')) {
            // Each thread's measurements keep their order.
            const int t = name.mid(1).toInt();
            EXPECT_EQ(m.captured(3).toDouble(), next[t]++);
        }
    }
    // The stamp is taken from the first line, which ties "early" to the head of the file even
    // though it was reported before start.
    EXPECT_TRUE(lines.contains("early " + lines.first().section(' ', 1, 1) + " 0.500000"));
    EXPECT_TRUE(lines.last().startsWith("last ") && lines.last().endsWith(" -1.250000"));
}

TEST_F(DaxBenchmarkTest, DestroyedRightAfterStartStillWrites)
{
    // The writer may not have made a single pass yet when the object goes.
    for (int i = 0; i < 50; ++i) {
        const QString file = path(QStringLiteral("quick%1.txt").arg(i));
        {
            // The inner block destroys the benchmark before the file is read; reading earlier
            // could miss the line.
            DaxBenchmark bench;
            bench.start(file);
            bench.report("only", i);
        }
        const QStringList lines = readLines(file);
        ASSERT_EQ(lines.size(), 1) << "round " << i;
        EXPECT_TRUE(lines[0].startsWith("only ")) << lines[0].toStdString();
    }
}

TEST_F(DaxBenchmarkTest, UnwritablePathThenGoodPath)
{
    DaxBenchmark bench;
    // The directories do not exist and start does not create them. The failure must leave the
    // object ready for another start.
    bench.start(path("missing/dir/bench.txt"));
    EXPECT_FALSE(bench.isStarted());
    bench.start(path("bench.txt"));
    EXPECT_TRUE(bench.isStarted());
    bench.start(path("other.txt")); // already running: ignored
    EXPECT_FALSE(QFile::exists(path("other.txt")));
    bench.report("x", 1);
}

TEST_F(DaxBenchmarkTest, LongLineIsCutButStaysOneLine)
{
    const QString file = path("long.txt");
    {
        DaxBenchmark bench;
        bench.start(file);
        bench.report(QString(400, 'n'), 1);
        bench.report("short", 2);
    }
    const QStringList lines = readLines(file);
    ASSERT_EQ(lines.size(), 2);
    // The name alone uses up the 254 characters, so the stamp and value are lost, but the line
    // break is kept and the next report starts on its own line.
    EXPECT_EQ(lines[0], QString(254, 'n'));
    EXPECT_TRUE(lines[1].startsWith("short "));
}

TEST_F(DaxBenchmarkTest, NeverStartedWritesNothing)
{
    auto bench = std::make_unique<DaxBenchmark>();
    bench->report("lost", 1);
    bench.reset();
    EXPECT_FALSE(QFile::exists(path("bench.txt")));
}

} // namespace
