// The framework's process-wide services: the frame-buffer pool front.
#pragma once

#include <QtGlobal>

class DaxMemoryPool;

class Dax
{
public:
    Dax() = delete;

    // The framework pool; null before it was created or when the framework runs without one.
    static DaxMemoryPool* pool();
    // From the pool, else a 4096-aligned heap block; null on failure.
    static void* poolAllocate(quint64 size);
    static void poolFree(void* p);
    // Grows the pool to hold size bytes at once (allocate and free); nothing without a pool.
    static void poolReserve(quint64 size);
};
