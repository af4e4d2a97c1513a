// Single-instance lock: a POSIX write lock on a file held for the life of the process, with the
// holder's process id written into the file.
#pragma once

#include <QString>

class DaxLockFile
{
public:
    DaxLockFile() = default;
    explicit DaxLockFile(const QString& path);
    ~DaxLockFile();
    DaxLockFile(const DaxLockFile&) = delete;
    DaxLockFile& operator=(const DaxLockFile&) = delete;

    void setFilename(const QString& path);
    QString filename() const;

    // Takes the lock without waiting and writes "<pid>\n" as the whole file; true when held.
    bool lock();
    // Closes the file, which drops the lock; the file stays.
    void unlock();
    bool hasLock() const;
    // The process holding the lock, 0 when none; this process when it holds it. A lock this process holds
    // is kept: the file is not opened (and so not closed) while the kernel's lock table can be read.
    int whoHasLock() const;

private:
    QString _path;
    int _fd = -1;
};
