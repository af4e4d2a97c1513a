// One shared-memory segment of the clip cache and its system-wide lock.
#include "cachesegment.h"

#include <boost/interprocess/mapped_region.hpp>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace bip = boost::interprocess;

namespace zel::media {

namespace {

// Runs a caller's function on a freshly mapped shared-memory object under two locks: a mutex
// between threads that share one CacheSegment, then a write lock between processes. Both end,
// after the mapping is gone, when the function returns or throws.
class RecordLock
{
public:
    RecordLock(int fd, const std::string& name)
        : m_fd(fd)
    {
        // The zeroed start and length cover the whole object whatever its size, and F_OFD locks
        // require the zeroed l_pid.
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // A signal merely restarts the wait; other errors throw, so the function never runs
        // unlocked.
        while (fcntl(m_fd, F_OFD_SETLKW, &fl) != 0) {
            if (errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "lock " + name);
        }
    }
    ~RecordLock()
    {
        struct flock fl = {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fcntl(m_fd, F_OFD_SETLK, &fl);
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    int m_fd;
};

} // namespace

CacheSegment::CacheSegment(const std::string& name, size_t size)
    : m_name(name)
    , m_size(size)
    , m_shm(bip::open_or_create, name.c_str(), bip::read_write, bip::permissions(0660))
{
    m_shm.truncate(bip::offset_t(size));
}

void CacheSegment::locked(const std::function<void(char*, size_t)>& fn)
{
    // Threads sharing this descriptor also share its record lock, so that lock alone would not
    // keep them apart.
    std::lock_guard<std::mutex> guard(m_mutex);
    RecordLock lock(m_shm.get_mapping_handle().handle, m_name);
    bip::mapped_region region(m_shm, bip::read_write);
    // Another process may have sized the object differently: never touch more than is mapped.
    const size_t size = std::min(region.get_size(), m_size);
    fn(static_cast<char*>(region.get_address()), size);
}

} // namespace zel::media
