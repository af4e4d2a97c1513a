// daxloop in a layout of its own with the test device and stream plug-ins: 250 frames captured at
// 25 Hz, written through the cache, played back in order within the cache's limits, pool empty.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

TEST(DaxLoop, RecordsAndPlaysBackEveryFrameInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/bin"));
    ASSERT_TRUE(QDir().mkpath(root + "/lib/plugins/libdax"));
    // A copy, so that the plug-in directory is found next to it.
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("DAX_BUILD_BIN_DIR") + "/daxloop", root + "/bin/daxloop"));
    QFile::setPermissions(root + "/bin/daxloop", QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(
        QFile::link(qEnvironmentVariable("DAX_BUILD_LIB_DIR") + "/libdax.so", root + "/lib/libdax.so"));
    for (const char* plugin : {"fakedevice.so", "fakestream.so"})
        ASSERT_TRUE(QFile::link(qEnvironmentVariable("DAX_TEST_PLUGIN_DIR") + "/" + plugin,
            root + "/lib/plugins/libdax/" + plugin));

    QProcess loop;
    loop.start(root + "/bin/daxloop", {root + "/loop.mov"});
    ASSERT_TRUE(loop.waitForFinished(55000));
    const QString out = QString::fromLocal8Bit(loop.readAllStandardOutput());
    EXPECT_EQ(loop.exitCode(), 0) << out.toStdString() << loop.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("recorded 250 frames, played 250 back in order")) << out.toStdString();
    EXPECT_TRUE(out.contains("pool pages in use: 0, allocations: 0")) << out.toStdString();
    EXPECT_TRUE(out.contains("daxloop: ok")) << out.toStdString();
    // The clip holds the 250 frames.
    EXPECT_GT(QFile(root + "/loop.mov").size(), 250 * 4096);
}
