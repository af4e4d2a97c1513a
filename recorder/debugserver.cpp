// TCP debug console: accepts line commands from clients and hands each complete line on.
#include "debugserver.h"

#include "debugserverconn.h"

#include "daxlog.h"

#include <QSocketNotifier>
#include <QTimerEvent>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs a line-based TCP server on Qt's event loop, with no thread of its own. start() opens a
// non-blocking listener; listenerReadable() accepts clients into _connections, keyed by descriptor
// number. connectionReadable() reads their bytes and processRx() assembles them into lines,
// emitted as lineReceived(). Closing normally takes two steps: closeConnection() closes the socket
// and marks the entry, and timerEvent() deletes it later, so that callers further up the stack can
// still look at the object.
constexpr int ReadChunk = 4096;
constexpr int ReapPeriodMs = 1000;

} // namespace

DebugServer::DebugServer(QObject* /*parent*/)
    : QObject(nullptr)
{
    const char* address = std::getenv("MOX_DEBUG_CONSOLE_ADDRESS");
    _listenAddress = QString::fromLocal8Bit(address && *address ? address : DefaultListenAddress);
}

// Connections are not QObjects, so Qt's child cleanup would not delete them; stop() does.
DebugServer::~DebugServer()
{
    stop();
}

void DebugServer::setListenAddress(const QString& address)
{
    _listenAddress = address;
}

int DebugServer::connectionCount() const
{
    int open = 0;
    for (const DebugServerConn* connection : _connections)
        open += connection->closed ? 0 : 1;
    return open;
}

// True means only that the connection was open, not that the bytes arrived. MSG_NOSIGNAL keeps a
// client that has gone away from raising SIGPIPE in the recorder.
bool DebugServer::send(int fd, const QByteArray& bytes)
{
    DebugServerConn* connection = _connections.value(fd);
    if (!connection || connection->closed)
        return false;
    // A client that does not read loses what does not fit; the console never blocks the recorder.
    (void)!::send(connection->fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    return true;
}

bool DebugServer::start(quint16 port)
{
    if (_listenFd >= 0) {
        daxLogOutput(DaxLogError, "debugserver", __LINE__, "Server already running\n");
        return false;
    }

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const QByteArray host = _listenAddress.toLocal8Bit();
    if (inet_pton(AF_INET, host.constData(), &address.sin_addr) != 1) {
        daxLogOutput(DaxLogError, "debugserver", __LINE__, "Invalid listen address: %s\n", host.constData());
        return false;
    }
    if (!(ntohl(address.sin_addr.s_addr) >> 24 == 127))
        daxLogOutput(DaxLogWarning, "debugserver", __LINE__,
            "Debug console listens on %s: any host that reaches it can drive the transport\n",
            host.constData());

    _listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (_listenFd < 0) {
        daxLogOutput(
            DaxLogError, "debugserver", __LINE__, "Failed to create listen socket: %s\n", strerror(errno));
        return false;
    }
    // Lets a restarted server bind its port while connections of the previous run are still in
    // TIME_WAIT.
    const int reuse = 1;
    setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (bind(_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        daxLogOutput(DaxLogError, "debugserver", __LINE__, "Failed to bind: %s\n", strerror(errno));
        // Closes the listener and resets _listenFd to -1; otherwise the next start() would report
        // a server already running.
        stop();
        return false;
    }
    if (listen(_listenFd, 5) != 0) {
        daxLogOutput(DaxLogError, "debugserver", __LINE__, "Failed to listen: %s\n", strerror(errno));
        stop();
        return false;
    }
    // With port 0 the system chose the number at bind time, so it is read back for port().
    socklen_t length = sizeof address;
    getsockname(_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);

    _listenNotifier = new QSocketNotifier(_listenFd, QSocketNotifier::Read, this);
    const int listenFd = _listenFd;
    if (!connect(_listenNotifier, &QSocketNotifier::activated, this,
            [this, listenFd] { listenerReadable(listenFd); }))
        daxLogOutput(DaxLogWarning, "debugserver", __LINE__, "FAILED: %s\n",
            "connect(_listenNotifier, SIGNAL(activated(int)), this, SLOT(listenerReadable(int)))");
    _reapTimer = startTimer(ReapPeriodMs);
    return true;
}

// Can be called when nothing is running, and from a lineReceived() receiver: processRx() looks its
// connection up again after the signal and returns when it is gone.
void DebugServer::stop()
{
    qDeleteAll(_connections);
    _connections.clear();
    closeListener();
    if (_reapTimer >= 0) {
        killTimer(_reapTimer);
        _reapTimer = -1;
    }
}

void DebugServer::closeListener()
{
    // The notifier goes before the descriptor, so that it never watches a closed or reused number.
    delete _listenNotifier;
    _listenNotifier = nullptr;
    if (_listenFd >= 0) {
        ::close(_listenFd);
        _listenFd = -1;
    }
    _port = 0;
}

void DebugServer::closeConnection(int fd)
{
    DebugServerConn* connection = _connections.value(fd);
    if (!connection)
        return;
    // close() sets the connection's fd to -1, but the entry stays in the hash under its id. A
    // second call for the same entry changes nothing.
    connection->close();
    connection->closed = true;
}

void DebugServer::listenerReadable(int fd)
{
    const int socket = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (socket < 0) {
        // Another reader or a client that gave up took it: nothing waits any more.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            daxLogOutput(DaxLogError, "debugserver", __LINE__, "Accept failed: %s\n", strerror(errno));
        return;
    }
    // Accepting first and then closing takes the client off the queue; left there, it would keep
    // the listen notifier firing. With 8 open, the ninth is refused.
    if (connectionCount() >= MaxConnections) {
        daxLogOutput(DaxLogWarning, "debugserver", __LINE__, "Too many connections (%d), refusing one\n",
            MaxConnections);
        ::close(socket);
        return;
    }
    // A descriptor number can come back while its closed predecessor waits for the reap.
    delete _connections.take(socket);

    auto* connection = new DebugServerConn(socket, this);
    // Without a start value the connection would count as idle at the next timer tick, before its
    // client had sent anything.
    connection->lastActive = _clock();
    if (!connect(connection->notifier, &QSocketNotifier::activated, this,
            [this, socket] { connectionReadable(socket); }))
        daxLogOutput(DaxLogWarning, "debugserver", __LINE__, "FAILED: %s\n",
            "connect(conn->notifier, SIGNAL(activated(int)), this, SLOT(connectionReadable(int)))");
    _connections.insert(socket, connection);
}

void DebugServer::connectionReadable(int fd)
{
    DebugServerConn* connection = _connections.value(fd);
    if (!connection) {
        daxLogOutput(DaxLogError, "debugserver", __LINE__, "Unknown connection: %d\n", fd);
        return;
    }
    if (connection->closed)
        return;
    char buffer[ReadChunk];
    // One chunk per wake-up keeps a busy client from holding the loop; the notifier fires again
    // while data remains. For 9000 waiting bytes, that takes at least three reads.
    const ssize_t count = ::read(connection->fd, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // 0 means the client has ended its side. A last line without '\n' is then dropped with the
    // connection.
    if (count <= 0) {
        // Closed at once: a notifier left on a finished socket would fire on every pass of the loop.
        closeConnection(fd);
        return;
    }
    connection->lastActive = _clock();
    processRx(connection, buffer, int(count));
}

// Partial lines wait in rx between reads: "pl" and then "ay 2\r\n" emit "play 2" once. '\r' is
// dropped wherever it stands, '\b' removes the last byte held, and empty lines emit nothing. The
// loop tests closed on each byte, so whatever follows a "quit" in the same chunk is discarded.
void DebugServer::processRx(DebugServerConn* connection, const char* data, int size)
{
    const int fd = connection->id;
    for (int i = 0; i < size && !connection->closed; ++i) {
        const char byte = data[i];
        switch (byte) {
        case '\n':
            if (!connection->rx.isEmpty()) {
                const QString line = QString::fromLocal8Bit(connection->rx);
                // Cleared before the signal, because the receiver may delete the connection.
                connection->rx.clear();
                emit lineReceived(fd, line);
                // The receiver may have closed it, or the reap may have replaced it; look again.
                connection = _connections.value(fd);
                if (!connection)
                    return;
            }
            break;
        case '\r':
            break;
        case '\b':
            if (!connection->rx.isEmpty())
                connection->rx.chop(1);
            break;
        default:
            // rx may hold 4096 bytes; one more ordinary byte before the '\n' closes the
            // connection.
            if (connection->rx.size() >= MaxLineLength) {
                daxLogOutput(DaxLogWarning, "debugserver", __LINE__,
                    "Line longer than %d bytes on connection %d, closing it\n", MaxLineLength, fd);
                closeConnection(fd);
                return;
            }
            connection->rx.append(byte);
            break;
        }
    }
}

void DebugServer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != _reapTimer)
        return;
    const auto idleSince = _clock() - IdleTimeout;
    // closeConnection() only marks entries and leaves the hash unchanged, so it can be called
    // while iterating. Removal waits for the second loop, which also frees those just marked.
    // Exactly five minutes of silence is not yet idle.
    for (DebugServerConn* connection : std::as_const(_connections)) {
        if (!connection->closed && connection->lastActive < idleSince) {
            daxLogOutput(DaxLogWarning, "debugserver", __LINE__,
                "Connection %d idle for %d minutes, closing it\n", connection->id, int(IdleTimeout.count()));
            closeConnection(connection->id);
        }
    }
    for (auto it = _connections.begin(); it != _connections.end();) {
        if (it.value()->closed) {
            delete it.value();
            it = _connections.erase(it);
        } else {
            ++it;
        }
    }
}
