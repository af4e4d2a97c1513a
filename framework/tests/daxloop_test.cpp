// daxloop from the build's bin/ with the test device and stream plug-ins named by -p: 250 frames captured
// at 25 Hz, written through the cache, played back in order within the cache's limits, pool empty.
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
        {"-p", qEnvironmentVariable("DAX_TEST_PLUGIN_DIR") + "/fakes", clip});
    ASSERT_TRUE(loop.waitForFinished(55000));
    const QString out = QString::fromLocal8Bit(loop.readAllStandardOutput());
    EXPECT_EQ(loop.exitCode(), 0) << out.toStdString() << loop.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("recorded 250 frames, played 250 back in order")) << out.toStdString();
    EXPECT_TRUE(out.contains("pool pages in use: 0, allocations: 0")) << out.toStdString();
    EXPECT_TRUE(out.contains("daxloop: ok")) << out.toStdString();
    // The clip holds the 250 frames.
    EXPECT_GT(QFile(clip).size(), 250 * 4096);
}
