// Recovery of movies left without index, off the thread that serves the transport.
#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A thread of its own recovers the movies a media scan found unfinished, one at a time, in the order
// they came; each movie recovered is told by `recovered`, delivered in the thread of this object. A walk
// of a hostile file costs this thread time, never the transport's.
class MovieRecoverer : public QObject
{
    Q_OBJECT

public:
    // Recovers one movie; true when it was recovered (then it is a clip).
    using Recover = std::function<bool(const std::string& path)>;

    explicit MovieRecoverer(Recover recover, QObject* parent = nullptr);
    // Waits for the movie being recovered, if any; the ones still queued are left for the next start.
    ~MovieRecoverer() override;
    MovieRecoverer(const MovieRecoverer&) = delete;
    MovieRecoverer& operator=(const MovieRecoverer&) = delete;

    // Queues the movies not queued or being recovered already.
    void recover(const std::vector<std::string>& paths);

signals:
    void recovered(const QString& path);

private:
    void run();

    Recover _recover;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::string> _queue;
    std::set<std::string> _pending; // queued or being recovered
    bool _stop = false;
    std::thread _thread;
};
