// One short text published through named shared memory under a process-shared reader-writer lock.
#include "mirex/shmstring.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Neither side waits for ever on a lock another process may have died holding.
timespec lockDeadline()
{
    timespec t;
    // The timed lock calls take an absolute time on the realtime clock, not a duration.
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += 1;
    return t;
}

// The acquire load pairs with the release store in storeInt: whoever reads the new capacity also
// sees the lock and pid written before it.
int32_t loadInt(const char* p)
{
    return __atomic_load_n(reinterpret_cast<const int32_t*>(p), __ATOMIC_ACQUIRE);
}

void storeInt(char* p, int32_t v)
{
    __atomic_store_n(reinterpret_cast<int32_t*>(p), v, __ATOMIC_RELEASE);
}

} // namespace

ShmString::ShmString(const char* name)
{
    std::memset(m_name, 0, sizeof m_name);
    if (name) {
        // A name that leaves no room for its terminator is refused later by attach, rather than
        // cut to the name of some other object.
        m_nameTooLong = strnlen(name, sizeof m_name) == sizeof m_name;
        if (!m_nameTooLong)
            std::strcpy(m_name, name);
    }
}

ShmString::~ShmString()
{
    close();
}

bool ShmString::create(int cap)
{
    return attach(true, cap);
}

int ShmString::storedCapacity() const
{
    return loadInt(m_segment + kCapacityOffset);
}

// Serves both sides: the owner sizes and fills the segment, while a user maps what exists and
// checks it. A mapping that still holds is kept, whatever cap is given.
bool ShmString::attach(bool create, int cap)
{
    if (isAttached())
        return true;
    close();
    if (m_nameTooLong || (create && cap < 1))
        return false;

    m_fd = shm_open(m_name, O_RDWR | (create ? O_CREAT : 0), 0660);
    if (m_fd < 0)
        return false;
    size_t size;
    if (create) {
        fchmod(m_fd, 0660); // the mode asked for, whatever the creation mask
        size = size_t(cap) + kOverhead;
        if (ftruncate(m_fd, off_t(size)) != 0) {
            close();
            return false;
        }
    } else {
        // The owner may not have sized the object yet; never map beyond its end.
        struct stat st;
        if (fstat(m_fd, &st) != 0 || size_t(st.st_size) < kOverhead + 1) {
            close();
            return false;
        }
        size = size_t(st.st_size);
    }
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (base == MAP_FAILED) {
        close();
        return false;
    }
    m_segment = static_cast<char*>(base);
    // munmap needs the length used here, which the shared capacity may no longer match once an
    // owner has started again.
    m_mappedSize = size;

    if (!create) {
        // A capacity that does not fit the object is not trusted.
        const int stored = storedCapacity();
        if (stored < 1 || size_t(stored) + kOverhead > size) {
            close();
            return false;
        }
        // Later copies are bounded by this private value, so a changed capacity in shared memory
        // cannot push them past the mapping.
        m_mappedCapacity = stored;
        return true;
    }

    // Clearing first sets the capacity to 0, so a process that attaches before the lock is ready
    // fails its capacity check.
    std::memset(m_segment, 0, size);
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_rwlock_init(reinterpret_cast<pthread_rwlock_t*>(m_segment), &attr);
    pthread_rwlockattr_destroy(&attr);
    storeInt(m_segment + kPidOffset, int32_t(getpid()));
    storeInt(m_segment + kCapacityOffset, cap); // last: readers take a zero capacity for "not ready"
    m_mappedCapacity = cap;
    m_owner = true;
    return true;
}

bool ShmString::set(const char* text)
{
    if (!isAttached() && !attach(false, 0))
        return false;
    auto* lock = reinterpret_cast<pthread_rwlock_t*>(m_segment);
    const timespec deadline = lockDeadline();
    if (pthread_rwlock_timedwrlock(lock, &deadline) != 0)
        return false;
    char* field = m_segment + kTextOffset;
    // Text longer than the field is cut: capacity 4 stores hello as hel. A null text clears the
    // field.
    std::strncpy(field, text ? text : "", size_t(m_mappedCapacity));
    field[m_mappedCapacity - 1] = '\0';
    pthread_rwlock_unlock(lock);
    return true;
}

int ShmString::get(char* buffer, int size)
{
    if (!isAttached() && !attach(false, 0)) {
        if (size >= 1)
            buffer[0] = '\0';
        return -1;
    }
    // A zero or negative size gives 0, and then nothing is written to buffer.
    const int n = size < m_mappedCapacity ? (size > 0 ? size : 0) : m_mappedCapacity;
    auto* lock = reinterpret_cast<pthread_rwlock_t*>(m_segment);
    const timespec deadline = lockDeadline();
    if (pthread_rwlock_timedrdlock(lock, &deadline) != 0) {
        if (size >= 1)
            buffer[0] = '\0';
        return -1;
    }
    std::strncpy(buffer, m_segment + kTextOffset, size_t(n));
    pthread_rwlock_unlock(lock);
    const int copied = int(strnlen(buffer, size_t(n)));
    if (n > 0)
        buffer[n - 1] = '\0';
    return copied;
}

int ShmString::capacity() const
{
    return m_segment ? storedCapacity() : 0;
}

// Signal 0 sends nothing and just tests whether the process exists. A stored pid of 0 means that
// the owner has closed or has not finished creating.
bool ShmString::isOwnerAlive() const
{
    if (!m_segment)
        return false;
    const pid_t pid = loadInt(m_segment + kPidOffset);
    if (pid == 0)
        return false;
    return kill(pid, 0) == 0 || errno != ESRCH; // a process of another user is alive too
}

// get and set ask this first, so a user whose owner has gone or changed the capacity tries to
// attach afresh within the same call.
bool ShmString::isAttached() const
{
    if (!m_segment)
        return false;
    if (m_owner)
        return true;
    // An owner that re-created the segment with another capacity needs a fresh mapping.
    return storedCapacity() == m_mappedCapacity && isOwnerAlive();
}

// Can run repeatedly and after a half-finished attach. The pid is cleared before unmapping, while
// it can still be reached; m_owner is cleared last because both the pid and the unlink depend on
// it.
void ShmString::close()
{
    if (m_segment) {
        if (m_owner)
            storeInt(m_segment + kPidOffset, 0);
        munmap(m_segment, m_mappedSize);
        m_segment = nullptr;
        m_mappedSize = 0;
        m_mappedCapacity = 0;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_owner) {
        shm_unlink(m_name);
        m_owner = false;
    }
}
