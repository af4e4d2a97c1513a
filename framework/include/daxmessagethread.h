// A worker thread that handles queued messages in arrival order and runs an idle hook when none come.
#pragma once

#include "daxmessage.h"

#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <atomic>

// Subclasses supply handleMessage and optionally init, cleanup and idle, all run on the thread.
// A subclass should stop the thread in its own destructor, while its overrides still exist.
class DaxMessageThread : public QThread
{
    Q_OBJECT

public:
    explicit DaxMessageThread(QObject* parent = nullptr);
    // A running thread is stopped first; the object is never freed while the thread runs.
    ~DaxMessageThread() override;

    void setIdleTimeout(int ms) { _idleTimeout.store(ms); }
    int idleTimeout() const { return _idleTimeout.load(); }

    // Starts the thread at the caller's priority and moves the object to it; once only.
    void start();
    // Waits up to four idle timeouts for the thread to notice and end.
    void stop();
    bool isStarted() const { return _running.load(); }

    // Messages are not owned: the caller frees them after collecting them.
    void queue(DaxMessage* message);
    // Returns once the message was handled and taken out of the completed list.
    void queueAndWait(DaxMessage* message);
    // timeout in ms, -1 for ever (each wait for a completion gets the full timeout).
    bool waitForCompleted(DaxMessage* message, int timeout);
    // A null message takes the oldest completed one.
    bool removeCompleted(DaxMessage* message);

    int pending() const;
    int completed() const;

protected:
    void run() override;
    virtual void init();
    virtual void cleanup();
    virtual void idle();
    virtual void handleMessage(DaxMessage* message);

private:
    std::atomic<bool> _running {false};
    std::atomic<int> _idleTimeout {250};
    QSemaphore _pendingSignal;
    QSemaphore _completedSignal;
    mutable QMutex _pendingLock;
    mutable QMutex _completedLock;
    QList<DaxMessage*> _pending;
    QList<DaxMessage*> _completed;
};
