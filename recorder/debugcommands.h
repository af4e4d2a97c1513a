// Commands of the TCP debug console: each received line runs one command on the target, and its
// reply goes back to the connection the line came from.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class DebugCommandTarget;
class DebugServer;

class DebugCommands : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        QString reply; // ends with one line end; empty after "quit"
        bool closeConnection = false;
    };

    // Neither is owned; the server may be null (execute only) or go away first.
    DebugCommands(DebugCommandTarget* target, DebugServer* server, QObject* parent = nullptr);

    Result execute(const QString& line);

    // "%1 %2 %3": generator timecode, transport state, busy and buffer summary.
    static QString statusLine(const DebugCommandTarget& target);
    // Buffer bytes in use and the framework pool's usage record.
    static QString memoryReport();

public slots:
    // Connected to DebugServer::lineReceived.
    void lineReceived(int fd, const QString& line);

private:
    DebugCommandTarget* _target;
    QPointer<DebugServer> _server;
};
