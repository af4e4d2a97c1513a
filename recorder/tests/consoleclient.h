// The client end of a TCP debug console connection, for the console tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>

namespace recordertest {

class ConsoleClient
{
public:
    // Connects to the port on the loopback address, or on the address given.
    explicit ConsoleClient(quint16 port, const QString& address = QStringLiteral("127.0.0.1"));
    ~ConsoleClient();
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    bool connected() const { return _connected; }
    void send(const QByteArray& bytes);
    void close();
    // Collects what arrives while the event loop runs; true once the server has closed the connection.
    bool pump(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Collects until the text has arrived.
    bool waitForText(const QByteArray& text);

    QByteArray received;

private:
    int _fd = -1;
    bool _connected = false;
};

} // namespace recordertest
