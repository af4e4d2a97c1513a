// The message thread: a pending list drained on each wake-up, a completed list for waiting callers.
#include "daxmessagethread.h"

#include "daxlog.h"

#include <QMutexLocker>

// Handles queued messages one at a time on its own thread, in the order they were queued. queue()
// appends to a locked list and releases a semaphore; run() wakes, passes each message to
// handleMessage() and moves it to the completed list, from which waitForCompleted() removes it.
// Only pointers move between the lists, and no message is deleted here. The hooks are empty, so
// the work is up to subclasses.
DaxMessage::~DaxMessage() = default;

DaxMessageThread::DaxMessageThread(QObject* parent)
    : QThread(parent)
{
}

DaxMessageThread::~DaxMessageThread()
{
    if (_running.load()) {
        daxLogOutput(
            DaxLogWarning, "daxmessagethread", __LINE__, "DaxMessageThread not stopped before destruction\n");
        stop();
    }
    // The thread still uses this object: it must have ended before the memory goes.
    wait();
}

void DaxMessageThread::start()
{
    if (_running.exchange(true))
        return;
    QThread::start(QThread::InheritPriority);
    if (thread() != this)
        moveToThread(this);
}

void DaxMessageThread::stop()
{
    if (!_running.exchange(false))
        return;
    // The loop sees the cleared flag after the message in hand, or after one idle timeout if it is
    // asleep. Messages still pending then stay unhandled in the list.
    if (!wait(QDeadlineTimer(4 * qint64(_idleTimeout.load()))))
        daxLogOutput(DaxLogWarning, "daxmessagethread", __LINE__, "Wait for thread failed\n");
}

void DaxMessageThread::queue(DaxMessage* message)
{
    if (!message)
        return;
    {
        QMutexLocker lock(&_pendingLock);
        _pending.append(message);
    }
    _pendingSignal.release();
}

void DaxMessageThread::queueAndWait(DaxMessage* message)
{
    if (!message)
        return;
    queue(message);
    if (!waitForCompleted(message, -1))
        daxLogOutput(DaxLogWarning, "daxmessagethread", __LINE__, "Wait for completed failed\n");
}

bool DaxMessageThread::waitForCompleted(DaxMessage* message, int timeout)
{
    while (!removeCompleted(message)) {
        // The semaphore counts completions of all messages, so a wake-up may be for another one
        // and the list is searched again. The timeout applies to each wait, not to the total; -1
        // waits without limit.
        if (!_completedSignal.tryAcquire(1, timeout))
            return false;
    }
    return true;
}

bool DaxMessageThread::removeCompleted(DaxMessage* message)
{
    QMutexLocker lock(&_completedLock);
    // Null stands for whichever message completed first.
    if (!message) {
        if (_completed.isEmpty())
            return false;
        _completed.removeFirst();
        return true;
    }
    return _completed.removeOne(message);
}

int DaxMessageThread::pending() const
{
    QMutexLocker lock(&_pendingLock);
    return int(_pending.size());
}

int DaxMessageThread::completed() const
{
    QMutexLocker lock(&_completedLock);
    return int(_completed.size());
}

void DaxMessageThread::run()
{
    init();
    while (_running.load()) {
        if (!_pendingSignal.tryAcquire(1, _idleTimeout.load()))
            idle();
        while (_running.load()) {
            DaxMessage* message = nullptr;
            {
                QMutexLocker lock(&_pendingLock);
                if (_pending.isEmpty())
                    break;
                message = _pending.takeFirst();
            }
            // Called with no lock held, so a handler can queue further messages.
            handleMessage(message);
            {
                QMutexLocker lock(&_completedLock);
                _completed.append(message);
            }
            _completedSignal.release();
        }
    }
    cleanup();
}

void DaxMessageThread::init() { }

void DaxMessageThread::cleanup() { }

void DaxMessageThread::idle() { }

void DaxMessageThread::handleMessage(DaxMessage*) { }
