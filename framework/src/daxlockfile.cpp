// The single-instance lock file.
#include "daxlockfile.h"

#include "daxlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
