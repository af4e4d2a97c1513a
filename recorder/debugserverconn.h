// One client connection of the TCP debug console.
#pragma once

#include <QByteArray>

#include <chrono>

class QObject;
class QSocketNotifier;

class DebugServerConn
{
public:
    // Takes the socket; the read notifier on it becomes a child of parent.
    DebugServerConn(int fd, QObject* parent);
    ~DebugServerConn();
    DebugServerConn(const DebugServerConn&) = delete;
    DebugServerConn& operator=(const DebugServerConn&) = delete;

    // Drops the notifier and closes the socket; fd becomes -1. Safe from inside the notifier's signal.
    void close();

    const int id;
    int fd;
    QByteArray rx;
    QSocketNotifier* notifier;
    bool closed = false;
    // When the client last sent anything (or connected).
    std::chrono::steady_clock::time_point lastActive;
};
