// TCP debug console: accepts line commands from clients and hands each complete line on.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class DebugServerConn;
class QSocketNotifier;

class DebugServer : public QObject
{
    Q_OBJECT
public:
    // A longer line closes its connection.
    static constexpr int MaxLineLength = 4096;
    // Connections beyond this are accepted and closed at once.
    static constexpr int MaxConnections = 8;
    static constexpr const char* DefaultListenAddress = "127.0.0.1";
    // A connection that sends nothing for this long is closed, so idle clients cannot hold every place.
    static constexpr std::chrono::minutes IdleTimeout {5};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The parent is not used: the owner deletes the server. The listen address comes from
    // $MOX_DEBUG_CONSOLE_ADDRESS, else the loopback address.
    explicit DebugServer(QObject* parent = nullptr);
    ~DebugServer() override;

    void setListenAddress(const QString& address);
    // The time idle connections are measured by; the steady clock unless a test sets one.
    void setClock(Clock clock) { _clock = std::move(clock); }
    QString listenAddress() const { return _listenAddress; }
    // The port bound by the last successful start, 0 when not listening.
    quint16 port() const { return _port; }
    bool isListening() const { return _listenFd >= 0; }
    // Connections that are open (closed ones waiting for the reap are not counted).
    int connectionCount() const;

    // Writes to an open connection without blocking; false, writing nothing, when fd is not one.
    bool send(int fd, const QByteArray& bytes);

signals:
    void lineReceived(int fd, const QString& line);

public slots:
    // Port 0 picks a free port (see port()).
    bool start(quint16 port);
    void stop();
    void closeConnection(int fd);

private slots:
    void listenerReadable(int fd);
    void connectionReadable(int fd);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void processRx(DebugServerConn* connection, const char* data, int size);
    void closeListener();

    QString _listenAddress;
    quint16 _port = 0;
    int _listenFd = -1;
    QSocketNotifier* _listenNotifier = nullptr;
    QHash<int, DebugServerConn*> _connections;
    int _reapTimer = -1;
    Clock _clock = [] { return std::chrono::steady_clock::now(); };
};
