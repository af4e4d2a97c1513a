// Change-event subscription.
#include "eventsubscription.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace paramstore {

namespace {
// Keeps a UDP registration for change events alive and hands the events to receive(). open() asks
// for a place and starts keepAlive(), which retries until the service grants one and then renews
// it. The right to read the socket passes between them: open() has it first, then keepAlive()
// while _subscribed is false, and receive() once it is true. _readyFd wakes a receive() that waits
// for that switch, and lost() gives the socket back after a refused renewal.
constexpr auto kRenewEvery = std::chrono::seconds(3);
// A refused client asks again after this, twice as long each time up to the renewal period, so that it
// gets a place within a few seconds of one freeing without flooding a crowded service.
constexpr auto kFirstRetry = std::chrono::milliseconds(250);
} // namespace

// A failure at any step leaves _fd at -1, which makes open() return false and receive() return
// Error.
EventSubscription::EventSubscription(const ServiceAddress& address)
    : _address(address)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // Room for bursts of changes while the listener is busy.
    int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(address.eventsPort);
    // connect() on a datagram socket limits it to packets from the service and lets a missing
    // service show up as ECONNREFUSED. The host must be a numeric IPv4 address, as inet_pton()
    // looks up no names.
    if (inet_pton(AF_INET, address.host.c_str(), &to.sin_addr) != 1
        || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return;
    }
    _readyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_readyFd < 0) {
        ::close(fd);
        return;
    }
    _fd = fd;
}

// The thread is joined before Unsubscribe goes out, or a late renewal could register the client
// again. _stopping changes under the mutex so that a pause() about to sleep cannot miss it.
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
        if (_subscribed)
            sendControl(Op::Unsubscribe);
        ::close(_fd);
    }
    if (_readyFd >= 0)
        ::close(_readyFd);
}

// The result of send() is ignored: a lost request is made up for by the next attempt or renewal.
void EventSubscription::sendControl(Op op)
{
    WirePacket p;
    p.op = op;
    std::string bytes = p.encode();
    ::send(_fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
}

// Takes up to attempts times requestTimeoutMs() when nothing answers. Datagrams other than a
// Subscribe reply are read and skipped, without extending the deadline.
EventSubscription::Answer EventSubscription::ask(int attempts)
{
    const int timeoutMs = requestTimeoutMs();
    std::vector<char> buf(kMaxDatagram);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        sendControl(Op::Subscribe);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now())
                            .count();
            pollfd p {_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            ssize_t n = ::recv(_fd, buf.data(), buf.size(), MSG_DONTWAIT);
            WirePacket reply;
            if (n < 0) {
                // Nothing is listening on the port, so the rest of this attempt is given up after
                // a short sleep; the next attempt sends again.
                if (errno == ECONNREFUSED) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    break;
                }
                continue;
            }
            if (reply.decode(buf.data(), static_cast<size_t>(n)) && reply.reply && reply.op == Op::Subscribe)
                return reply.status == Status::Ok ? Answer::Ok : Answer::Refused;
        }
    }
    return Answer::None;
}

bool EventSubscription::open()
{
    if (_fd < 0)
        return false;
    if (_started)
        return true;
    const Answer answer = ask(3);
    // No thread has been started yet, so open() can be called again after this.
    if (answer == Answer::None)
        return false;
    _subscribed = answer == Answer::Ok;
    _refused = answer == Answer::Refused;
    if (_subscribed) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(_readyFd, &one, sizeof one);
    } else {
        std::fprintf(stderr,
            "paramstore: subscription refused: the service's subscriber list is full; waiting for a place\n");
    }
    // Started after ask() has returned, so the two do not read the socket at once.
    _keepAliveThread = std::thread(&EventSubscription::keepAlive, this);
    _started = true;
    return true;
}

// Returns true only when the whole delay has passed with neither condition met. keepAlive()
// therefore leaves its renewal loop both on a stop and on a lost place, and tells them apart by
// _subscribed.
bool EventSubscription::pause(std::chrono::milliseconds delay, bool whileSubscribed)
{
    std::unique_lock<std::mutex> lock(_stopMutex);
    return !_stopWake.wait_for(lock, delay, [&] { return _stopping || (whileSubscribed && !_subscribed); })
        && !_stopping;
}

void EventSubscription::keepAlive()
{
    for (bool again = false;; again = true) {
        // Until subscribed this thread alone reads the socket; receive() waits for _readyFd.
        const auto waitingSince = std::chrono::steady_clock::now();
        std::chrono::milliseconds backoff = kFirstRetry;
        while (!_subscribed) {
            if (!pause(backoff))
                return;
            const Answer answer = ask(1);
            if (answer == Answer::Ok) {
                _refused = false;
                _subscribed = true;
                const uint64_t one = 1;
                [[maybe_unused]] ssize_t n = ::write(_readyFd, &one, sizeof one);
                const auto waited = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::steady_clock::now() - waitingSince);
                std::fprintf(stderr, "paramstore: subscribed %safter waiting %lld s for a place\n",
                    again ? "again " : "", static_cast<long long>(waited.count()));
                break;
            }
            _refused = answer == Answer::Refused;
            // The waits run 250, 500, 1000, 2000 and then 3000 ms, as 4000 is cut to the renewal
            // period.
            backoff = std::min<std::chrono::milliseconds>(backoff * 2, kRenewEvery);
        }
        // Renewals, until the service refuses one (receive() reads its answer) or the end.
        while (pause(kRenewEvery, true))
            sendControl(Op::Subscribe);
        if (_subscribed)
            return;
    }
}

// Order matters: once _subscribed is false, keepAlive() may get a place and signal _readyFd.
// Draining it or setting _refused afterwards could wipe out that signal or mark a granted place as
// refused.
void EventSubscription::lost()
{
    // receive() waits for _readyFd again until the keep-alive thread has a place.
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(_readyFd, &count, sizeof count);
    _refused = true;
    {
        std::lock_guard<std::mutex> lock(_stopMutex);
        _subscribed = false;
    }
    _stopWake.notify_all();
    std::fprintf(stderr,
        "paramstore: subscription renewal refused: the service's subscriber list is full; waiting for a "
        "place\n");
}

// Call it from one thread at a time, since _lastSequence has no lock. A negative timeout waits for
// ever, while 0 polls without blocking.
EventSubscription::Result EventSubscription::receive(ConfigEvent& event, int timeoutMs, int wakeFd)
{
    if (_fd < 0 || !_started)
        return Result::Error;
    std::vector<char> buf(kMaxDatagram);
    auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now())
                            .count();
            if (left < 0)
                return Result::Timeout;
            wait = static_cast<int>(left);
        }
        // Before the service has given a place, the keep-alive thread owns the socket.
        const bool waiting = !_subscribed;
        pollfd p[2] = {{waiting ? _readyFd : _fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int r = ::poll(p, wakeFd >= 0 ? 2 : 1, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return Result::Error;
        }
        if (r == 0)
            return Result::Timeout;
        // Tested before the socket is read, so an interruption wins over an event that arrived
        // with it.
        if (wakeFd >= 0 && p[1].revents != 0)
            return Result::Interrupted;
        if (waiting)
            continue;
        ssize_t n = ::recv(_fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n < 0) {
            // A renewal that found no service leaves an error on the socket; the service may come back.
            if (errno == ECONNREFUSED || errno == EAGAIN || errno == EINTR)
                continue;
            return Result::Error;
        }
        WirePacket ev;
        if (!ev.decode(buf.data(), static_cast<size_t>(n)))
            continue;
        // A renewal refused: the service dropped this subscriber (its renewals were overdue while the
        // list was full) and has no place for it now; no change comes until the keep-alive thread has one.
        if (ev.reply && ev.op == Op::Subscribe && ev.status != Status::Ok) {
            lost();
            continue;
        }
        if (ev.op != Op::Event || ev.status != Status::Ok)
            continue; // renewal acknowledgements and anything unexpected
        // After sequence 5, a 9 reports 3 lost events. 0 means no event has been received yet, so
        // the first one is not compared; a lower number is accepted as it stands.
        if (_lastSequence != 0 && ev.seq > _lastSequence + 1)
            std::fprintf(stderr, "paramstore: %u change events lost\n", ev.seq - _lastSequence - 1);
        _lastSequence = ev.seq;
        event = ConfigEvent();
        event.paramID = static_cast<eParam_t>(ev.id);
        // The cast relies on ConfigEvent::Kind using the same numbers as the packet's kind.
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
