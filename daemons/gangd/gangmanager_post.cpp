// Posting to the peers. Each post to all gets a worker thread that serves every peer at once with
// non-blocking sockets: a peer's pairs go out in order, each on a connection of its own, and every step
// has a time-out, so a peer that hangs or refuses holds up neither the other peers nor the master.
#include "gangmanager.h"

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
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The first IPv4 address of a peer, port 80.
bool resolvePeer(const std::string& host, sockaddr_in& peer)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (error != 0) {
        std::fprintf(stderr, " gethostbyname error for host: %s: %s", host.c_str(), ::gai_strerror(error));
        return false;
    }
    bool ok = false;
    for (const addrinfo* a = found; a && !ok; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            peer = *reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            peer.sin_port = htons(GangManager::kPeerPort);
            ok = true;
        }
    }
    ::freeaddrinfo(found);
    if (!ok)
        std::fprintf(stderr, "Error call inet_ntop \n");
    return ok;
}

} // namespace

struct GangManager::PostAll
{
    enum class Phase { Idle, Connecting, Writing, Reading, Done };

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
    };

    std::vector<Peer> peers;
    Timeouts timeouts;
    int stop = -1; // eventfd: the manager is going
    std::atomic<bool> done {false};
    std::thread thread;

    void run();
    // Opens the connection of the peer's next request, or ends the peer after its last.
    void startNext(Peer& peer);
    void advance(Peer& peer, short revents);
    void endRequest(Peer& peer, PeerOutcome failure);
};

void GangManager::PostAll::run()
{
    for (Peer& peer : peers) {
        if (resolvePeer(peer.result.host, peer.address)) {
            startNext(peer);
        } else {
            peer.result.outcome = PeerOutcome::Unresolved;
            peer.phase = Phase::Done;
        }
    }
    std::vector<pollfd> fds;
    std::vector<Peer*> polled;
    for (;;) {
        fds.assign(1, pollfd {stop, POLLIN, 0});
        polled.clear();
        Clock::time_point next = Clock::time_point::max();
        for (Peer& peer : peers) {
            if (peer.phase == Phase::Done)
                continue;
            fds.push_back({peer.socket, short(peer.phase == Phase::Reading ? POLLIN : POLLOUT), 0});
            polled.push_back(&peer);
            next = std::min(next, peer.deadline);
        }
        if (polled.empty())
            break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        if (::poll(fds.data(), fds.size(), int(std::clamp<int64_t>(left, 0, 60000))) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < polled.size(); ++i) {
            Peer& peer = *polled[i];
            if (fds[i + 1].revents)
                advance(peer, fds[i + 1].revents);
            else if (now >= peer.deadline)
                endRequest(
                    peer, peer.phase == Phase::Connecting ? PeerOutcome::Unreachable : PeerOutcome::TimedOut);
        }
    }
    for (Peer& peer : peers) {
        if (peer.socket >= 0)
            teardownConnection(peer.socket);
        peer.socket = -1;
    }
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
