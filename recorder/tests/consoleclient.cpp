// The client end of a TCP debug console connection, for the console tests.
#include "consoleclient.h"

#include "recordertestsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace recordertest {

// Talks to a server over a plain blocking IPv4 socket, mostly from the thread that also runs that
// server. The constructor connects and keeps the outcome, and send writes raw bytes. Both pump and
// waitForText go through waitUntil, so the server can work between polls, and append what arrives
// to received, which is not cleared here.
ConsoleClient::ConsoleClient(quint16 port, const QString& address)
{
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    _connected = ::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr) == 1
        && ::connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

ConsoleClient::~ConsoleClient()
{
    close();
}

void ConsoleClient::send(const QByteArray& bytes)
{
    (void)!::send(_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}

void ConsoleClient::close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

bool ConsoleClient::pump(std::chrono::milliseconds timeout)
{
    return waitUntil(
        [&] {
            pollfd p {_fd, POLLIN, 0};
            while (poll(&p, 1, 0) == 1) {
                char buffer[8192];
                const ssize_t n = recv(_fd, buffer, sizeof buffer, MSG_DONTWAIT);
                // Zero is the server's close and a negative value an error such as a reset; both
                // end the wait with true.
                if (n <= 0)
                    return true;
                received.append(buffer, int(n));
            }
            return false;
        },
        timeout);
}

bool ConsoleClient::waitForText(const QByteArray& text)
{
    return waitUntil([&] {
        pump(std::chrono::milliseconds(0));
        return received.contains(text);
    });
}

} // namespace recordertest
