// One shared-memory segment of the clip cache and its system-wide lock.
#pragma once

#include <boost/interprocess/shared_memory_object.hpp>

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace zel::media {

class CacheSegment final
{
public:
    // Opens or creates the shared-memory object `name` (mode 0660) and sizes it.
    CacheSegment(const std::string& name, size_t size);

    // Runs `fn` on the mapped segment while holding the lock. The lock is a kernel record lock on the
    // segment's open file description, so it is released when a holder dies; threads of one process
    // sharing this object are serialised by a mutex.
    void locked(const std::function<void(char* base, size_t size)>& fn);

private:
    std::string m_name;
    size_t m_size;
    boost::interprocess::shared_memory_object m_shm;
    std::mutex m_mutex;
};

} // namespace zel::media
