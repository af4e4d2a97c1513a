// One short text published by one process (the owner) to readers in other processes.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

class ShmString
{
public:
    // Segment layout: the lock, the capacity, the owner's pid, the text, four spare bytes.
    static constexpr size_t kLockSize = sizeof(pthread_rwlock_t);
    static constexpr size_t kCapacityOffset = kLockSize;
    static constexpr size_t kPidOffset = kLockSize + 4;
    static constexpr size_t kTextOffset = kLockSize + 8;
    static constexpr size_t kOverhead = kTextOffset + 4; // segment size = capacity + kOverhead

    // Keeps the name (names of 256 characters or more never attach); opens nothing.
    explicit ShmString(const char* name);
    ~ShmString();
    ShmString(const ShmString&) = delete;
    ShmString& operator=(const ShmString&) = delete;

    // Owner side: creates (or takes over) the segment with room for capacity - 1 characters.
    bool create(int capacity);
    bool attach(bool create, int capacity);
    bool set(const char* text);
    // Copies at most size bytes, NUL-terminated; the characters copied before the NUL, or -1 with an
    // empty buffer when no owner's segment can be reached.
    int get(char* buffer, int size);
    int capacity() const;
    bool isOwnerAlive() const;
    bool isAttached() const;
    void close();

private:
    int storedCapacity() const;

    int m_fd = -1;
    bool m_owner = false;
    char m_name[256];
    bool m_nameTooLong = false;
    char* m_segment = nullptr;
    size_t m_mappedSize = 0;
    int m_mappedCapacity = 0;
};
