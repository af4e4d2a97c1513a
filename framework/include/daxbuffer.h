// An explicitly shared, page-aligned byte buffer from the framework pool: copies share the bytes.
#pragma once

#include <QExplicitlySharedDataPointer>
#include <QtGlobal>

class DaxBufferData;

// (value + align - 1) rounded down to a multiple of align; align is a power of two.
template <typename T> constexpr T dax_align_up(T value, T align)
{
    return (value + align - 1) & ~(align - 1);
}

class DaxBuffer
{
public:
    // size 0 gives no allocation, not valid. A failed allocation gives capacity 0, not valid.
    explicit DaxBuffer(quint64 size = 0, quint64 alignment = 4096);
    DaxBuffer(const DaxBuffer& other);
    DaxBuffer& operator=(const DaxBuffer& other);
    ~DaxBuffer();

    void* buffer() const;
    // Replaces the data pointer only; the allocation is still what is freed.
    void setBuffer(void* data);
    quint64 capacity() const;
    quint64 size() const;
    // False (size unchanged) above the capacity.
    bool setSize(quint64 size);
    bool isValid() const;
    void memsetSize(int value);
    // Copy n bytes in or out; false, nothing copied, when n exceeds the capacity.
    bool copyFromExtBuffer(const void* source, quint64 n);
    bool copyToExtBuffer(void* destination, quint64 n) const;

    // Capacity of all live buffers in the process.
    static qint64 bytesInUse();

    bool isSharedWith(const DaxBuffer& other) const { return d == other.d; }

private:
    QExplicitlySharedDataPointer<DaxBufferData> d;
};
