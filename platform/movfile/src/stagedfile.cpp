// Sequential file writer with aligned staging for O_DIRECT, falling back to buffered writes.
#include "stagedfile.h"

#include "movlog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace movfile {

namespace {

// done: how many bytes were written, also when a write fails part of the way.
bool writeAll(int fd, const unsigned char* p, std::size_t n, std::uint64_t offset, std::uint64_t* done = nullptr)
{
    if (done)
        *done = 0;
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, off_t(offset));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
        offset += std::uint64_t(w);
        if (done)
            *done += std::uint64_t(w);
    }
    return true;
}

} // namespace

StagedFile::StagedFile(std::size_t stagingBytes)
    : _cap((stagingBytes + kAlign - 1) / kAlign * kAlign)
{
}

StagedFile::~StagedFile()
{
    close();
    std::free(_bufs[0]);
    std::free(_bufs[1]);
}

bool StagedFile::create(const std::string& path, bool direct)
{
    close();
    _path = path;
    _created = false;
    _failed = false;
    _written = 0;
    _bufStart = 0;
    _fill = 0;
    for (auto& b : _bufs) {
        if (!b)
            b = static_cast<unsigned char*>(std::aligned_alloc(kAlign, _cap));
        if (!b)
            return fail("staging buffer");
    }
    _buf = _bufs[0];
    // Created here or not at all: a file already at the path (an earlier clip) is never truncated. The
    // data descriptor is opened on the new file afterwards, so that O_DIRECT can be refused on its own.
    _patchFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (_patchFd < 0) {
        if (errno != EEXIST)
            return fail("create");
        _failed = true;
        movLog("%s: a file of that name exists, it is not overwritten", path.c_str());
        return false;
    }
    _created = true;
    _direct = false;
    if (direct) {
        _fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_DIRECT);
        if (_fd >= 0)
            _direct = true;
        else if (errno == EINVAL)
            movLog("%s: direct I/O refused by the file system, writing buffered", path.c_str());
    }
    if (_fd < 0)
        _fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (_fd < 0) {
        fail("open");
        discard();
        return false;
    }
    _stop = false;
    _writer = std::thread([this] { writerLoop(); });
    pthread_setname_np(_writer.native_handle(), "movfile-io");
    return true;
}

bool StagedFile::fail(const char* what)
{
    if (!_failed.exchange(true))
        movLog("%s: %s failed: %s", _path.c_str(), what, std::strerror(errno));
    return false;
}

void StagedFile::noteWritten(std::uint64_t offset, std::uint64_t bytes)
{
    // Writes go out in file order; only a run from the start of the file counts.
    if (offset <= _written && offset + bytes > _written)
        _written = offset + bytes;
}

bool StagedFile::writeOut(const unsigned char* buf, std::size_t n, std::uint64_t offset)
{
    std::uint64_t done = 0;
    const bool ok = writeAll(_fd, buf, n, offset, &done);
    noteWritten(offset, done);
    if (ok)
        return true;
    if (_direct && errno == EINVAL) {
        // Some file systems accept O_DIRECT at open and refuse the writes.
        int fl = ::fcntl(_fd, F_GETFL);
        if (fl >= 0 && ::fcntl(_fd, F_SETFL, fl & ~O_DIRECT) == 0) {
            movLog("%s: direct I/O writes refused by the file system, writing buffered", _path.c_str());
            _direct = false;
            const bool again = writeAll(_fd, buf, n, offset, &done);
            noteWritten(offset, done);
            if (again)
                return true;
        }
    }
    return fail("write");
}

void StagedFile::writerLoop()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _cond.wait(lock, [this] { return _pendingBuf || _stop; });
        if (!_pendingBuf)
            return;
        const unsigned char* buf = _pendingBuf;
        std::size_t n = _pendingBytes;
        std::uint64_t offset = _pendingOffset;
        lock.unlock();
        if (!_failed)
            writeOut(buf, n, offset);
        lock.lock();
        _pendingBuf = nullptr;
        _cond.notify_all();
    }
}

void StagedFile::waitIdle()
{
    std::unique_lock lock(_mutex);
    _cond.wait(lock, [this] { return !_pendingBuf; });
}

bool StagedFile::append(const void* data, std::size_t n)
{
    if (_fd < 0 || _failed)
        return false;
    auto p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        std::size_t m = std::min(n, _cap - _fill);
        std::memcpy(_buf + _fill, p, m);
        _fill += m;
        p += m;
        n -= m;
        if (_fill == _cap) {
            {
                std::unique_lock lock(_mutex);
                _cond.wait(lock, [this] { return !_pendingBuf; });
                _pendingBuf = _buf;
                _pendingBytes = _cap;
                _pendingOffset = _bufStart;
                _cond.notify_all();
            }
            _buf = _buf == _bufs[0] ? _bufs[1] : _bufs[0];
            _bufStart += _cap;
            _fill = 0;
            if (_failed)
                return false;
        }
    }
    return true;
}

bool StagedFile::flush(bool sync)
{
    if (_fd < 0)
        return false;
    waitIdle();
    if (_failed)
        return false;
    if (_fill > 0) {
        std::size_t bytes = _fill;
        if (_direct) {
            bytes = (_fill + kAlign - 1) / kAlign * kAlign;
            std::memset(_buf + _fill, 0, bytes - _fill);
        }
        if (!writeOut(_buf, bytes, _bufStart))
            return false;
        // Keep the partial last block staged: the next write rewrites it whole.
        std::size_t keep = _fill % kAlign;
        std::size_t whole = _fill - keep;
        std::memmove(_buf, _buf + whole, keep);
        _bufStart += whole;
        _fill = keep;
    }
    if (sync && ::fdatasync(_fd) != 0 && errno != EINVAL)
        return fail("sync");
    return true;
}

void StagedFile::clearFailure()
{
    if (_fd >= 0)
        waitIdle();
    _failed = false;
}

bool StagedFile::patch(const void* data, std::size_t n, std::uint64_t offset)
{
    if (_patchFd < 0 || _failed)
        return false;
    if (!writeAll(_patchFd, static_cast<const unsigned char*>(data), n, offset))
        return fail("write");
    return true;
}

bool StagedFile::truncate(std::uint64_t length)
{
    if (_patchFd < 0 || _failed)
        return false;
    if (::ftruncate(_patchFd, off_t(length)) != 0)
        return fail("truncate");
    return true;
}

void StagedFile::discard()
{
    close();
    if (_created && ::unlink(_path.c_str()) != 0 && errno != ENOENT)
        movLog("%s: cannot remove the unfinished file: %s", _path.c_str(), std::strerror(errno));
    _created = false;
}

void StagedFile::close()
{
    if (_writer.joinable()) {
        {
            std::unique_lock lock(_mutex);
            _cond.wait(lock, [this] { return !_pendingBuf; });
            _stop = true;
            _cond.notify_all();
        }
        _writer.join();
    }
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
