// Subscriptions held by a test, to fill the service's subscriber list.
#include "paramstore/testing/subscriberflood.h"

#include "wirepacket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>

namespace paramstore::testing {

// Holds many subscriptions from one process, with one UDP socket for each. hold() subscribes the
// sockets one after another and then starts the renewer thread; release() stops and joins that
// thread before it unsubscribes and closes them. This order lets _fds do without the mutex: it
// changes only while no renewer runs. send() doesn't block and ignores the result.
void SubscriberFlood::send(int fd, bool subscribe) const
{
    WirePacket p;
    p.op = subscribe ? Op::Subscribe : Op::Unsubscribe;
    const std::string bytes = p.encode();
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

size_t SubscriberFlood::hold(uint16_t eventsPort, size_t count)
{
    release();
    _port = eventsPort;
    size_t accepted = 0;
    for (size_t i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        _fds.push_back(fd);
        send(fd, true);
        std::array<char, kMaxDatagram> buf;
        pollfd p {fd, POLLIN, 0};
        // Other datagrams are skipped, and each one restarts the 2 s wait. A refused or unanswered
        // socket isn't counted but stays in _fds and is renewed too.
        while (::poll(&p, 1, 2000) == 1) {
            const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
            WirePacket reply;
            if (n > 0 && reply.decode(buf.data(), size_t(n)) && reply.reply && reply.op == Op::Subscribe) {
                accepted += reply.status == Status::Ok ? 1 : 0;
                break;
            }
        }
    }
    // release() above left this true; unless it is reset first, the new thread would end at once.
    _stopping = false;
    _renewer = std::thread(&SubscriberFlood::renewLoop, this);
    return accepted;
}

void SubscriberFlood::renewLoop()
{
    std::unique_lock lock(_mutex);
    // A time-out with _stopping still false returns false and renews; true ends the loop.
    while (!_wake.wait_for(lock, std::chrono::seconds(2), [this] { return _stopping; }))
        for (int fd : _fds)
            send(fd, true);
}

void SubscriberFlood::release()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_renewer.joinable())
        _renewer.join();
    for (int fd : _fds) {
        send(fd, false);
        ::close(fd);
    }
    _fds.clear();
}

} // namespace paramstore::testing
