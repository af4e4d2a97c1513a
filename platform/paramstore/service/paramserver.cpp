// Request handling, change events and the values file writer of the configuration service.
#include "paramserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace paramstore {

namespace {

// Log lines go to standard error, at most kLogBudget a second, so a flood of bad datagrams cannot
// flood the log as well.
constexpr int kLogBudget = 20;

// Runs three threads around one ParamStore: one answers requests, one keeps the list of
// subscribers, one writes the values file. A set goes from requestLoop through handleRequest and
// handleSet into the store, then out through broadcast to the subscribers, and noteChange wakes
// the save thread. The request and event threads share the subscriber map under _subscriberMutex;
// the save thread learns of changes by comparing the store's generation with the last one it
// saved. Both sockets must be bound before the threads start, and stop joins the threads before it
// closes the sockets.
void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Called from all three threads, hence the lock around the static counters. With 25 messages in
// one second, 20 are printed and 5 counted; the count is printed ahead of the first message of a
// later second.
void logLine(const char* fmt, ...)
{
    static std::mutex mutex;
    static time_t second = 0;
    static int used = 0;
    static long suppressed = 0;
    std::lock_guard<std::mutex> lock(mutex);
    time_t now = time(nullptr);
    if (now != second) {
        if (suppressed > 0)
            std::fprintf(stderr, "paramstored: %ld more messages suppressed\n", suppressed);
        second = now;
        used = 0;
        suppressed = 0;
    }
    if (++used > kLogBudget) {
        ++suppressed;
        return;
    }
    std::fprintf(stderr, "paramstored: ");
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fputc('\n', stderr);
}

uint64_t keyOf(const sockaddr_in& a)
{
    return (static_cast<uint64_t>(ntohl(a.sin_addr.s_addr)) << 16) | ntohs(a.sin_port);
}

bool isLoopback(const sockaddr_in& a) { return (ntohl(a.sin_addr.s_addr) >> 24) == 127; }

std::string peerText(const sockaddr_in& a)
{
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

int bindLoopback(uint16_t port, uint16_t& bound, std::string& error)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = "bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    bound = ntohs(addr.sin_port);
    return fd;
}

// Waits up to 200 ms for a datagram; false on timeout. A datagram larger than the buffer is
// reported through truncated and must be dropped.
bool receive(int fd, std::vector<char>& buf, size_t& size, sockaddr_in& from, bool& truncated)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0)
        return false;
    socklen_t len = sizeof from;
    // MSG_TRUNC makes the call return the datagram's full length even when it exceeds the buffer,
    // which is how truncation is seen. MSG_DONTWAIT makes the call fail, not block, if the
    // datagram is gone after poll reported it.
    ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return false;
    truncated = static_cast<size_t>(n) > buf.size();
    size = truncated ? buf.size() : static_cast<size_t>(n);
    return true;
}

void sendTo(int fd, const std::string& bytes, const sockaddr_in& to)
{
    ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

} // namespace

ParamServer::ParamServer(ParamStore& store, ServerOptions options) : _store(store), _options(std::move(options)) {}

ParamServer::~ParamServer() { stop(); }

bool ParamServer::start(std::string& error)
{
    _requestFd = bindLoopback(_options.port, _port, error);
    if (_requestFd < 0)
        return false;
    _eventFd = bindLoopback(_options.eventsPort, _eventsPort, error);
    if (_eventFd < 0) {
        ::close(_requestFd);
        _requestFd = -1;
        return false;
    }
    // Whatever load put into the store counts as saved, so the file is not rewritten until
    // something changes.
    _savedGeneration = _store.generation();
    // Set before the threads start, as each loop ends at once when it reads false.
    _running = true;
    _requestThread = std::thread(&ParamServer::requestLoop, this);
    _eventThread = std::thread(&ParamServer::eventLoop, this);
    _saveThread = std::thread(&ParamServer::saveLoop, this);
    return true;
}

void ParamServer::stop()
{
    // exchange lets one caller through, so the destructor's call after an explicit stop, or after
    // a failed start, does nothing.
    if (!_running.exchange(false))
        return;
    _saveWake.notify_all();
    // The receiving loops look at _running after each receive, which waits 200 ms at most for a
    // datagram, so the joins are short. The sockets are closed only afterwards, when no thread can
    // still use them.
    _requestThread.join();
    _eventThread.join();
    _saveThread.join();
    ::close(_requestFd);
    ::close(_eventFd);
    _requestFd = _eventFd = -1;
}

void ParamServer::requestLoop()
{
    std::vector<char> buf(kMaxDatagram);
    while (_running) {
        size_t size = 0;
        sockaddr_in from{};
        bool truncated = false;
        if (!receive(_requestFd, buf, size, from, truncated))
            continue;
        if (!isLoopback(from)) {
            logLine("request from %s refused: only local clients are served", peerText(from).c_str());
            continue;
        }
        WirePacket req;
        if (truncated || !req.decode(buf.data(), size) || req.reply || req.op == Op::Event || req.op == Op::Subscribe
            || req.op == Op::Unsubscribe) {
            logLine("malformed request of %zu bytes from %s dropped", truncated ? buf.size() : size, peerText(from).c_str());
            continue;
        }
        // A repeated request (the client's answer was lost) gets the same answer without being
        // carried out twice.
        uint64_t key = keyOf(from);
        // One answer is kept per client. If a set with seq 7 is answered but the answer is lost,
        // the resent seq 7 gets the stored bytes and causes no second event; a new seq or another
        // op is handled afresh.
        auto cached = _replies.find(key);
        if (cached != _replies.end() && cached->second.seq == req.seq && cached->second.op == static_cast<uint8_t>(req.op)) {
            sendTo(_requestFd, cached->second.bytes, from);
            continue;
        }
        WirePacket reply;
        reply.op = req.op;
        reply.reply = true;
        reply.seq = req.seq;
        reply.id = req.id;
        handleRequest(req, reply);
        std::string bytes = reply.encode();
        sendTo(_requestFd, bytes, from);
        // Bounds the memory used by clients that have gone: past 4096 entries the whole map is
        // emptied.
        if (_replies.size() > 4096)
            _replies.clear();
        _replies[key] = CachedReply{req.seq, static_cast<uint8_t>(req.op), std::move(bytes)};
    }
}

void ParamServer::handleRequest(const WirePacket& req, WirePacket& reply)
{
    switch (req.op) {
    case Op::Ping:
        break;
    case Op::Get: {
        ParamValue v;
        reply.status = _store.get(req.id, static_cast<ValueKind>(req.kind), v);
        if (reply.status == Status::Ok) {
            reply.kind = static_cast<uint8_t>(v.kind);
            reply.intValue = v.intValue;
            reply.bytes = v.bytes;
        }
        break;
    }
    case Op::Set:
        handleSet(req, reply);
        break;
    // Pages through the ids: the request's id is the index to start from, and the reply's id
    // carries the total. With 10 parameters, a request starting at 10 gets an empty page and the
    // total 10.
    case Op::List: {
        const auto& params = _store.database().params();
        reply.id = static_cast<uint32_t>(params.size());
        for (size_t i = req.id; i < params.size() && reply.ids.size() < kListPage; ++i)
            reply.ids.push_back(params[i].id);
        break;
    }
    case Op::FactoryReset:
        resetToDefaults();
        break;
    default:
        reply.status = Status::BadRequest;
        break;
    }
}

void ParamServer::handleSet(const WirePacket& req, WirePacket& reply)
{
    ParamValue value;
    value.kind = static_cast<ValueKind>(req.kind);
    value.intValue = req.intValue;
    value.bytes = req.bytes;
    ParamValue stored;
    // Compared after the set to see whether a kept value changed; writing an equal or a volatile
    // value leaves the generation alone, so the save thread is not woken, yet subscribers still
    // get an event.
    uint64_t generation = _store.generation();
    reply.status = _store.set(req.id, value, stored);
    if (reply.status != Status::Ok) {
        const ParamInfo* info = _store.database().find(req.id);
        logLine("set of %s (0x%08x) refused: %s", info ? info->name.c_str() : "unknown parameter", req.id, statusText(reply.status));
        return;
    }
    if (_store.generation() != generation)
        noteChange();
    broadcast(req.id, stored);

    // The factory-reset parameter asks for the reset with 1 or 2 and returns to 0 when it is done.
    const ParamInfo* reset = _store.database().findByName("FactoryReset");
    if (reset && reset->id == req.id && (stored.intValue == 1 || stored.intValue == 2)) {
        // Subscribers are sent the request value first, then one event for each value the reset
        // changed, then the return to 0.
        resetToDefaults();
        ParamValue zero;
        _store.set(req.id, zero, stored);
        broadcast(req.id, stored);
    }
}

void ParamServer::resetToDefaults()
{
    logLine("factory reset");
    // The ids come from the same database, so find has an entry for each. Volatile parameters are
    // not in the list and keep their values.
    for (uint32_t id : _store.factoryReset()) {
        ParamValue v;
        const ParamInfo* info = _store.database().find(id);
        if (_store.get(id, info->kind, v) == Status::Ok)
            broadcast(id, v);
    }
    noteChange();
}

void ParamServer::broadcast(uint32_t id, const ParamValue& value)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    WirePacket ev;
    ev.op = Op::Event;
    ev.seq = ++_eventSeq;
    ev.id = id;
    ev.kind = static_cast<uint8_t>(value.kind);
    ev.intValue = value.intValue;
    ev.bytes = value.bytes;
    ev.seconds = static_cast<uint64_t>(now.tv_sec);
    ev.micros = static_cast<uint32_t>(now.tv_usec);
    std::string bytes = ev.encode();

    std::lock_guard<std::mutex> lock(_subscriberMutex);
    // With the default 15 s, a broadcast at 100 s drops a subscriber last seen at 84 s and keeps
    // one seen at 85 s. This expiry is tested as changes are sent, not on a timer.
    auto deadline = _options.clock() - _options.subscriberTimeout;
    for (auto it = _subscribers.begin(); it != _subscribers.end();) {
        if (it->second.lastSeen < deadline) {
            logLine("subscriber %s timed out", peerText(it->second.addr).c_str());
            it = _subscribers.erase(it);
            continue;
        }
        sendTo(_eventFd, bytes, it->second.addr);
        ++it;
    }
}

void ParamServer::eventLoop()
{
    std::vector<char> buf(kMaxDatagram);
    while (_running) {
        size_t size = 0;
        sockaddr_in from{};
        bool truncated = false;
        if (!receive(_eventFd, buf, size, from, truncated))
            continue;
        WirePacket req;
        if (!isLoopback(from) || truncated || !req.decode(buf.data(), size) || req.reply
            || (req.op != Op::Subscribe && req.op != Op::Unsubscribe)) {
            logLine("malformed subscription of %zu bytes from %s dropped", size, peerText(from).c_str());
            continue;
        }
        WirePacket reply;
        reply.op = req.op;
        reply.reply = true;
        reply.seq = req.seq;
        {
            std::lock_guard<std::mutex> lock(_subscriberMutex);
            if (req.op == Op::Subscribe) {
                const uint64_t key = keyOf(from);
                const auto now = _options.clock();
                // A known client skips makeRoomFor, so a renewal succeeds even when the map is
                // full, and just refreshes its time. Repeating either request leaves the same
                // state, so this loop needs no cached answers.
                if (_subscribers.count(key) || makeRoomFor(from, now))
                    _subscribers[key] = Subscriber {from, now};
                else
                    reply.status = Status::Failed;
            } else
                _subscribers.erase(keyOf(from));
        }
        sendTo(_eventFd, reply.encode(), from);
    }
}

bool ParamServer::makeRoomFor(const sockaddr_in& from, std::chrono::steady_clock::time_point now)
{
    if (_subscribers.size() < _options.maxSubscribers)
        return true;
    auto oldest = _subscribers.begin();
    for (auto it = _subscribers.begin(); it != _subscribers.end(); ++it)
        if (it->second.lastSeen < oldest->second.lastSeen)
            oldest = it;
    // With the default 7 s and a full map, an oldest subscriber silent for 8 s gives up its place,
    // while one at exactly 7 s keeps it. The end test covers an empty map, as with a limit of 0.
    if (oldest != _subscribers.end() && now - oldest->second.lastSeen > _options.renewalOverdue) {
        logLine("subscriber %s dropped: %zu subscribers at most and its renewal is overdue",
            peerText(oldest->second.addr).c_str(), _options.maxSubscribers);
        _subscribers.erase(oldest);
        return true;
    }
    // A flood of newcomers is told once in a while, with how many there were.
    if (_refusalLogged == std::chrono::steady_clock::time_point()
        || now - _refusalLogged >= std::chrono::seconds(10)) {
        logLine("subscription from %s refused: %zu subscribers, all renewing (%ld others refused since the "
                "last such line)",
            peerText(from).c_str(), _options.maxSubscribers, _refusedUnlogged);
        _refusalLogged = now;
        _refusedUnlogged = 0;
    } else {
        ++_refusedUnlogged;
    }
    return false;
}

void ParamServer::noteChange() { _saveWake.notify_all(); }

void ParamServer::saveLoop()
{
    auto saveIfChanged = [this] {
        // Read before saving, so a change made while the file is written leaves a higher
        // generation and is saved on a later pass. A failed save leaves _savedGeneration as it was
        // and is tried again.
        uint64_t gen = _store.generation();
        if (_options.valuesPath.empty() || gen == _savedGeneration)
            return;
        std::string error;
        if (_store.save(_options.valuesPath, error, _options.valuesRoot))
            _savedGeneration = gen;
        else
            logLine("%s", error.c_str());
    };
    std::unique_lock<std::mutex> lock(_saveMutex);
    while (_running) {
        // The one-second limit makes up for a notification sent while this thread was busy saving,
        // and paces retries after a failure.
        _saveWake.wait_for(lock, std::chrono::seconds(1));
        if (!_running)
            break;
        // Gather a burst of changes into one write.
        _saveWake.wait_for(lock, _options.saveDelay, [this] { return !_running.load(); });
        // The wait above ends early only for a stop, so changes within the 100 ms default share
        // one write.
        saveIfChanged();
    }
    saveIfChanged();
}

} // namespace paramstore
