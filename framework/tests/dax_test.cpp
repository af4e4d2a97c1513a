#include "dax.h"
#include "daxmemorypool.h"
#include "daxplugininterface.h"
#include "daxtimecode.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <unistd.h>

#include <thread>

namespace {

// Appliance paths under a temporary ZEL_SYSROOT.
class DaxSysroot : public testing::Test
{
protected:
    void SetUp() override
    {
        // gtest skips the test body after a fatal failure here, so no test goes on with
        // ZEL_SYSROOT unset.
        ASSERT_TRUE(root.isValid());
        // Through Qt, whose lock the log writer's time formatting takes too: a test's log line starts it.
        qputenv("ZEL_SYSROOT", root.path().toLocal8Bit());
    }
    // Runs before root is destroyed, so the variable never names a directory that is already gone.
    void TearDown() override { qunsetenv("ZEL_SYSROOT"); }

    QString write(const QString& path, const QByteArray& bytes)
    {
        const QString full = root.path() + path;
        // Dropping the last path section leaves the parent directory, which must exist because
        // QFile does not create it.
        QDir().mkpath(full.section('/', 0, -2));
        QFile f(full);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // WriteOnly truncates, so a second write to a path replaces the first. The data is flushed
        // when f closes on return.
        f.write(bytes);
        return full;
    }
    QByteArray read(const QString& path)
    {
        QFile f(root.path() + path);
        // A missing file and an empty one give the same empty result.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir root;
};

TEST_F(DaxSysroot, MemoryWindowThroughTheStandIn)
{
    // 8192 bytes is 0x2000, so 0x1000 lies in the middle and 0x2000 is the first address past the
    // end.
    QByteArray window(8192, '\0');
    write("/dev/mem", window);
    ASSERT_TRUE(Dax::writeMem32(0x1003, 0xCAFEF00D)); // the low two bits are dropped
    unsigned int value = 0;
    ASSERT_TRUE(Dax::readMem32(0x1000, &value));
    EXPECT_EQ(value, 0xCAFEF00Du);
    const QByteArray bytes = read("/dev/mem");
    unsigned int stored = 0;
    memcpy(&stored, bytes.constData() + 0x1000, 4);
    EXPECT_EQ(stored, 0xCAFEF00Du);
    // Beyond the stand-in's end: refused rather than faulting.
    EXPECT_FALSE(Dax::readMem32(0x2000, &value));
    QFile::remove(root.path() + "/dev/mem");
    // The same address was readable before, so this also shows that no earlier view of the removed
    // file is still used.
    EXPECT_FALSE(Dax::readMem32(0x1000, &value));
}

TEST_F(DaxSysroot, TotalMemoryFromMeminfo)
{
    struct Row
    {
        const char* text;
        quint64 expected;
    };
    // Units scale by 1024: kB shifts by 10, MB by 20, gB by 30, and no unit means bytes. An
    // unreadable number or a missing MemTotal line gives 0.
    const Row rows[] = {
        {"MemFree:  10 kB\nMemTotal:       16316412 kB\n", 16316412ull << 10},
        {"MemTotal: 2 MB\n", 2ull << 20},
        {"MemTotal:\t3 gB\n", 3ull << 30},
        {"MemTotal: 4096\n", 4096},
        {"MemTotal: lots kB\n", 0},
        {"MemFree: 10 kB\n", 0},
    };
    for (const Row& row : rows) {
        write("/proc/meminfo", row.text);
        EXPECT_EQ(Dax::totalSystemMemorySize(), row.expected) << row.text;
    }
    QFile::remove(root.path() + "/proc/meminfo");
    EXPECT_EQ(Dax::totalSystemMemorySize(), 0u);
}

TEST_F(DaxSysroot, OomAdjustWrittenOrFallsBack)
{
    const QString oomAdj = QStringLiteral("/proc/%1/oom_adj").arg(getpid());
    write(oomAdj, "0");
    EXPECT_TRUE(Dax::setOOMAdjust(-17));
    EXPECT_EQ(read(oomAdj), "-17");
    QFile::remove(root.path() + oomAdj);
    // No oom_adj: oom_score_adj on its own scale.
    write("/proc/self/oom_score_adj", "0");
    EXPECT_TRUE(Dax::setOOMAdjust(-17));
    // -17 switches the OOM killer off on the oom_adj scale; its counterpart in oom_score_adj is
    // -1000.
    EXPECT_EQ(read("/proc/self/oom_score_adj"), "-1000");
    QFile::remove(root.path() + "/proc/self/oom_score_adj");
    EXPECT_FALSE(Dax::setOOMAdjust(-17)); // neither file: nothing was written
}

TEST(Dax, ThreadNameAndPriority)
{
    // A thread of its own keeps the new name and priority off the thread that runs the other
    // tests.
    std::thread([] {
        Dax::setCurrentThreadName("DaxStream");
        char name[17] = {};
        prctl(PR_GET_NAME, name, 0, 0, 0);
        EXPECT_STREQ(name, "DaxStream");
        Dax::setCurrentThreadPriority(false, 50); // clamped into the normal policy's range: 0
        int policy = -1;
        sched_param param {};
        pthread_getschedparam(pthread_self(), &policy, &param);
        EXPECT_EQ(policy, SCHED_OTHER);
        EXPECT_EQ(param.sched_priority, 0);
    }).join();
}

TEST(Dax, InitOnceWithoutPool)
{
    EXPECT_EQ(Dax::plugins(), nullptr);
    Dax::init(0);
    EXPECT_EQ(Dax::pool(), nullptr);
    ASSERT_NE(Dax::plugins(), nullptr);
    EXPECT_EQ(DaxId(1606).name(), "Record");
    // fromName finds a type only once it is registered, so this loop checks the registrations made
    // by init.
    for (const char* type : {"DaxError", "DaxFrame", "DaxTimeStamp", "DaxId", "DaxVideoState",
             "DaxVideoDeviceSetup", "DaxTimecode", "DaxImageLut", "DaxVbiInfo", "DaxPlayList", "DaxPlayListIndex", "DaxStreamInfo",
             "DaxMetadataHash", "DaxAlarm", "DaxVideoRefState"})
        EXPECT_TRUE(QMetaType::fromName(type).isValid()) << type;
    // A second init changes nothing: still no pool.
    DaxPluginInterface* loader = Dax::plugins();
    Dax::init(Dax::CreatePool);
    EXPECT_EQ(Dax::pool(), nullptr);
    EXPECT_EQ(Dax::plugins(), loader);
}

TEST(Dax, InitWithPool)
{
    Dax::init(Dax::CreatePool);
    ASSERT_NE(Dax::pool(), nullptr);
    void* p = Dax::poolAllocate(100);
    ASSERT_NE(p, nullptr);
    Dax::poolFree(p);
    DaxMemoryPool::UsageData u;
    Dax::pool()->getUsageData(u);
    EXPECT_EQ(u.pagesPerBlock, 512);
    EXPECT_EQ(u.flags, 0);
}

} // namespace
