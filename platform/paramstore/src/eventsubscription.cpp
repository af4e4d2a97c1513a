// Change-event subscription.
#include "eventsubscription.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace paramstore {

namespace {
constexpr auto kRenewEvery = std::chrono::seconds(3);
}

EventSubscription::EventSubscription(const ServiceAddress& address) : _address(address)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // Room for bursts of changes while the listener is busy.
    int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(address.eventsPort);
    if (inet_pton(AF_INET, address.host.c_str(), &to.sin_addr) != 1 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return;
    }
    _fd = fd;
}

EventSubscription::~EventSubscription()
{
    {
        std::lock_guard<std::mutex> lock(_stopMutex);
        _stopping = true;
    }
    _stopWake.notify_all();
    if (_keepAliveThread.joinable())
        _keepAliveThread.join();
    if (_fd >= 0) {
        if (_open)
            sendControl(Op::Unsubscribe);
        ::close(_fd);
    }
}

void EventSubscription::sendControl(Op op)
{
    WirePacket p;
    p.op = op;
    std::string bytes = p.encode();
    ::send(_fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
}

bool EventSubscription::open()
{
    if (_fd < 0)
        return false;
    if (_open)
        return true;
    int timeoutMs = requestTimeoutMs();
    std::vector<char> buf(kMaxDatagram);
    _refused = false;
    for (int attempt = 0; attempt < 3 && !_open && !_refused; ++attempt) {
        sendControl(Op::Subscribe);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!_open && !_refused) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd p{_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            ssize_t n = ::recv(_fd, buf.data(), buf.size(), MSG_DONTWAIT);
            WirePacket reply;
            if (n < 0) {
                if (errno == ECONNREFUSED) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    break;
                }
                continue;
            }
            if (reply.decode(buf.data(), static_cast<size_t>(n)) && reply.reply
                && reply.op == Op::Subscribe) {
                _open = reply.status == Status::Ok;
                _refused = !_open;
            }
        }
    }
    if (_refused)
        std::fprintf(stderr, "paramstore: subscription refused: the service's subscriber list is full\n");
    if (_open)
        _keepAliveThread = std::thread(&EventSubscription::keepAlive, this);
    return _open;
}

void EventSubscription::keepAlive()
{
    std::unique_lock<std::mutex> lock(_stopMutex);
    while (!_stopWake.wait_for(lock, kRenewEvery, [this] { return _stopping; }))
        sendControl(Op::Subscribe);
}

EventSubscription::Result EventSubscription::receive(ConfigEvent& event, int timeoutMs, int wakeFd)
{
    if (_fd < 0 || !_open)
        return Result::Error;
    std::vector<char> buf(kMaxDatagram);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left < 0)
                return Result::Timeout;
            wait = static_cast<int>(left);
        }
        pollfd p[2] = {{_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int r = ::poll(p, wakeFd >= 0 ? 2 : 1, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return Result::Error;
        }
        if (r == 0)
            return Result::Timeout;
        if (wakeFd >= 0 && p[1].revents != 0)
            return Result::Interrupted;
        ssize_t n = ::recv(_fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n < 0) {
            // A renewal that found no service leaves an error on the socket; the service may come back.
            if (errno == ECONNREFUSED || errno == EAGAIN || errno == EINTR)
                continue;
            return Result::Error;
        }
        WirePacket ev;
        if (!ev.decode(buf.data(), static_cast<size_t>(n)) || ev.op != Op::Event || ev.status != Status::Ok)
            continue; // renewal acknowledgements and anything unexpected
        if (_lastSequence != 0 && ev.seq > _lastSequence + 1)
            std::fprintf(stderr, "paramstore: %u change events lost\n", ev.seq - _lastSequence - 1);
        _lastSequence = ev.seq;
        event = ConfigEvent();
        event.paramID = static_cast<eParam_t>(ev.id);
        event.kind = static_cast<ConfigEvent::Kind>(ev.kind);
        if (ev.kind == static_cast<uint8_t>(ValueKind::Int))
            event.intValue = ev.intValue;
        else
            event.stringValue = ev.bytes;
        event.when.tv_sec = static_cast<time_t>(ev.seconds);
        event.when.tv_usec = static_cast<suseconds_t>(ev.micros);
        event.sequence = ev.seq;
        return Result::Event;
    }
}

} // namespace paramstore
