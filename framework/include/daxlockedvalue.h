// A mutex-guarded single value: readers get a snapshot.
#pragma once

#include <QMutex>
#include <QMutexLocker>

// Both accessors copy the whole value under one mutex, so a get followed by a set is two separate
// steps, not an atomic update.
template <typename T> class DaxLockedValue
{
public:
    DaxLockedValue() = default;
    DaxLockedValue(const DaxLockedValue&) = delete;
    DaxLockedValue& operator=(const DaxLockedValue&) = delete;

    T get() const
    {
        QMutexLocker lock(&_mutex);
        // The copy is made before the locker's destructor unlocks, so no set can overlap it.
        return _value;
    }

    void set(const T& value)
    {
        QMutexLocker lock(&_mutex);
        _value = value;
    }

private:
    mutable QMutex _mutex;
    // Value-initialised: get before the first set yields 0 for an int.
    T _value {};
};
