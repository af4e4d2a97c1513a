// A mutex-guarded first-in first-out queue for handing data between threads.
#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>

// Never waits for data: a consumer that wants to sleep pairs it with a semaphore of its own.
// For pointer elements the queue does not own what they point to.
template <typename T> class DaxFifo
{
public:
    DaxFifo() = default;
    DaxFifo(const DaxFifo&) = delete;
    DaxFifo& operator=(const DaxFifo&) = delete;

    void push(const T& item)
    {
        QMutexLocker lock(&_mutex);
        _list.append(item);
    }

    // Puts an element back so that it is taken first next time.
    void pushToFront(const T& item)
    {
        QMutexLocker lock(&_mutex);
        _list.prepend(item);
    }

    // The front element; a default-constructed T when the queue is empty.
    T pop()
    {
        QMutexLocker lock(&_mutex);
        if (_list.isEmpty())
            return T();
        return _list.takeFirst();
    }

    bool isEmpty() const
    {
        QMutexLocker lock(&_mutex);
        return _list.isEmpty();
    }

    int size() const
    {
        QMutexLocker lock(&_mutex);
        return int(_list.size());
    }

    void clear()
    {
        QMutexLocker lock(&_mutex);
        _list.clear();
    }

private:
    mutable QMutex _mutex;
    QList<T> _list;
};
