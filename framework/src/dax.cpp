// The framework's process-wide services.
#include "dax.h"

#include "dax_p.h"
#include "daxmemorypool.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<DaxMemoryPool*> _pool {nullptr};

void* __aligned_malloc(void** out, size_t alignment, size_t bytes)
{
    if (posix_memalign(out, alignment, bytes) != 0)
        *out = nullptr;
    return *out;
}

void __aligned_free(void* p)
{
    if (p)
        std::free(p);
}

} // namespace

void daxSetPool(DaxMemoryPool* pool)
{
    _pool = pool;
}

DaxMemoryPool* Dax::pool()
{
    return _pool;
}

void* Dax::poolAllocate(quint64 size)
{
    if (DaxMemoryPool* pool = _pool)
        return pool->allocate(size);
    void* p = nullptr;
    return __aligned_malloc(&p, DaxMemoryPool::pageSize, size);
}

void Dax::poolFree(void* p)
{
    if (DaxMemoryPool* pool = _pool)
        pool->free(p);
    else
        __aligned_free(p);
}

void Dax::poolReserve(quint64 size)
{
    if (DaxMemoryPool* pool = _pool)
        pool->free(pool->allocate(size));
}
