// Posting to the peers. Each post to all gets a worker thread that serves every peer at once with
// non-blocking sockets: a peer's pairs go out in order, each on a connection of its own, and every step
// has a time-out, finding the peer's address included, so a peer that hangs or refuses, or whose name
// takes long to look up, holds up neither the other peers nor the master.
#include "gangmanager.h"
#include "peerlookups.h"
#include "unresolvedlog.h"

#include "mirex/daemonutils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

struct GangManager::PostAll
{
    enum class Phase { Idle, Resolving, Connecting, Writing, Reading, Done };

    // One peer: its requests, in order, and where it is with them.
    struct Peer
    {
        PeerResult result;
        sockaddr_in address {};
        std::vector<std::string> requests;
        size_t next = 0; // the request on the way
        Phase phase = Phase::Idle;
        int socket = -1;
        size_t written = 0;
        Clock::time_point deadline;
        uint64_t lookup = 0; // while Resolving: the lookup waited for
    };

    std::vector<Peer> peers;
    Timeouts timeouts;
    std::shared_ptr<PeerLookups> names;
    std::shared_ptr<UnresolvedLog> unresolved;
    std::shared_ptr<PeerLookups::Signal> lookups = std::make_shared<PeerLookups::Signal>();
    int stop = -1; // eventfd: the manager is going
    std::atomic<bool> done {false};
    std::thread thread;

    void run();
    // A dotted address is taken at once; a name is looked up (or its lookup under way waited for).
    void resolve(Peer& peer);
    // Takes the finished lookups, and ends those past their deadline.
    void collectLookups(Clock::time_point now);
    void resolved(Peer& peer, Lookup lookup, const in_addr& address, const std::string& error);
    // Opens the connection of the peer's next request, or ends the peer after its last.
    void startNext(Peer& peer);
    void advance(Peer& peer, short revents);
    void endRequest(Peer& peer, PeerOutcome failure);
};

void GangManager::PostAll::run()
{
    // In turn when lookups are scarce (PeerLookups::turn); dotted addresses need none.
    std::vector<std::pair<PeerLookups::Turn, Peer*>> order;
    for (Peer& peer : peers)
        order.emplace_back(names->turn(peer.result.host), &peer);
    std::stable_sort(
        order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [turn, peer] : order)
        resolve(*peer);
    std::vector<pollfd> fds;
    std::vector<Peer*> polled;
    for (;;) {
        fds.assign(1, pollfd {stop, POLLIN, 0});
        fds.push_back({lookups->fd, POLLIN, 0});
        polled.clear();
        bool waiting = false;
        Clock::time_point next = Clock::time_point::max();
        for (Peer& peer : peers) {
            if (peer.phase == Phase::Done)
                continue;
            waiting = true;
            next = std::min(next, peer.deadline);
            if (peer.phase == Phase::Resolving)
                continue;
            fds.push_back({peer.socket, short(peer.phase == Phase::Reading ? POLLIN : POLLOUT), 0});
            polled.push_back(&peer);
        }
        if (!waiting)
            break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        if (::poll(fds.data(), fds.size(), int(std::clamp<int64_t>(left, 0, 60000))) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < polled.size(); ++i) {
            Peer& peer = *polled[i];
            if (fds[i + 2].revents)
                advance(peer, fds[i + 2].revents);
            else if (now >= peer.deadline)
                endRequest(
                    peer, peer.phase == Phase::Connecting ? PeerOutcome::Unreachable : PeerOutcome::TimedOut);
        }
        collectLookups(now);
    }
    for (Peer& peer : peers) {
        if (peer.socket >= 0)
            teardownConnection(peer.socket);
        peer.socket = -1;
    }
}

void GangManager::PostAll::resolve(Peer& peer)
{
    const std::string& host = peer.result.host;
    in_addr address {};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) {
        resolved(peer, Lookup::Found, address, {});
        return;
    }
    PeerLookups::Answer answer;
    if (names->find(host, lookups, answer, peer.lookup)) {
        resolved(peer, answer.lookup, answer.address, answer.error);
        return;
    }
    peer.phase = Phase::Resolving;
    peer.deadline = Clock::now() + std::chrono::milliseconds(timeouts.resolveMs);
}

void GangManager::PostAll::collectLookups(Clock::time_point now)
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(lookups->fd, &count, sizeof count);
    for (Peer& peer : peers) {
        if (peer.phase != Phase::Resolving)
            continue;
        PeerLookups::Answer answer;
        if (names->result(peer.result.host, peer.lookup, answer))
            resolved(peer, answer.lookup, answer.address, answer.error);
        else if (now >= peer.deadline && names->kept(peer.result.host, answer))
            resolved(peer, answer.lookup, answer.address, answer.error); // the lookup goes on without it
        else if (now >= peer.deadline)
            resolved(peer, Lookup::Unknown, {}, "no answer in time");
    }
}

void GangManager::PostAll::resolved(
    Peer& peer, Lookup lookup, const in_addr& address, const std::string& error)
{
    if (lookup == Lookup::Found) {
        peer.address.sin_family = AF_INET;
        peer.address.sin_addr = address;
        peer.address.sin_port = htons(GangManager::kPeerPort);
        startNext(peer);
        return;
    }
    if (lookup == Lookup::NotIPv4)
        unresolved->note("Error call inet_ntop \n");
    else
        unresolved->note(" gethostbyname error for host: " + peer.result.host + ": " + error + "\n");
    peer.result.outcome = PeerOutcome::Unresolved;
    peer.phase = Phase::Done;
}

GangManager::Lookup GangManager::systemResolver(const std::string& host, in_addr& address, std::string& error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0) {
        error = ::gai_strerror(status);
        return Lookup::Unknown;
    }
    Lookup lookup = Lookup::NotIPv4;
    for (const addrinfo* a = found; a && lookup != Lookup::Found; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
            lookup = Lookup::Found;
        }
    }
    ::freeaddrinfo(found);
    return lookup;
}

void GangManager::PostAll::startNext(Peer& peer)
{
    if (peer.next >= peer.requests.size()) {
        peer.phase = Phase::Done;
        return;
    }
    peer.socket = establishConnection(peer.address);
    if (peer.socket < 0) {
        peer.result.outcome = PeerOutcome::Unreachable;
        peer.phase = Phase::Done;
        return;
    }
    peer.phase = Phase::Connecting;
    peer.written = 0;
    peer.deadline = Clock::now() + std::chrono::milliseconds(timeouts.connectMs);
}

void GangManager::PostAll::advance(Peer& peer, short)
{
    switch (peer.phase) {
    case Phase::Connecting: {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(peer.socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            endRequest(peer, PeerOutcome::Unreachable);
            return;
        }
        peer.phase = Phase::Writing;
        peer.deadline = Clock::now() + std::chrono::milliseconds(timeouts.exchangeMs);
        [[fallthrough]];
    }
    case Phase::Writing: {
        const std::string& request = peer.requests[peer.next];
        while (peer.written < request.size()) {
            // MSG_NOSIGNAL: a peer that has gone must not end the daemon with SIGPIPE.
            const ssize_t n = ::send(peer.socket, request.data() + peer.written,
                request.size() - peer.written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR)
                    endRequest(peer, PeerOutcome::Failed);
                return;
            }
            peer.written += size_t(n);
        }
        peer.phase = Phase::Reading;
        return;
    }
    case Phase::Reading: {
        // The answer is read to its end and dropped.
        char reply[4096];
        for (;;) {
            const ssize_t n = ::recv(peer.socket, reply, sizeof reply, MSG_DONTWAIT);
            if (n == 0) {
                endRequest(peer, PeerOutcome::Posted);
                return;
            }
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR)
                    endRequest(peer, PeerOutcome::Failed);
                return;
            }
        }
    }
    default:
        return;
    }
}

void GangManager::PostAll::endRequest(Peer& peer, PeerOutcome outcome)
{
    teardownConnection(peer.socket);
    peer.socket = -1;
    if (outcome != PeerOutcome::Posted && peer.result.outcome == PeerOutcome::Posted)
        peer.result.outcome = outcome;
    // A peer that cannot be reached would not be for its later pairs either.
    if (outcome == PeerOutcome::Unreachable) {
        peer.phase = Phase::Done;
        return;
    }
    ++peer.next;
    startNext(peer);
}

void GangManager::PostAllDeleter::operator()(PostAll* post) const
{
    delete post;
}

std::string GangManager::HTTPFormBody(const char* name, const char* value)
{
    // Unreserved characters stay as they are, so ordinary names go out unchanged; everything else is
    // escaped, so that "&" or "=" in a clip name cannot add a field.
    const auto encode = [](std::string& out, const char* text) {
        static const char kHex[] = "0123456789ABCDEF";
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
            if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-'
                || *c == '.' || *c == '_' || *c == '~') {
                out += char(*c);
            } else {
                out += '%';
                out += kHex[*c >> 4];
                out += kHex[*c & 15];
            }
        }
    };
    std::string body = "paramName=";
    encode(body, name);
    body += "&newValue=";
    encode(body, value);
    body += "\r\n";
    return body;
}

std::string GangManager::HTTPRequest(const char* host, const char* path, const std::string& body)
{
    // The body's final CR LF is sent but not counted.
    const size_t counted = body.size() >= 2 ? body.size() - 2 : 0;
    return std::string("POST ") + path + " HTTP/1.0\r\nHost: " + host
        + "\r\nContent-type: application/x-www-form-urlencoded\r\nContent-length: " + std::to_string(counted)
        + "\r\n\r\n" + body;
}

int GangManager::establishConnection(const sockaddr_in& peer)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0
        && errno != EINPROGRESS) {
        ::close(socket);
        return -1;
    }
    return socket;
}

void GangManager::teardownConnection(int socket)
{
    if (socket >= 0)
        ::close(socket);
}

void GangManager::HTTPPostParamAll(unsigned int count, const char* pairs[][2])
{
    if (_peers.empty())
        return;
    PostAllPtr post(new PostAll);
    post->timeouts = _timeouts;
    post->names = _lookups;
    post->unresolved = _unresolved;
    if (post->lookups->fd < 0) {
        std::fprintf(stderr, "%seventfd: %s\n", Daemonizer::name.c_str(), std::strerror(errno));
        return;
    }
    std::vector<std::string> bodies;
    for (unsigned i = 0; i < count; ++i)
        bodies.push_back(HTTPFormBody(pairs[i][0], pairs[i][1]));
    post->peers.resize(_peers.size());
    for (size_t i = 0; i < _peers.size(); ++i) {
        PostAll::Peer& peer = post->peers[i];
        peer.result.host = _peers[i];
        for (const std::string& body : bodies)
            peer.requests.push_back(HTTPRequest(_peers[i].c_str(), "/options", body));
    }
    post->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (post->stop < 0) {
        std::fprintf(stderr, "%seventfd: %s\n", Daemonizer::name.c_str(), std::strerror(errno));
        return;
    }

    std::lock_guard lock(_postsMutex);
    // Posts that have ended are joined here; the last one stays for its results.
    for (auto it = _posts.begin(); it != _posts.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            ::close((*it)->stop);
            it = _posts.erase(it);
        } else {
            ++it;
        }
    }
    PostAll* raw = post.get();
    post->thread = std::thread([this, raw] {
        raw->run();
        std::lock_guard lock(_postsMutex);
        raw->done.store(true);
        _postsChanged.notify_all();
    });
    _posts.push_back(std::move(post));
    ++_postsStarted;
}

void GangManager::stopPosts()
{
    std::unique_lock lock(_postsMutex);
    for (const auto& post : _posts) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(post->stop, &one, sizeof one);
    }
    std::list<PostAllPtr> posts = std::move(_posts);
    lock.unlock();
    for (const auto& post : posts) {
        post->thread.join();
        ::close(post->stop);
    }
}

unsigned GangManager::postsStarted() const
{
    std::lock_guard lock(_postsMutex);
    return _postsStarted;
}

bool GangManager::waitForPosts(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_postsMutex);
    return _postsChanged.wait_for(lock, timeout, [&] {
        return std::all_of(_posts.begin(), _posts.end(), [](const auto& post) { return post->done.load(); });
    });
}

std::vector<GangManager::PeerResult> GangManager::lastResults() const
{
    std::lock_guard lock(_postsMutex);
    std::vector<PeerResult> results;
    if (!_posts.empty() && _posts.back()->done.load())
        for (const PostAll::Peer& peer : _posts.back()->peers)
            results.push_back(peer.result);
    return results;
}
