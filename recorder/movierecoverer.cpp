// Recovery of movies left without index, off the thread that serves the transport.
#include "movierecoverer.h"

// Callers and one worker thread share a queue under a mutex: recover() adds paths and wakes the
// thread, and run() takes them from the front. _thread must stay the last member, since run() may
// start before this constructor ends and uses the others.
MovieRecoverer::MovieRecoverer(Recover recover, QObject* parent)
    : QObject(parent)
    , _recover(std::move(recover))
    , _thread([this] { run(); })
{
}

MovieRecoverer::~MovieRecoverer()
{
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    _thread.join();
}

void MovieRecoverer::recover(const std::vector<std::string>& paths)
{
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        for (const std::string& path : paths) {
            if (_pending.insert(path).second)
                _queue.push_back(path);
        }
    }
    _wake.notify_all();
}

void MovieRecoverer::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stop || !_queue.empty(); });
        if (_stop)
            return;
        const std::string path = _queue.front();
        _queue.pop_front();
        // Unlocked during the slow work so that recover() never waits for it; the path stays in
        // _pending, which keeps it from being queued again.
        lock.unlock();
        const bool done = _recover(path);
        lock.lock();
        _pending.erase(path);
        if (done)
            emit recovered(QString::fromStdString(path));
    }
}
