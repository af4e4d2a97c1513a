// The shared timecode record and the panel's shared-memory names.
#include "timecode.h"

#include <boost/interprocess/exceptions.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kMode = 0660;
// Six 32-bit words, 24 bytes; the object's size and the mapping both use this number.
constexpr off_t kRecordSize = sizeof(TimecodeRecord);

[[noreturn]] void fail(int error)
{
    throw boost::interprocess::interprocess_exception(boost::interprocess::error_info(error));
}

// An empty name becomes "/"; a name that already starts with a slash is returned unchanged.
std::string withSlash(std::string name)
{
    return !name.empty() && name[0] == '/' ? name : "/" + name;
}

// Opens the object, creating it with kMode when it does not exist (the creation mask does not narrow
// it); throws on failure.
int openOrCreate(const std::string& name)
{
    for (;;) {
        // O_EXCL tells creating from opening, so the mode is set only on an object this call has
        // made; an existing one keeps its permissions.
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kMode);
        if (fd >= 0) {
            // A umask of 027 would have cut 0660 down to 0640 and shut the group out of writing.
            fchmod(fd, kMode);
            return fd;
        }
        if (errno != EEXIST)
            fail(errno);
        fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT) // removed between the two opens: try again
            fail(errno);
    }
}

int lockFile(int fd)
{
    while (flock(fd, LOCK_EX) != 0) {
        // A signal can interrupt the wait for the lock; only then is it tried again. Other errors
        // are returned for the caller to throw.
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

std::string panelShmName(const std::string& name)
{
    const char* prefix = std::getenv("MOX_SHM_PREFIX");
    // An empty prefix counts as unset. With "p1", both "/x" and "x" become "/p1x".
    if (!prefix || !*prefix)
        return name;
    return "/" + std::string(prefix) + (!name.empty() && name[0] == '/' ? name.substr(1) : name);
}

Timecode::Timecode(std::string name)
{
    // "transport_timecode" without a prefix gives "/transport_timecode_shm" and
    // "/transport_timecode_mutex".
    const std::string base = withSlash(panelShmName(name));
    _segmentName = base + "_shm";
    _mutexName = base + "_mutex";
    _segmentFd = openOrCreate(_segmentName);
    try {
        // The lock object must be open before Lock can use it, and the size is set under the lock
        // so that it does not change during another holder's access. Bytes added to a new record
        // read as zero.
        _mutexFd = openOrCreate(_mutexName);
        // An existing record keeps its first 24 bytes.
        Lock lock(*this);
        if (ftruncate(_segmentFd, kRecordSize) != 0)
            fail(errno);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the descriptors are closed
        // here. _mutexFd is still -1 when its own open failed.
        if (_mutexFd >= 0)
            close(_mutexFd);
        close(_segmentFd);
        throw;
    }
}

Timecode::~Timecode()
{
    close(_mutexFd);
    close(_segmentFd);
}

Timecode::Lock::Lock(Timecode& timecode)
    : _fd(timecode._mutexFd)
{
    if (const int error = lockFile(_fd))
        fail(error);
}

Timecode::Lock::~Lock()
{
    flock(_fd, LOCK_UN);
}

void Timecode::access(void (*copy)(unsigned char* mapped, void* arg), void* arg)
{
    Lock lock(*this);
    // Another program may have resized the object: never map past its end.
    struct stat st;
    if (fstat(_segmentFd, &st) != 0)
        fail(errno);
    // Touching a mapped page beyond the object's end would raise SIGBUS, so the size is put right
    // before mapping.
    if (st.st_size != kRecordSize) {
        std::fprintf(stderr, "Timecode: %s is %lld bytes, not %lld; resized.\n", _segmentName.c_str(),
            static_cast<long long>(st.st_size), static_cast<long long>(kRecordSize));
        if (ftruncate(_segmentFd, kRecordSize) != 0)
            fail(errno);
    }
    void* mapped = mmap(nullptr, kRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, _segmentFd, 0);
    if (mapped == MAP_FAILED)
        fail(errno);
    // The callback must not throw, or the unmapping would be skipped; the two callers below only
    // copy memory.
    copy(static_cast<unsigned char*>(mapped), arg);
    munmap(mapped, kRecordSize);
}

void Timecode::read(TimecodeRecord& record)
{
    access(
        [](unsigned char* mapped, void* out) { std::memcpy(out, mapped, sizeof(TimecodeRecord)); }, &record);
}

void Timecode::write(const TimecodeRecord& record)
{
    // The cast only lets the record pass through the shared void* argument; the callback reads
    // from it and never writes to it.
    access([](unsigned char* mapped, void* in) { std::memcpy(mapped, in, sizeof(TimecodeRecord)); },
        const_cast<TimecodeRecord*>(&record));
}
