// Pool buffers and the process-wide bytes-in-use total.
#include "daxbuffer.h"

#include "dax.h"
#include "daxlog.h"

#include <QSharedData>

#include <cstring>
#include <mutex>

namespace {

// Manages memory blocks from the framework pool and counts the bytes they hold across the process.
// A record allocates and adds its capacity to the total when built, and undoes both when
// destroyed. It cannot be copied, so copies of a DaxBuffer share one block, size and data pointer.
// The mutex guards the total, not the records.
std::mutex totalMutex;
qint64 totalBytes = 0;

void addToTotal(qint64 bytes)
{
    std::lock_guard lock(totalMutex);
    totalBytes += bytes;
}

} // namespace

class DaxBufferData : public QSharedData
{
public:
    DaxBufferData(quint64 size, quint64 alignment)
        : size(size)
        , capacity(size)
        , alignment(alignment)
    {
        // A zero-size buffer takes no memory, stays invalid and logs nothing.
        if (size == 0)
            return;
        allocation = Dax::poolAllocate(capacity);
        data = allocation;
        if (!allocation) {
            daxLogOutput(DaxLogError, "daxbufferdata", __LINE__, "DaxBuffer allocate of %llu bytes failed\n",
                static_cast<unsigned long long>(capacity));
            // Capacity must drop to 0 as well, or the destructor would subtract bytes that were
            // never added to the total.
            this->size = 0;
            capacity = 0;
            return;
        }
        addToTotal(qint64(capacity));
    }
    DaxBufferData(const DaxBufferData&) = delete;
    ~DaxBufferData()
    {
        Dax::poolFree(allocation);
        if (capacity)
            addToTotal(-qint64(capacity));
    }

    // Kept apart from data because setBuffer() can redirect data; the destructor frees this
    // pointer.
    void* allocation = nullptr;
    void* data = nullptr;
    quint64 size;
    quint64 capacity;
    quint64 alignment;
};

DaxBuffer::DaxBuffer(quint64 size, quint64 alignment)
    : d(new DaxBufferData(size, alignment))
{
}
DaxBuffer::DaxBuffer(const DaxBuffer& other) = default;
DaxBuffer& DaxBuffer::operator=(const DaxBuffer& other) = default;
DaxBuffer::~DaxBuffer() = default;

void* DaxBuffer::buffer() const
{
    return d->data;
}

void DaxBuffer::setBuffer(void* data)
{
    // The new memory is not freed here and the capacity stays as it was, so the memory must hold
    // at least that many bytes.
    d->data = data;
}

quint64 DaxBuffer::capacity() const
{
    return d->capacity;
}

quint64 DaxBuffer::size() const
{
    return d->size;
}

bool DaxBuffer::setSize(quint64 size)
{
    if (size > d->capacity) {
        daxLogOutput(DaxLogError, "daxbufferdata", __LINE__,
            "Can't set buffer size to 0x%llX, capacity is only 0x%llX\n",
            static_cast<unsigned long long>(size), static_cast<unsigned long long>(d->capacity));
        return false;
    }
    d->size = size;
    return true;
}

bool DaxBuffer::isValid() const
{
    return d->data != nullptr;
}

void DaxBuffer::memsetSize(int value)
{
    if (d->data)
        std::memset(d->data, value, d->size);
}

bool DaxBuffer::copyFromExtBuffer(const void* source, quint64 n)
{
    // The limit is the capacity, not the current size, and the copy leaves the size unchanged.
    // Zero bytes succeed even when there is no memory.
    if (n > d->capacity || (n && !d->data))
        return false;
    if (n)
        std::memcpy(d->data, source, n);
    return true;
}

bool DaxBuffer::copyToExtBuffer(void* destination, quint64 n) const
{
    if (n > d->capacity || (n && !d->data))
        return false;
    if (n)
        std::memcpy(destination, d->data, n);
    return true;
}

qint64 DaxBuffer::bytesInUse()
{
    std::lock_guard lock(totalMutex);
    return totalBytes;
}
