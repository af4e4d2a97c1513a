// The single-instance lock file.
#include "daxlockfile.h"

#include "daxlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The process holding a POSIX record lock on the file (device, inode), from the kernel's lock table: 0
// when none does, -1 when the table cannot be read.
int posixLockHolder(dev_t device, ino_t inode)
{
    FILE* table = std::fopen("/proc/locks", "re");
    if (!table)
        return -1;
    int holder = 0;
    char line[256];
    while (holder == 0 && std::fgets(line, sizeof line, table)) {
        // "1: POSIX  ADVISORY  WRITE 1234 08:02:131090 0 EOF"; waiters ("1: -> POSIX ...") do not hold it.
        char type[16] = {};
        int pid = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long ino = 0;
        if (std::sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%lu", type, &pid, &major, &minor, &ino) == 5
            && std::strcmp(type, "POSIX") == 0 && makedev(major, minor) == device && ino == inode && pid > 0)
            holder = pid;
    }
    std::fclose(table);
    return holder;
}

} // namespace

DaxLockFile::DaxLockFile(const QString& path)
    : _path(path)
{
}

DaxLockFile::~DaxLockFile()
{
    unlock();
}

void DaxLockFile::setFilename(const QString& path)
{
    unlock();
    _path = path;
}

QString DaxLockFile::filename() const
{
    return _path;
}

bool DaxLockFile::lock()
{
    if (hasLock())
        return true;
    // Not truncated here: that would wipe the holder's pid when the lock is refused.
    const int fd = ::open(_path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        daxLogOutput(DaxLogError, "daxlockfile", __LINE__, "%s\n",
            qPrintable(QStringLiteral("Failed to open lockfile '%1': %2")
                           .arg(_path, QString::fromLocal8Bit(strerror(errno)))));
        _fd = -1;
        return false;
    }
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(fd, F_SETLK, &lock) == 0) {
        char text[32];
        const int length = snprintf(text, sizeof(text), "%d\n", int(getpid()));
        // Truncated once the lock is ours, so a shorter pid leaves no stale digits.
        if (ftruncate(fd, 0) == 0 && pwrite(fd, text, length, 0) == length) {
            fsync(fd);
            _fd = fd;
            return true;
        }
    }
    ::close(fd);
    _fd = -1;
    return false;
}

void DaxLockFile::unlock()
{
    if (_fd != -1) {
        ::close(_fd);
        _fd = -1;
    }
}

bool DaxLockFile::hasLock() const
{
    return _fd != -1;
}

int DaxLockFile::whoHasLock() const
{
    // Closing any descriptor of the file drops the locks this process holds on it, so the holder is read
    // without opening the file where possible.
    if (hasLock())
        return int(getpid());
    struct stat st
    {
    };
    if (stat(_path.toLocal8Bit().constData(), &st) != 0)
        return 0;
    const int holder = posixLockHolder(st.st_dev, st.st_ino);
    if (holder >= 0)
        return holder;

    // Without the kernel's lock table: ask for the lock that would block ours.
    const int fd = ::open(_path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    const int result = fcntl(fd, F_GETLK, &lock);
    ::close(fd);
    if (result != 0 || lock.l_type == F_UNLCK)
        return 0;
    return int(lock.l_pid);
}
