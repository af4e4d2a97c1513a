// The frame-buffer page pool. A small per-thread cache of recently freed blocks lets a thread that
// frees and allocates frames of the same size skip the pool's mutex.
#include "daxmemorypool.h"

#include "daxlog.h"

#include <QHash>

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// Hands out blocks of whole pages, each preceded by a page that holds its header. allocate() and
// free() try the calling thread's cache first, without a lock; otherwise they take the pool's
// mutex and work on a circular free list kept in address order, which moreCore() extends with mmap
// when no block is large enough. doFree() merges a returned block with its neighbours. A cache
// knows its pool by id and returns blocks through the registry, so it can outlive the pool.
struct DaxMemoryPool::Header
{
    // Next free block by address; it has meaning only while this block is in the free list.
    Header* next;
    // Size in pages with the header's own page included, so a block with one usable page has 2.
    quint64 pages;
    char magic[4];
};

namespace {

constexpr char allocatedMagic[4] = {'#', 'V', 'o', 'R'};
constexpr char freedMagic[4] = {'R', 'o', 'V', '#'};

const bool debugSwitch = std::getenv("DAX_LOG_DEBUG_MEMORYPOOL") != nullptr;

// Live pools by id, so that a thread cache left over from a destroyed pool is dropped, not returned.
struct PoolRegistry
{
    // Taken before a pool's own mutex when a cache is flushed. Code that holds a pool's mutex must
    // therefore not take this one, or two threads could block each other.
    std::mutex mutex;
    QHash<quint64, DaxMemoryPool*> pools;
    std::atomic<quint64> nextId {1};
};

PoolRegistry& registry()
{
    // The pool constructor calls this, so the registry is complete before a static pool is and is
    // destroyed after it.
    static PoolRegistry r;
    return r;
}

} // namespace

// Per thread: a few freed blocks of one pool, reused by exact page count.
struct DaxMemoryPoolThreadCache
{
    static constexpr int capacity = 4;
    static constexpr quint64 maxPages = 16384; // 64 MiB

    // 0 matches no pool, as ids start at 1.
    quint64 poolId = 0;
    int count = 0;
    DaxMemoryPool::Header* blocks[capacity] {};
    // Allocations minus frees served here, folded into the pool's count later: a shared counter
    // touched on every call would cost more than the cache saves.
    qint64 allocationDelta = 0;

    // Runs at thread exit and gives the blocks and the owed count back.
    ~DaxMemoryPoolThreadCache() { flush(); }

    void flush()
    {
        if (count == 0 && allocationDelta == 0)
            return;
        PoolRegistry& r = registry();
        std::lock_guard lock(r.mutex);
        // The registry's mutex stays held through the call, so the pool cannot finish its
        // destructor meanwhile. For a pool that is gone the lookup gives null and the blocks are
        // just forgotten.
        if (DaxMemoryPool* pool = r.pools.value(poolId))
            pool->releaseCached(blocks, count, allocationDelta);
        count = 0;
        allocationDelta = 0;
    }
};

namespace {

thread_local DaxMemoryPoolThreadCache threadCache;

} // namespace

// A pagesPerBlock of zero or less still gives a block size of one page, which keeps the division
// in moreCore() defined.
DaxMemoryPool::DaxMemoryPool(int pagesPerBlock, int flags)
    : _pagesPerBlock(pagesPerBlock)
    , _flags(flags)
    , _blockSize(quint64(qMax(pagesPerBlock, 1)) * pageSize)
    , _id(registry().nextId++)
{
    // The base record: a zero-sized block that stays in the free list and is never chosen.
    _base = static_cast<Header*>(std::calloc(1, pageSize));
    // Pointing at itself, the base record makes a complete circle, so the search and insert loops
    // never meet an empty list.
    _base->next = _base;
    _base->pages = 0;
    _freePointer = _base;
    PoolRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.pools.insert(_id, this);
}

DaxMemoryPool::~DaxMemoryPool()
{
    {
        PoolRegistry& r = registry();
        std::lock_guard lock(r.mutex);
        // From here a thread cache that still names this id finds no pool. Taking the lock also
        // waits for a flush that is already returning blocks.
        r.pools.remove(_id);
    }
    std::free(_base);
}

void* DaxMemoryPool::allocate(quint64 bytes)
{
    if (bytes == 0)
        return nullptr;
    // Rounded up to whole pages, plus one for the header: with 4096-byte pages, 4096 bytes need 2
    // units and 4097 need 3.
    const quint64 units = (bytes + pageSize - 1) / pageSize + 1;
    DaxMemoryPoolThreadCache& cache = threadCache;
    if (cache.poolId == _id) {
        for (int i = 0; i < cache.count; ++i) {
            Header* h = cache.blocks[i];
            if (h->pages == units) {
                // The last entry fills the gap; order in the cache has no meaning.
                cache.blocks[i] = cache.blocks[--cache.count];
                std::memcpy(h->magic, allocatedMagic, 4);
                ++cache.allocationDelta;
                return reinterpret_cast<char*>(h) + pageSize;
            }
        }
    }
    std::lock_guard lock(_mutex);
    // The mutex is held anyway, so this is a cheap moment to settle the count the cache owes.
    foldDelta(cache);
    ++_allocations;
    return doMalloc(units);
}

void DaxMemoryPool::free(void* p)
{
    if (!p)
        return;
    // The header is found by distance alone, so p must be exactly a pointer that allocate()
    // returned.
    auto* header = reinterpret_cast<Header*>(static_cast<char*>(p) - pageSize);
    DaxMemoryPoolThreadCache& cache = threadCache;
    // A wrong tag is not handled here: such a block takes the locked path, where doFree() reports
    // it.
    if (std::memcmp(header->magic, allocatedMagic, 4) == 0 && header->pages <= cache.maxPages) {
        // The cache changes pools only when it is empty, since its blocks carry no pool id. While
        // it holds another pool's blocks, frees for this one take the locked path.
        if (cache.poolId != _id && cache.count == 0) {
            cache.flush(); // the count owed to the pool used before
            cache.poolId = _id;
        }
        if (cache.poolId == _id && cache.count < cache.capacity) {
            // Marked freed, so a second free is still caught.
            std::memcpy(header->magic, freedMagic, 4);
            cache.blocks[cache.count++] = header;
            --cache.allocationDelta;
            return;
        }
    }
    std::lock_guard lock(_mutex);
    foldDelta(cache);
    doFree(header);
    --_allocations;
}

// Reaches only the calling thread's cache. Not to be called with _mutex held, because
// releaseCached() locks it.
void DaxMemoryPool::flushThreadCache()
{
    if (threadCache.poolId == _id)
        threadCache.flush();
}

// The caller holds _mutex. A delta that belongs to another pool is left in place for that pool.
void DaxMemoryPool::foldDelta(DaxMemoryPoolThreadCache& cache)
{
    if (cache.poolId == _id) {
        _allocations += cache.allocationDelta;
        cache.allocationDelta = 0;
    }
}

void DaxMemoryPool::releaseCached(Header* const* headers, int count, qint64 allocationDelta)
{
    std::lock_guard lock(_mutex);
    _allocations += allocationDelta;
    for (int i = 0; i < count; ++i) {
        // Cached blocks carry the freed tag, which doFree() would refuse as a double free.
        std::memcpy(headers[i]->magic, allocatedMagic, 4);
        doFree(headers[i]);
    }
}

// Takes the first block that is large enough, starting after the place where the last operation
// ended. The caller holds _mutex, and units includes the header page.
void* DaxMemoryPool::doMalloc(quint64 units)
{
    Header* prev = _freePointer;
    Header* p = prev->next;
    while (p->pages < units) {
        // A full turn found nothing. moreCore() returns the block before the new memory, or the
        // one it was merged into; the search goes on from there and tests size before this check,
        // so both cases are found.
        if (p == _freePointer) {
            p = moreCore(units);
            if (!p)
                return nullptr;
        }
        prev = p;
        p = p->next;
    }
    if (p->pages == units) {
        prev->next = p->next;
    } else {
        // The front is handed out and the rest keeps its place in address order: 3 units from a
        // block of 10 leave a free block of 7 starting 3 pages further on.
        auto* rest = reinterpret_cast<Header*>(reinterpret_cast<char*>(p) + units * pageSize);
        rest->pages = p->pages - units;
        rest->next = p->next;
        std::memcpy(rest->magic, freedMagic, 4);
        prev->next = rest;
        p->pages = units;
    }
    _freePointer = prev;
    std::memcpy(p->magic, allocatedMagic, 4);
    _usedPages += units;
    return reinterpret_cast<char*>(p) + pageSize;
}

// Inserts the block at its place by address and merges it with free neighbours that touch it. The
// caller holds _mutex.
void DaxMemoryPool::doFree(Header* header)
{
    char* const payload = reinterpret_cast<char*>(header) + pageSize;
    if (debugSwitch)
        daxLogOutput(DaxLogDebug, "daxmemorypool", __LINE__, "Freeing %p\n", static_cast<void*>(payload));
    if (std::memcmp(header->magic, allocatedMagic, 4) != 0) {
        if (std::memcmp(header->magic, freedMagic, 4) == 0)
            daxLogOutput(DaxLogCritical, "daxmemorypool", __LINE__,
                "Pool %p: Trying to free non alloced memory\n", static_cast<void*>(this));
        else
            daxLogOutput(DaxLogCritical, "daxmemorypool", __LINE__,
                "Pool %p: Trying to free a block (%p) that doesn't seem to belong to the pool\n",
                static_cast<void*>(this), static_cast<void*>(payload));
        return;
    }
    std::memcpy(header->magic, freedMagic, 4);
    // Kept before merging, which can enlarge header->pages; _usedPages must drop by this block
    // alone.
    const quint64 pages = header->pages;

    Header* p = _freePointer;
    while (!(header > p && header < p->next)) {
        // Here the list wraps from its highest address to its lowest, or p is the only record. A
        // block above the highest or below the lowest belongs at this point.
        if (p >= p->next && (header > p || header < p->next))
            break;
        p = p->next;
        if (p == _freePointer) { // round once without a place: the list is damaged
            daxLogOutput(DaxLogCritical, "daxmemorypool", __LINE__,
                "Pool %p: Bailout situation reached. freep: %p bp: %p\n", static_cast<void*>(this),
                static_cast<void*>(_freePointer), static_cast<void*>(header));
            return;
        }
    }
    // The block ends where the next free one starts, so it absorbs it: 3 pages at page 10 and 5
    // pages at page 13 become 8 at page 10.
    if (reinterpret_cast<char*>(header) + header->pages * pageSize == reinterpret_cast<char*>(p->next)) {
        header->pages += p->next->pages;
        header->next = p->next->next;
    } else {
        header->next = p->next;
    }
    // Tested after the merge above, so a block that fills the gap between two free ones joins all
    // three.
    if (reinterpret_cast<char*>(p) + p->pages * pageSize == reinterpret_cast<char*>(header)) {
        p->pages += header->pages;
        p->next = header->next;
    } else {
        p->next = header;
    }
    _usedPages -= pages;
    _freePointer = p;
}

DaxMemoryPool::Header* DaxMemoryPool::moreCore(quint64 units)
{
    // Rounded up to a multiple of the block size: with blocks of 256 pages, a request for 300
    // units maps 512.
    const quint64 bytes = (units * pageSize + _blockSize - 1) / _blockSize * _blockSize;
    void* memory = systemMoreCore(bytes);
    if (!memory)
        return nullptr;
    auto* block = static_cast<Header*>(memory);
    block->pages = bytes / pageSize;
    block->next = nullptr;
    // The new memory is dressed as an allocated block so that doFree() will insert and merge it.
    // Its pages are counted as used first because doFree() subtracts them again, for a net change
    // of zero.
    std::memcpy(block->magic, allocatedMagic, 4);
    _usedPages += block->pages;
    doFree(block);
    return _freePointer;
}

void* DaxMemoryPool::systemMoreCore(quint64 bytes)
{
    if (debugSwitch)
        daxLogOutput(DaxLogDebug, "daxmemorypool", __LINE__,
            "System Morecore: %llu bytes (already have %llu bytes)\n", static_cast<unsigned long long>(bytes),
            static_cast<unsigned long long>(_systemSize));
    // Asking for the address right after the last segment lets the new memory merge with it. It is
    // only a hint: the kernel may choose another place.
    char* const hint = _segmentBase ? _segmentBase + _segmentLength : nullptr;
    void* result = mmap(hint, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (result == MAP_FAILED || result == nullptr) {
        daxLogOutput(DaxLogCritical, "daxmemorypool", __LINE__,
            "System morecore mmap (%p) failed with blocksize of %llu (prev: %llu, req: %llu)\n",
            static_cast<void*>(hint), static_cast<unsigned long long>(_blockSize),
            static_cast<unsigned long long>(_systemSize), static_cast<unsigned long long>(bytes));
        return nullptr;
    }
    // The first mapping has no hint and so counts as a fragment too.
    if (result != hint) {
        if (hint && debugSwitch)
            daxLogOutput(DaxLogDebug, "daxmemorypool", __LINE__,
                "System discontinuous segment.  Asked: %p,  Returned: %p\n", static_cast<void*>(hint),
                result);
        _segmentBase = static_cast<char*>(result);
        _segmentLength = 0;
        ++_systemFragments;
    }
    mlock(result, bytes);
    _segmentLength += bytes;
    _systemSize += bytes;
    return result;
}

void DaxMemoryPool::getUsageData(UsageData& usage) const
{
    std::memset(&usage, 0, sizeof(usage));
    std::lock_guard lock(_mutex);
    usage.flags = _flags;
    usage.pagesPerBlock = _pagesPerBlock;
    usage.blockSize = _blockSize;
    usage.systemFragments = _systemFragments;
    usage.hugeFragments = _hugeFragments;
    // Calls served by thread caches are missing until their delta is folded in, so this can lag.
    usage.allocations = _allocations;
    usage.systemSize = _systemSize;
    usage.hugeSize = _hugeSize;
    usage.totalSize = _segmentLength;
    // Includes header pages and the blocks held in thread caches, which have not been through
    // doFree().
    usage.totalUsed = _usedPages * pageSize;
}

void DaxMemoryPool::dumpUsage() const
{
    UsageData u;
    getUsageData(u);
    daxLogOutput(DaxLogInfo, "daxmemorypool", __LINE__, "Flags     : 0x%X\n", unsigned(u.flags));
    daxLogOutput(DaxLogInfo, "daxmemorypool", __LINE__, "PPB       : %d\n", u.pagesPerBlock);
    daxLogOutput(
        DaxLogInfo, "daxmemorypool", __LINE__, "Blksize   : %llu\n", (unsigned long long)u.blockSize);
    daxLogOutput(DaxLogInfo, "daxmemorypool", __LINE__, "Sys Frag  : %u\n", u.systemFragments);
    daxLogOutput(DaxLogInfo, "daxmemorypool", __LINE__, "HTLB Frag : %u\n", u.hugeFragments);
    daxLogOutput(
        DaxLogInfo, "daxmemorypool", __LINE__, "Sys Size  : %llu\n", (unsigned long long)u.systemSize);
    daxLogOutput(DaxLogInfo, "daxmemorypool", __LINE__, "HTLB Size : %llu\n", (unsigned long long)u.hugeSize);
    daxLogOutput(
        DaxLogInfo, "daxmemorypool", __LINE__, "Tot Size  : %llu\n", (unsigned long long)u.totalSize);
    daxLogOutput(
        DaxLogInfo, "daxmemorypool", __LINE__, "Tot Used  : %llu\n", (unsigned long long)u.totalUsed);
}

std::vector<std::pair<const void*, quint64>> DaxMemoryPool::freeBlocks() const
{
    std::lock_guard lock(_mutex);
    std::vector<std::pair<const void*, quint64>> blocks;
    for (Header* p = _base->next; p != _base; p = p->next)
        blocks.emplace_back(reinterpret_cast<char*>(p) + pageSize, p->pages);
    // The list is circular in address order with the base record somewhere in it: start at the lowest.
    const auto lowest = std::min_element(blocks.begin(), blocks.end());
    // Pairs compare by address first. With no free blocks, lowest is the end and the rotation does
    // nothing.
    std::rotate(blocks.begin(), lowest, blocks.end());
    return blocks;
}
