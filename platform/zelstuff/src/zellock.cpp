// Recursive lock with a scope guard.
#include "zellock.h"

// Each call passes straight to the recursive mutex, so a thread must unlock as often as it locked.
void ZelLock::Lock()
{
    _mutex.lock();
}

void ZelLock::Unlock()
{
    _mutex.unlock();
}

bool ZelLock::TryLock()
{
    return _mutex.try_lock();
}

ZelAutoLock::ZelAutoLock(ZelLock& lock) : _lock(lock)
{
    _lock.Lock();
}

ZelAutoLock::~ZelAutoLock()
{
    _lock.Unlock();
}
