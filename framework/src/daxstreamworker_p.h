// The worker thread "DaxStream" of one stream: executes its tasks strictly in order and hands each
// finished task back through a second queue.
#pragma once

#include "daxfifo.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>

class DaxStreamWorkerTask;

class DaxStreamWorker : public QThread
{
    Q_OBJECT

public:
    // Starts the thread at once, with the creator's priority; owner only names it in the log.
    explicit DaxStreamWorker(QObject* owner);
    // Only for a worker whose thread has ended (see stop).
    ~DaxStreamWorker() override;

    // Takes ownership; a task queued after stop is deleted unexecuted.
    void queueTask(DaxStreamWorkerTask* task);
    // Drops every queued task (closes still run) and every finished one; blocks until done.
    void clear();
    int tasksInQueue() const;
    // The oldest finished task, or null; the caller owns it.
    DaxStreamWorkerTask* getNextDoneTask();
    // Ends the thread after its current task and a last flush of the queues; false when it did
    // not end within waitMs (the thread then still runs and the worker must not be deleted).
    bool stop(unsigned long waitMs);

signals:
    void taskDone();

protected:
    void run() override;

private:
    void flushQueues();

    QObject* _owner;
    std::atomic<bool> _running {true};
    std::atomic<bool> _clearRequested {false};
    QSemaphore _semaphore;
    DaxFifo<DaxStreamWorkerTask*> _input;
    DaxFifo<DaxStreamWorkerTask*> _done;
};
