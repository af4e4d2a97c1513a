// A recursive lock and its scope guard.
#pragma once

#include <mutex>

// ZelLock wraps a recursive mutex, and ZelAutoLock holds it from construction to the end of its
// scope.
class ZelLock
{
public:
    void Lock();
    void Unlock();
    bool TryLock();

private:
    std::recursive_mutex _mutex;
};

class ZelAutoLock
{
public:
    explicit ZelAutoLock(ZelLock& lock);
    ~ZelAutoLock();
    ZelAutoLock(const ZelAutoLock&) = delete;
    ZelAutoLock& operator=(const ZelAutoLock&) = delete;

private:
    // A reference, so the lock must outlive its guard.
    ZelLock& _lock;
};
