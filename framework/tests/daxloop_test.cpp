// daxloop from the build's bin/ with the test device and stream plug-ins named by -p: 100 frames captured
// at 25 Hz (four times the 25-frame cache, four seconds of real time each way), written through the
// cache, played back in order within the cache's limits, pool empty.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

TEST(DaxLoop, RecordsAndPlaysBackEveryFrameInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dir.filePath("loop.mov");

    QProcess loop;
    loop.start(qEnvironmentVariable("DAX_BUILD_BIN_DIR") + "/daxloop",
        {"-n", "100", "-p", qEnvironmentVariable("DAX_TEST_PLUGIN_DIR") + "/fakes", clip});
    ASSERT_TRUE(loop.waitForFinished(55000));
    const QString out = QString::fromLocal8Bit(loop.readAllStandardOutput());
    EXPECT_EQ(loop.exitCode(), 0) << out.toStdString() << loop.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("recorded 100 frames, played 100 back in order")) << out.toStdString();
    EXPECT_TRUE(out.contains("pool pages in use: 0, allocations: 0")) << out.toStdString();
    EXPECT_TRUE(out.contains("daxloop: ok")) << out.toStdString();
    // The clip holds the 100 frames.
    EXPECT_GT(QFile(clip).size(), 100 * 4096);
}

// Plug-ins without a device that takes the test capture: the failure says what to pass.
TEST(DaxLoop, WithoutTheTestDeviceSaysWhichPlugInsToPass)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    QProcess loop;
    loop.start(qEnvironmentVariable("DAX_BUILD_BIN_DIR") + "/daxloop", {"-n", "10", "-p", empty.path()});
    ASSERT_TRUE(loop.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(loop.readAllStandardOutput());
    EXPECT_EQ(loop.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("daxloop: FAILED: no video device 'tavin'")) << out.toStdString();
    EXPECT_TRUE(out.contains("pass -p with the folder of the test plug-ins")) << out.toStdString();
}
