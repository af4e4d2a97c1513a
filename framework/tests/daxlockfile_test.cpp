#include "daxlockfile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <unistd.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DaxLockFileTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
};

TEST_F(DaxLockFileTest, LockWritesPidAndTruncatesStaleText)
{
    const QString path = dir.filePath("mox.lock");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345678901234567890\n"); // left over from a longer pid
    }
    DaxLockFile lock(path);
    EXPECT_FALSE(lock.hasLock());
    ASSERT_TRUE(lock.lock());
    EXPECT_TRUE(lock.hasLock());
    EXPECT_TRUE(lock.lock()); // already held
    EXPECT_EQ(contents(path), QByteArray::number(getpid()) + "\n");
    lock.unlock();
    EXPECT_FALSE(lock.hasLock());
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(DaxLockFileTest, CreatedNotWorldWritable)
{
    const QString path = dir.filePath("new.lock");
    const mode_t old = umask(0);
    DaxLockFile lock(path);
    const bool locked = lock.lock();
    umask(old);
    ASSERT_TRUE(locked);
    struct stat st
    {
    };
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(DaxLockFileTest, OpenFailureIsFalse)
{
    DaxLockFile lock(dir.filePath("missing/dir/x.lock"));
    EXPECT_FALSE(lock.lock());
    EXPECT_FALSE(lock.hasLock());
    EXPECT_EQ(lock.whoHasLock(), 0);
}

// A second process is refused, reads the holder's pid, and lslocks agrees with it.
TEST_F(DaxLockFileTest, SecondProcessSeesTheHolder)
{
    const QString path = dir.filePath("two.lock");
    DaxLockFile holder(path);
    EXPECT_EQ(holder.whoHasLock(), 0); // no file yet
    ASSERT_TRUE(holder.lock());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DaxLockFile second(path);
        const bool locked = second.lock();
        const int who = second.whoHasLock();
        if (locked)
            _exit(2);
        if (who != getppid())
            _exit(3);
        // The refused open did not wipe the holder's pid. (Reading it here: a close in the holder's own
        // process would drop its lock.)
        _exit(contents(path) == QByteArray::number(getppid()) + "\n" ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // lslocks is the referee (util-linux); it must be installed.
    QByteArray listing;
    FILE* pipe = popen("lslocks --noheadings --raw --output PID,TYPE,MODE,PATH", "r");
    ASSERT_NE(pipe, nullptr);
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;)
        listing.append(chunk, qsizetype(n));
    ASSERT_EQ(pclose(pipe), 0) << "lslocks failed";
    const QString out = QString::fromLocal8Bit(listing);
    bool found = false;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ');
        if (f.size() >= 4 && f[0].toInt() == getpid() && f[1] == "POSIX" && f[2] == "WRITE"
            && line.contains("two.lock"))
            found = true;
    }
    EXPECT_TRUE(found) << out.toStdString();

    holder.unlock();
    DaxLockFile after(path);
    EXPECT_EQ(after.whoHasLock(), 0);
}

// Asking who holds the lock never drops it: not from the holding object, not from another object of the
// same process (closing any descriptor of the file would drop the process's lock).
TEST_F(DaxLockFileTest, AskingTheHolderKeepsTheLock)
{
    const QString path = dir.filePath("held.lock");
    DaxLockFile holder(path);
    ASSERT_TRUE(holder.lock());
    EXPECT_EQ(holder.whoHasLock(), getpid());
    EXPECT_EQ(DaxLockFile(path).whoHasLock(), getpid());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DaxLockFile second(path);
        _exit(second.lock() ? 2 : second.whoHasLock() == getppid() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the lock was lost, 3: the holder was not found";
}

} // namespace
