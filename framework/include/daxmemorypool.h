// A page-granular allocator over large locked mappings for frame buffers: next-fit over an
// address-ordered free list with immediate coalescing; memory is never returned to the system.
#pragma once

#include <QtGlobal>

#include <mutex>
#include <utility>
#include <vector>

struct DaxMemoryPoolThreadCache;

class DaxMemoryPool
{
public:
    static constexpr quint64 pageSize = 4096;

    // Counters as reported by getUsageData; sizes in bytes.
    struct UsageData
    {
        qint32 flags;
        qint32 pagesPerBlock;
        quint64 blockSize;
        quint32 systemFragments;
        quint32 hugeFragments;
        qint64 allocations;
        quint64 systemSize;
        quint64 hugeSize;
        quint64 totalSize; // the current contiguous run
        quint64 totalUsed; // pages held by allocated blocks (and thread caches), header pages included
    };

    // pagesPerBlock must make a power-of-two block size; flags are stored and reported only.
    DaxMemoryPool(int pagesPerBlock, int flags);
    ~DaxMemoryPool();
    DaxMemoryPool(const DaxMemoryPool&) = delete;
    DaxMemoryPool& operator=(const DaxMemoryPool&) = delete;

    // Page-aligned, preceded by a header page; null for 0 bytes or when nothing could be mapped.
    void* allocate(quint64 bytes);
    // Null is ignored; double frees and foreign blocks are reported and change nothing.
    void free(void* p);

    void getUsageData(UsageData& usage) const;
    void dumpUsage() const;

    // Returns the blocks this thread keeps for quick reuse to the free list, and its share of the
    // allocation count (a thread also does this when it ends).
    void flushThreadCache();
    // The free list from the lowest address: (payload address of the header, pages) per block.
    std::vector<std::pair<const void*, quint64>> freeBlocks() const;

private:
    struct Header;
    friend struct DaxMemoryPoolThreadCache;

    void* doMalloc(quint64 units);
    void doFree(Header* header);
    Header* moreCore(quint64 units);
    void* systemMoreCore(quint64 bytes);
    void releaseCached(Header* const* headers, int count, qint64 allocationDelta);
    void foldDelta(DaxMemoryPoolThreadCache& cache);

    mutable std::mutex _mutex;
    Header* _freePointer;
    char* _segmentBase = nullptr;
    qint32 _pagesPerBlock;
    qint32 _flags;
    quint64 _blockSize;
    quint32 _systemFragments = 0;
    quint32 _hugeFragments = 0;
    quint64 _hugeSize = 0;
    quint64 _segmentLength = 0;
    quint64 _systemSize = 0;
    quint64 _usedPages = 0;
    qint64 _allocations = 0; // without what thread caches have not folded in yet
    Header* _base;
    const quint64 _id;
};
