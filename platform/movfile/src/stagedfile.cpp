// Sequential file writer with aligned staging for O_DIRECT, falling back to buffered writes.
#include "stagedfile.h"

#include "fileio.h"
#include "movlog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace movfile {

namespace {

// A RAM file system takes O_DIRECT only as a word: its writes are copies into memory pages either way.
bool onRamFileSystem(int fd)
{
    struct statfs fs
    {
    };
    return ::fstatfs(fd, &fs) == 0
        && (fs.f_type == static_cast<decltype(fs.f_type)>(TMPFS_MAGIC)
            || fs.f_type == static_cast<decltype(fs.f_type)>(RAMFS_MAGIC));
}

// The memory alignment direct I/O needs on this file, as the file system states it; kAlign when it does
// not say (or needs file offsets coarser than the staging blocks, when the writes fall back anyway).
std::size_t directMemoryAlign(int fd)
{
#if defined(STATX_DIOALIGN)
    struct statx sx
    {
    };
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN)
        && sx.stx_dio_offset_align != 0 && StagedFile::kAlign % sx.stx_dio_offset_align == 0
        && sx.stx_dio_mem_align != 0 && StagedFile::kAlign % sx.stx_dio_mem_align == 0)
        return sx.stx_dio_mem_align;
#else
    (void)fd;
#endif
    return StagedFile::kAlign;
}

// A name in the directory of path that the media scan passes over (it skips hidden files), unique to
// this process and call.
std::string hiddenNameBeside(const std::string& path)
{
    static std::atomic<unsigned> serial {0};
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".new";
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The entry path (not followed when a link) is the regular file open on fd.
bool namesFile(int dirFd, const char* path, int fd)
{
    struct stat own
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &own) == 0 && ::fstatat(dirFd, path, &named, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(named.st_mode) && sameFile(own, named);
}

// Removes the name when it still is the file open on fd.
void unlinkIfNames(const std::string& path, int fd)
{
    if (namesFile(AT_FDCWD, path.c_str(), fd))
        ::unlink(path.c_str());
}

// Gives the file open on fd the name path (a hard link), never replacing an entry of that name.
int linkOpenFile(int fd, const std::string& path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    // No /proc: by the descriptor itself, which needs the right to search any directory.
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
}

// Moves the hidden name to path where the file system has no hard links, never replacing an entry where
// it can refuse to (exFAT through FUSE cannot: there the name is found free first, and only an entry made
// between that look and the move is replaced; the name is checked against the file after it either way).
int moveIntoPlace(const std::string& hidden, const std::string& path)
{
    if (::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat st
    {
    };
    if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    movWarn("%s: no rename that refuses to replace on this file system, moved to the name found free",
        path.c_str());
    return ::rename(hidden.c_str(), path.c_str());
}

// ".<name>.<pid>-<n>.new": the hidden name of a file being made; pid is set to the writer's.
bool isHiddenNewName(const char* entry, long& pid)
{
    const std::string name(entry);
    constexpr std::string_view suffix = ".new";
    if (name.size() < 2 + suffix.size() || name[0] != '.' || !name.ends_with(suffix))
        return false;
    const std::string stem = name.substr(0, name.size() - suffix.size());
    const std::size_t dot = stem.rfind('.');
    const std::size_t dash = stem.rfind('-');
    if (dot == std::string::npos || dot == 0 || dash == std::string::npos || dash < dot + 2
        || dash + 1 == stem.size())
        return false;
    const auto digits = [&](std::size_t from, std::size_t to) {
        return std::all_of(stem.begin() + std::ptrdiff_t(from), stem.begin() + std::ptrdiff_t(to),
            [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(dot + 1, dash) || !digits(dash + 1, stem.size()) || dash - dot > 10)
        return false;
    pid = std::strtol(stem.c_str() + dot + 1, nullptr, 10);
    return true;
}

// Removes the hidden files a writer stopped between making and naming them left in dir (a crash). Only
// regular files of dir's own file system that no writer holds locked go; links, other entries and the
// files of this process's writers are left alone.
void removeStaleHiddenFiles(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    const int dirFd = ::dirfd(d);
    struct stat dirStat
    {
    };
    if (::fstat(dirFd, &dirStat) != 0) {
        ::closedir(d);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        long pid = 0;
        if (!isHiddenNewName(e->d_name, pid) || pid == long(::getpid()))
            continue;
        // Looked at before the open, so that no device or FIFO is opened.
        struct stat st
        {
        };
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_dev != dirStat.st_dev)
            continue;
        const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened
        {
        };
        if (::fstat(fd, &opened) == 0 && sameFile(opened, st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && namesFile(dirFd, e->d_name, fd) && ::unlinkat(dirFd, e->d_name, 0) == 0)
            movWarn("%s/%s: removed, left by a writer that stopped before the file had its name", dir.c_str(),
                e->d_name);
        ::close(fd);
    }
    ::closedir(d);
}

} // namespace

StagedFile::StagedFile(std::size_t slotBytes, unsigned slots, unsigned writers)
    : _cap((slotBytes + kAlign - 1) / kAlign * kAlign)
    , _bufs(std::max(2u, slots), nullptr)
    , _bufBusy(_bufs.size(), false)
    , _writerCount(std::max(1u, writers))
{
}

StagedFile::~StagedFile()
{
    close();
    for (unsigned char* s : _bufs)
        std::free(s);
}

bool StagedFile::create(const std::string& path, bool direct)
{
    close();
    _path = path;
    _created = false;
    _failed = false;
    _written = 0;
    _doneAhead.clear();
    _unstaged = 0;
    std::fill(_bufBusy.begin(), _bufBusy.end(), false);
    _bufStart = 0;
    _fill = 0;
    for (auto& b : _bufs) {
        if (!b)
            b = static_cast<unsigned char*>(std::aligned_alloc(kAlign, _cap));
        if (!b)
            return fail("staging buffer");
    }
    _buf = _bufs[0];
    _error = 0;
    const std::string dir = directoryOf(path);
    removeStaleHiddenFiles(dir);
    // The new file is made without a name (O_TMPFILE) where the file system can, else under a hidden name
    // beside the movie's that the media scan passes over; either way it is locked before it gets the
    // movie's name, so a scan never finds the take unlocked (one that locked a new, empty file first would
    // leave the take open to recovery while it is being written). Without the lock there is no recording.
    // From here on the file is reached only through its descriptors, never again by a name another
    // process could have changed meanwhile.
    std::string hidden;
    if (_unnamedFiles)
        _patchFd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (_patchFd >= 0) {
        if (::flock(_patchFd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close();
            return fail("lock", error);
        }
    } else if (!_unnamedFiles || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        for (int tries = 0; tries < 16 && _patchFd < 0; ++tries) {
            hidden = hiddenNameBeside(path);
            const int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                break;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                // Another writer's clean-up of stale hidden files holds it for a moment, and removes it.
                if (error != EWOULDBLOCK)
                    unlinkIfNames(hidden, fd);
                ::close(fd);
                if (error == EWOULDBLOCK)
                    continue;
                return fail("lock", error);
            }
            // Removed (or replaced) before the lock: another name.
            if (!namesFile(AT_FDCWD, hidden.c_str(), fd)) {
                ::close(fd);
                continue;
            }
            _patchFd = fd;
        }
    }
    if (_patchFd < 0)
        return fail("create");
    auto abandon = [&](const char* what, int error) {
        if (!hidden.empty())
            unlinkIfNames(hidden, _patchFd);
        close();
        return fail(what, error);
    };
    // The data descriptor is opened on the file (not its name) apart, so that O_DIRECT can be refused on
    // its own and the patches stay buffered.
    _direct = false;
    if (direct) {
        const std::string self = "/proc/self/fd/" + std::to_string(_patchFd);
        _fd = ::open(self.c_str(), O_WRONLY | O_CLOEXEC | O_DIRECT);
        struct stat a
        {
        };
        struct stat b
        {
        };
        if (_fd >= 0 && (::fstat(_fd, &a) != 0 || ::fstat(_patchFd, &b) != 0 || !sameFile(a, b))) {
            ::close(_fd);
            _fd = -1;
            errno = ENOENT;
        }
        if (_fd >= 0)
            _direct = true;
        else if (errno == EINVAL)
            movWarn("%s: direct I/O refused by the file system, writing buffered", path.c_str());
        else
            movWarn(
                "%s: direct I/O not available (%s), writing buffered", path.c_str(), std::strerror(errno));
    }
    if (_fd < 0)
        _fd = ::fcntl(_patchFd, F_DUPFD_CLOEXEC, 0);
    if (_fd < 0)
        return abandon("open", errno);
    // The name last, given to the file by its descriptor: an entry of that name (an earlier clip, a link,
    // one to nowhere too) is never replaced (on a file system without hard links or a rename that refuses
    // to replace, one made in the moment after the name was found free would be).
    int named = linkOpenFile(_patchFd, path);
    if (named != 0 && !hidden.empty() && (errno == EPERM || errno == EOPNOTSUPP)) {
        // No hard links on this file system: the hidden name is moved into place, and checked below.
        named = moveIntoPlace(hidden, path);
        if (named == 0)
            hidden.clear();
    }
    const int error = errno;
    if (named != 0 && error == EEXIST) {
        if (!hidden.empty())
            unlinkIfNames(hidden, _patchFd);
        close();
        _failed = true;
        _error = EEXIST;
        movLog("%s: a file of that name exists, it is not overwritten", path.c_str());
        return false;
    }
    if (named != 0)
        return abandon("create", error);
    if (!hidden.empty())
        unlinkIfNames(hidden, _patchFd);
    // Another process that may write to the medium can still move entries about: a take whose name is
    // not its file by now is given up (its file, wherever it went, holds nothing but is left alone).
    if (!namesFile(AT_FDCWD, path.c_str(), _patchFd)) {
        close();
        _failed = true;
        _error = EEXIST;
        movLog("%s: the name was changed by another process while the file was made, nothing is recorded",
            path.c_str());
        return false;
    }
    _created = true;
    if (_direct && onRamFileSystem(_fd)) {
        const int fl = ::fcntl(_fd, F_GETFL);
        if (fl >= 0 && ::fcntl(_fd, F_SETFL, fl & ~O_DIRECT) == 0)
            _direct = false;
    }
    _openedDirect = _direct;
    _memAlign = _direct ? directMemoryAlign(_fd) : kAlign;
    _stop = false;
    for (unsigned i = 0; i < (_direct ? _writerCount : 1u); ++i) {
        _writers.emplace_back([this, i] { writerLoop(i); });
        pthread_setname_np(_writers.back().native_handle(), "movfile-io");
    }
    return true;
}

bool StagedFile::fail(const char* what)
{
    return fail(what, errno);
}

bool StagedFile::fail(const char* what, int error)
{
    std::lock_guard lock(_mutex);
    if (!_failed) {
        _failed = true;
        _error = error;
        movLog("%s: %s failed: %s", _path.c_str(), what, std::strerror(error));
    }
    return false;
}

bool StagedFile::failed() const
{
    std::lock_guard lock(_mutex);
    return _failed;
}

int StagedFile::error() const
{
    std::lock_guard lock(_mutex);
    return _error;
}

void StagedFile::resetError()
{
    std::lock_guard lock(_mutex);
    _error = 0;
}

bool StagedFile::isDirect() const
{
    std::lock_guard lock(_mutex);
    return _direct;
}

std::uint64_t StagedFile::writtenBytes() const
{
    std::lock_guard lock(_mutex);
    return _written;
}

void StagedFile::noteWritten(std::uint64_t offset, std::uint64_t bytes)
{
    // Writes finish in any order; only a run from the start of the file counts.
    if (bytes == 0)
        return;
    const std::uint64_t end = offset + bytes;
    if (offset > _written) {
        std::uint64_t& known = _doneAhead[offset];
        known = std::max(known, end);
        return;
    }
    _written = std::max(_written, end);
    for (auto it = _doneAhead.begin(); it != _doneAhead.end() && it->first <= _written;
         it = _doneAhead.erase(it))
        _written = std::max(_written, it->second);
}

bool StagedFile::writeOut(
    const unsigned char* buf, std::size_t n, std::size_t dataBytes, std::uint64_t offset)
{
    std::uint64_t done = 0;
    bool ok = pwriteAll(_fd, buf, n, offset, &done);
    int error = errno;
    {
        std::lock_guard lock(_mutex);
        noteWritten(offset, std::min<std::uint64_t>(done, dataBytes));
    }
    if (ok)
        return true;
    if (_openedDirect && error == EINVAL) {
        // Some file systems accept O_DIRECT at open and refuse the writes; the other writers may be
        // finding the same at the same time.
        const int fl = ::fcntl(_fd, F_GETFL);
        if (fl >= 0 && ((fl & O_DIRECT) == 0 || ::fcntl(_fd, F_SETFL, fl & ~O_DIRECT) == 0)) {
            {
                std::lock_guard lock(_mutex);
                if (_direct)
                    movWarn(
                        "%s: direct I/O writes refused by the file system, writing buffered", _path.c_str());
                _direct = false;
            }
            const std::uint64_t first = done;
            ok = pwriteAll(_fd, buf + first, n - std::size_t(first), offset + first, &done);
            error = errno;
            std::lock_guard lock(_mutex);
            noteWritten(offset, std::min<std::uint64_t>(first + done, dataBytes));
            if (ok)
                return true;
        }
    }
    return fail("write", error);
}

void StagedFile::writerLoop(unsigned index)
{
    // Buffered writes to one file take the file's lock in turn in the kernel: one writer does them, the
    // others would only wait there (spinning). Direct writes go to the drive side by side.
    std::unique_lock lock(_mutex);
    for (;;) {
        _work.wait(lock, [this, index] { return !_queue.empty() || _stop || (index > 0 && !_direct); });
        if (index > 0 && !_direct) {
            // Direct I/O was given up: the first writer goes on alone, woken in case this one took its call.
            _work.notify_all();
            return;
        }
        if (_queue.empty())
            return;
        Job job = std::move(_queue.front());
        _queue.pop_front();
        ++_inFlight;
        const bool skip = _failed;
        lock.unlock();
        if (!skip)
            writeOut(job.data, job.bytes, job.dataBytes, job.offset);
        lock.lock();
        --_inFlight;
        if (job.slot >= 0)
            _bufBusy[std::size_t(job.slot)] = false;
        if (job.owner)
            _released.push_back(std::move(job.owner));
        _room.notify_all();
    }
}

void StagedFile::enqueue(Job job, std::unique_lock<std::mutex>& lock)
{
    // Pieces of the caller's memory wait in line with the staging buffers; their number is bounded too.
    _room.wait(lock, [this] { return _queue.size() < _bufs.size() + _writerCount; });
    _queue.push_back(std::move(job));
    _work.notify_one();
}

bool StagedFile::submitFill()
{
    std::unique_lock lock(_mutex);
    if (_fill == 0)
        return !_failed;
    Job job;
    const auto slot = std::size_t(std::find(_bufs.begin(), _bufs.end(), _buf) - _bufs.begin());
    job.data = _buf;
    job.bytes = job.dataBytes = _fill;
    job.offset = _bufStart;
    job.slot = int(slot);
    _bufBusy[slot] = true;
    enqueue(std::move(job), lock);
    _bufStart += _fill;
    _fill = 0;
    _room.wait(lock, [this] { return std::find(_bufBusy.begin(), _bufBusy.end(), false) != _bufBusy.end(); });
    _buf = _bufs[std::size_t(std::find(_bufBusy.begin(), _bufBusy.end(), false) - _bufBusy.begin())];
    return !_failed;
}

void StagedFile::waitIdle()
{
    std::unique_lock lock(_mutex);
    _room.wait(lock, [this] { return _queue.empty() && _inFlight == 0; });
}

void StagedFile::dropReleased()
{
    std::vector<std::shared_ptr<const void>> done;
    {
        std::lock_guard lock(_mutex);
        done.swap(_released);
    }
}

bool StagedFile::append(const void* data, std::size_t n)
{
    if (_fd < 0 || failed())
        return false;
    dropReleased();
    auto p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        std::size_t m = std::min(n, _cap - _fill);
        std::memcpy(_buf + _fill, p, m);
        _fill += m;
        p += m;
        n -= m;
        if (_fill == _cap && !submitFill())
            return false;
    }
    return true;
}

bool StagedFile::alignedForDirect(const unsigned char* p, std::size_t head) const
{
    return reinterpret_cast<std::uintptr_t>(p + head) % _memAlign == 0;
}

bool StagedFile::appendFrom(const void* data, std::size_t n, std::shared_ptr<const void> owner)
{
    auto p = static_cast<const unsigned char*>(data);
    if (_fd < 0 || n < kMinUnstaged)
        return append(p, n);
    if (!isDirect()) {
        // Buffered: the kernel copies it, so no staging copy. What is staged goes first.
        if (!submitFill())
            return false;
        const std::uint64_t at = _bufStart;
        _bufStart += n;
        _unstaged += n;
        if (!owner)
            return writeOut(p, n, n, at);
        Job job;
        job.data = p;
        job.bytes = job.dataBytes = n;
        job.offset = at;
        job.owner = std::move(owner);
        std::unique_lock lock(_mutex);
        enqueue(std::move(job), lock);
        return !_failed;
    }
    // Direct: the part from the next block boundary on, in whole blocks, goes straight from the caller's
    // memory when that memory is aligned as the file system needs it; the head and the tail are staged.
    const std::size_t head = (kAlign - std::size_t(position() % kAlign)) % kAlign;
    if (!owner || n < head + kMinUnstaged || !alignedForDirect(p, head))
        return append(p, n);
    const std::size_t body = (n - head) / kAlign * kAlign;
    if (!append(p, head) || !submitFill())
        return false;
    Job job;
    job.data = p + head;
    job.bytes = job.dataBytes = body;
    job.offset = _bufStart;
    job.owner = std::move(owner);
    _bufStart += body;
    _unstaged += body;
    {
        std::unique_lock lock(_mutex);
        enqueue(std::move(job), lock);
    }
    return append(p + head + body, n - head - body);
}

bool StagedFile::flush(bool sync)
{
    if (_fd < 0)
        return false;
    waitIdle();
    dropReleased();
    if (failed())
        return false;
    if (_fill > 0) {
        const bool direct = isDirect();
        std::size_t bytes = _fill;
        unsigned char* buf = _buf;
        if (direct) {
            bytes = (_fill + kAlign - 1) / kAlign * kAlign;
            std::memset(buf + _fill, 0, bytes - _fill);
        }
        if (!writeOut(buf, bytes, _fill, _bufStart))
            return false;
        // Direct: keep the partial last block staged, the next write rewrites it whole.
        const std::size_t keep = direct ? _fill % kAlign : 0;
        const std::size_t whole = _fill - keep;
        std::memmove(buf, buf + whole, keep);
        _bufStart += whole;
        _fill = keep;
    }
    if (sync && ::fdatasync(_fd) != 0 && errno != EINVAL)
        return fail("sync", errno);
    return true;
}

void StagedFile::clearFailure()
{
    if (_fd >= 0)
        waitIdle();
    std::lock_guard lock(_mutex);
    _failed = false;
}

bool StagedFile::patch(const void* data, std::size_t n, std::uint64_t offset)
{
    if (_patchFd < 0 || failed())
        return false;
    std::uint64_t done = 0;
    if (!pwriteAll(_patchFd, static_cast<const unsigned char*>(data), n, offset, &done))
        return fail("write", errno);
    return true;
}

bool StagedFile::rewrite(const void* data, std::size_t n, std::uint64_t offset)
{
    if (_fd < 0 || failed() || offset + n > position())
        return false;
    auto p = static_cast<const unsigned char*>(data);
    if (offset + n > _bufStart) {
        // The part still in the filling buffer.
        const std::size_t skip = offset < _bufStart ? std::size_t(_bufStart - offset) : 0;
        std::memcpy(_buf + (offset + skip - _bufStart), p + skip, n - skip);
        n = skip;
    }
    if (n == 0)
        return true;
    // The rest went to the file: the buffered write must not race a direct one of the same blocks.
    waitIdle();
    return patch(p, n, offset);
}

bool StagedFile::truncate(std::uint64_t length)
{
    if (_patchFd < 0 || failed())
        return false;
    if (::ftruncate(_patchFd, off_t(length)) != 0)
        return fail("truncate", errno);
    return true;
}

bool StagedFile::sync()
{
    if (_patchFd < 0 || failed())
        return false;
    if (::fdatasync(_patchFd) != 0 && errno != EINVAL)
        return fail("sync", errno);
    return true;
}

void StagedFile::discard()
{
    // Only a name that is still this file's goes.
    const bool named = _created && (_patchFd < 0 || namesFile(AT_FDCWD, _path.c_str(), _patchFd));
    close();
    if (named && ::unlink(_path.c_str()) != 0 && errno != ENOENT)
        movLog("%s: cannot remove the unfinished file: %s", _path.c_str(), std::strerror(errno));
    _created = false;
}

void StagedFile::close()
{
    if (!_writers.empty()) {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
            _work.notify_all();
        }
        // The writers finish what is queued before they end.
        for (std::thread& w : _writers)
            w.join();
        _writers.clear();
    }
    dropReleased();
    if (_patchFd >= 0) {
        ::fdatasync(_patchFd);
        ::close(_patchFd);
        _patchFd = -1;
    }
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

} // namespace movfile
