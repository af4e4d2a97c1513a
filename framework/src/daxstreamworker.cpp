// The stream worker thread and its two queues.
#include "daxstreamworker_p.h"

#include "dax.h"
#include "daxlog.h"
#include "daxstream.h"
#include "daxstreamworkertask_p.h"

// Runs a stream's tasks on a thread of its own. A task pointer passes from queueTask() through the
// input queue to run(), then through the done queue to whoever calls getNextDoneTask(), and
// ownership goes with it. clear() and stop() merely raise or lower a flag and wait; the thread
// itself empties the queues.
DaxStreamWorker::DaxStreamWorker(QObject* owner)
    : _owner(owner)
{
    start(QThread::InheritPriority);
}

DaxStreamWorker::~DaxStreamWorker()
{
    // Tasks are only left here when the thread never ran its last flush.
    while (DaxStreamWorkerTask* task = _input.pop())
        delete task;
    while (DaxStreamWorkerTask* task = _done.pop())
        delete task;
}

void DaxStreamWorker::queueTask(DaxStreamWorkerTask* task)
{
    if (!task)
        return;
    if (!_running) {
        daxLogOutput(DaxLogError, "daxstreamworker", __LINE__, "Trying to queue task when not running\n");
        delete task;
        return;
    }
    // Pushed before the permit is released, so the woken thread finds it.
    _input.push(task);
    _semaphore.release();
}

void DaxStreamWorker::clear()
{
    _clearRequested = true;
    _semaphore.release();
    // The flush lowers the flag; isRunning() ends the wait if the thread has finished and nobody
    // would.
    while (_clearRequested && isRunning())
        QThread::msleep(1);
}

int DaxStreamWorker::tasksInQueue() const
{
    return _input.size();
}

DaxStreamWorkerTask* DaxStreamWorker::getNextDoneTask()
{
    return _done.pop();
}

bool DaxStreamWorker::stop(unsigned long waitMs)
{
    _running = false;
    _semaphore.release(1000);
    if (wait(QDeadlineTimer(qint64(waitMs))))
        return true;
    daxLogOutput(DaxLogError, "daxstreamworker", __LINE__, "Wait failed!\n");
    return false;
}

void DaxStreamWorker::run()
{
    daxLogOutput(DaxLogInfo, "daxstreamworker", __LINE__, "DaxStream Worker Thread Started, owner %p\n",
                 static_cast<void*>(_owner));
    Dax::setCurrentThreadName(QStringLiteral("DaxStream"));
    while (_running) {
        // The result is ignored: after 100 ms without a permit the flags are checked anyway.
        _semaphore.tryAcquire(1, 100);
        if (_clearRequested)
            flushQueues();
        while (_running && !_input.isEmpty()) {
            // Checked between tasks, so a clear waits for the current task but not for the rest of
            // the queue.
            if (_clearRequested) {
                flushQueues();
                continue;
            }
            DaxStreamWorkerTask* task = _input.pop();
            if (!task)
                continue;
            task->process();
            // Queued before the signal, so the receiver finds it there.
            _done.push(task);
            emit taskDone();
        }
    }
    // Runs a close queued just before stop(), as the stream's destructor does.
    flushQueues();
}

void DaxStreamWorker::flushQueues()
{
    int input = 0;
    while (DaxStreamWorkerTask* task = _input.pop()) {
        // No engine is left open behind a dropped close.
        if (task->kind == DaxStream::CloseTask)
            task->process();
        delete task;
        ++input;
    }
    int output = 0;
    while (DaxStreamWorkerTask* task = _done.pop()) {
        delete task;
        ++output;
    }
    daxLogOutput(DaxLogInfo, "daxstreamworker", __LINE__, "%d input, %d output flushed\n", input, output);
    // Lowered last, because clear() returns as soon as it sees this.
    _clearRequested = false;
}
