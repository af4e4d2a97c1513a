// Posting to the peers. One worker thread serves every peer at once with non-blocking sockets: a peer
// takes one post to all at a time, its pairs in order, each on a connection of its own, and every step
// has a time-out, finding the peer's address included, so a peer that hangs or refuses, or whose name
// takes long to look up, holds up neither the other peers nor the master. The posts a peer has waiting
// keep their order, at most one for each set of parameters: a newer one replaces the one waiting, so
// however fast the master posts, a slow peer ends in its latest state and nothing piles up.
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
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_set>

namespace {

using Clock = std::chrono::steady_clock;
// How soon a name is asked again when no thread could be made for its lookup.
constexpr std::chrono::milliseconds kAskAgain {100};

} // namespace

struct GangManager::Poster
{
    enum class Phase { Resolving, Connecting, Writing, Reading };

    // One post to all, as each of its peers gets it.
    struct Command
    {
        std::string key; // the posted parameter names: a newer command with the same replaces a waiting one
        std::vector<std::string> bodies;
        Timeouts timeouts;
        uint64_t serial = 0;
    };
    using CommandPtr = std::shared_ptr<const Command>;

    // A peer with a command under way or waiting; forgotten once it has none.
    struct Peer
    {
        std::string host;
        std::deque<CommandPtr> waiting; // at most one for each key, in the order they came
        size_t place = 0; // in the peer list of its last post to all
        CommandPtr current; // under way
        PeerOutcome outcome = PeerOutcome::Posted;
        sockaddr_in address {};
        size_t next = 0; // the request on the way
        Phase phase = Phase::Resolving;
        int socket = -1;
        std::string request;
        size_t written = 0;
        Clock::time_point deadline;
        uint64_t lookup = 0; // while Resolving: the lookup waited for
        Clock::time_point askAgain = Clock::time_point::max(); // while Resolving, when no lookup could start
    };

    Poster(std::shared_ptr<PeerLookups> names, std::shared_ptr<UnresolvedLog> unresolved)
        : names(std::move(names))
        , unresolved(std::move(unresolved))
    {
    }
    ~Poster() { stop(); }

    // Queues the command for every host, starting the worker when it is not running yet; false (said on
    // standard error) when it cannot be started.
    bool post(const std::vector<std::string>& hosts, const CommandPtr& command);
    // Ends the worker and every connection; later posts are dropped.
    void stop();

    // The worker; holds the mutex but while it waits for its sockets.
    void run();
    // Hands each idle peer its next waiting command.
    void startWaiting();
    // Forgets peers that have neither a command waiting nor one under way (and not in `keep`), to make
    // room; how many.
    size_t forgetWaiting(const std::unordered_set<std::string>& keep);
    // A dotted address is taken at once; a name is looked up (or its lookup under way waited for).
    void resolve(Peer& peer);
    // Asks for the peer's name: an answer now, a lookup to wait for, or (no thread for a lookup) a time
    // to ask again before the deadline.
    void ask(Peer& peer, Clock::time_point now);
    // Takes the finished lookups, and ends those past their deadline.
    void collectLookups(Clock::time_point now);
    void resolved(Peer& peer, Lookup lookup, const in_addr& address, const std::string& error);
    // Opens the connection of the peer's next request, or ends its command after the last.
    void startNext(Peer& peer);
    void advance(Peer& peer);
    void endRequest(Peer& peer, PeerOutcome failure);
    void endCommand(Peer& peer);

    const std::shared_ptr<PeerLookups> names;
    const std::shared_ptr<UnresolvedLog> unresolved;

    std::mutex mutex;
    std::condition_variable ended; // a peer's commands, or the last post to all, have all ended
    std::map<std::string, Peer> peers; // node-based: the worker keeps pointers across its wait
    bool stopping = false;
    int wake = -1; // eventfd: a new command, or the end
    std::shared_ptr<PeerLookups::Signal> lookups;
    std::thread thread;
    unsigned started = 0;
    // The last post to all: its serial and each of its peers' outcomes, as the list named them.
    uint64_t serial = 0;
    std::vector<PeerResult> last;
    std::vector<bool> lastEnded;
    size_t lastLeft = 0;
};

GangManager::Poster* GangManager::newPoster() const
{
    return new Poster(_lookups, _unresolved);
}

void GangManager::PosterDeleter::operator()(Poster* poster) const
{
    delete poster;
}

bool GangManager::Poster::post(const std::vector<std::string>& hosts, const CommandPtr& command)
{
    std::unique_lock lock(mutex);
    if (stopping)
        return false;
    if (!thread.joinable()) {
        if (wake < 0)
            wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!lookups)
            lookups = std::make_shared<PeerLookups::Signal>();
        if (wake < 0 || lookups->fd < 0) {
            std::fprintf(
                stderr, "%seventfd: %s; post dropped\n", Daemonizer::name.c_str(), std::strerror(errno));
            return false;
        }
        try {
            thread = std::thread(&Poster::run, this);
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "%scannot start the post worker: %s; post dropped\n",
                Daemonizer::name.c_str(), e.what());
            return false;
        }
    }
    auto queued = std::make_shared<Command>(*command);
    queued->serial = ++serial;
    ++started;
    last.assign(hosts.size(), PeerResult {});
    lastEnded.assign(hosts.size(), false);
    lastLeft = hosts.size();
    std::unordered_set<std::string> named;
    size_t dropped = 0;
    size_t forgotten = 0;
    for (size_t i = 0; i < hosts.size(); ++i) {
        const std::string& host = hosts[i];
        last[i].host = host;
        auto it = peers.find(host);
        if (it == peers.end()) {
            if (peers.size() >= kMaxPostingPeers && named.empty()) {
                named.insert(hosts.begin(), hosts.end());
                forgotten = forgetWaiting(named);
            }
            if (peers.size() >= kMaxPostingPeers) {
                last[i].outcome = PeerOutcome::Dropped;
                lastEnded[i] = true;
                --lastLeft;
                ++dropped;
                continue;
            }
            it = peers.emplace(host, Peer {}).first;
            it->second.host = host;
        }
        it->second.place = i;
        std::deque<CommandPtr>& waiting = it->second.waiting;
        std::erase_if(waiting, [&](const CommandPtr& c) { return c->key == queued->key; });
        waiting.push_back(queued);
    }
    if (forgotten + dropped > 0)
        std::fprintf(stderr, "%s%zu earlier and %zu new posts dropped: too many peers waiting for posts\n",
            Daemonizer::name.c_str(), forgotten, dropped);
    if (lastLeft == 0)
        ended.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    return true;
}

size_t GangManager::Poster::forgetWaiting(const std::unordered_set<std::string>& keep)
{
    size_t forgotten = 0;
    for (auto it = peers.begin(); it != peers.end();) {
        if (!it->second.current && !keep.contains(it->first)) {
            forgotten += it->second.waiting.size();
            it = peers.erase(it);
        } else {
            ++it;
        }
    }
    return forgotten;
}

void GangManager::Poster::stop()
{
    std::unique_lock lock(mutex);
    stopping = true;
    if (wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }
    lock.unlock();
    if (thread.joinable())
        thread.join();
    lock.lock();
    for (auto& [host, peer] : peers)
        teardownConnection(std::exchange(peer.socket, -1));
    peers.clear();
    if (wake >= 0)
        ::close(std::exchange(wake, -1));
    lookups.reset();
    ended.notify_all();
}

void GangManager::Poster::run()
{
    std::vector<pollfd> fds;
    std::vector<Peer*> polled;
    std::unique_lock lock(mutex);
    while (!stopping) {
        startWaiting();
        fds.assign(1, pollfd {wake, POLLIN, 0});
        fds.push_back({lookups->fd, POLLIN, 0});
        polled.clear();
        Clock::time_point next = Clock::time_point::max();
        for (auto& [host, peer] : peers) {
            if (!peer.current)
                continue;
            next = std::min({next, peer.deadline, peer.askAgain});
            if (peer.phase == Phase::Resolving)
                continue;
            fds.push_back({peer.socket, short(peer.phase == Phase::Reading ? POLLIN : POLLOUT), 0});
            polled.push_back(&peer);
        }
        int timeout = -1;
        if (next != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            timeout = int(std::clamp<int64_t>(left, 0, 60000));
        }
        // Commands come in meanwhile: peers are added, and only those without one under way are
        // forgotten, so the pointers to those polled stay good.
        lock.unlock();
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        lock.lock();
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "%spoll: %s\n", Daemonizer::name.c_str(), std::strerror(errno));
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            lock.lock();
            continue;
        }
        if (fds[0].revents) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
        }
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < polled.size(); ++i) {
            Peer& peer = *polled[i];
            if (ready > 0 && fds[i + 2].revents)
                advance(peer);
            else if (now >= peer.deadline)
                endRequest(
                    peer, peer.phase == Phase::Connecting ? PeerOutcome::Unreachable : PeerOutcome::TimedOut);
        }
        collectLookups(now);
        startWaiting();
        bool forgot = false;
        for (auto it = peers.begin(); it != peers.end();) {
            if (!it->second.current && it->second.waiting.empty()) {
                it = peers.erase(it);
                forgot = true;
            } else {
                ++it;
            }
        }
        if (forgot)
            ended.notify_all();
    }
}

void GangManager::Poster::startWaiting()
{
    // In turn when lookups are scarce (PeerLookups::turn), else as the peer list has them; dotted
    // addresses need none. A command that ends at once (a name not resolved) lets the peer's next one
    // start in the same round.
    std::vector<std::pair<PeerLookups::Turn, Peer*>> order;
    for (;;) {
        order.clear();
        for (auto& [host, peer] : peers)
            if (!peer.current && !peer.waiting.empty())
                order.emplace_back(names->turn(host), &peer);
        if (order.empty())
            return;
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return std::tie(a.first, a.second->place) < std::tie(b.first, b.second->place);
        });
        for (const auto& [turn, peer] : order) {
            peer->current = std::move(peer->waiting.front());
            peer->waiting.pop_front();
            peer->outcome = PeerOutcome::Posted;
            peer->next = 0;
            resolve(*peer);
        }
    }
}

void GangManager::Poster::resolve(Peer& peer)
{
    const std::string& host = peer.host;
    in_addr address {};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) {
        resolved(peer, Lookup::Found, address, {});
        return;
    }
    const Clock::time_point now = Clock::now();
    peer.phase = Phase::Resolving;
    peer.deadline = now + std::chrono::milliseconds(peer.current->timeouts.resolveMs);
    ask(peer, now);
}

void GangManager::Poster::ask(Peer& peer, Clock::time_point now)
{
    peer.askAgain = Clock::time_point::max();
    PeerLookups::Answer answer;
    if (!names->find(peer.host, lookups, answer, peer.lookup))
        return;
    if (answer.again && now + kAskAgain < peer.deadline) {
        peer.askAgain = now + kAskAgain;
        return;
    }
    resolved(peer, answer.lookup, answer.address, answer.error);
}

void GangManager::Poster::collectLookups(Clock::time_point now)
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(lookups->fd, &count, sizeof count);
    for (auto& [host, peer] : peers) {
        if (!peer.current || peer.phase != Phase::Resolving)
            continue;
        if (peer.askAgain != Clock::time_point::max()) {
            if (now >= peer.askAgain)
                ask(peer, now);
            continue;
        }
        PeerLookups::Answer answer;
        if (names->result(host, peer.lookup, answer))
            resolved(peer, answer.lookup, answer.address, answer.error);
        else if (now >= peer.deadline && names->kept(host, answer))
            resolved(peer, answer.lookup, answer.address, answer.error); // the lookup goes on without it
        else if (now >= peer.deadline)
            resolved(peer, Lookup::Unknown, {}, "no answer in time");
    }
}

void GangManager::Poster::resolved(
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
        unresolved->note(" gethostbyname error for host: " + peer.host + ": " + error + "\n");
    peer.outcome = PeerOutcome::Unresolved;
    endCommand(peer);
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

void GangManager::Poster::startNext(Peer& peer)
{
    if (peer.next >= peer.current->bodies.size()) {
        endCommand(peer);
        return;
    }
    peer.socket = establishConnection(peer.address);
    if (peer.socket < 0) {
        peer.outcome = PeerOutcome::Unreachable;
        endCommand(peer);
        return;
    }
    peer.phase = Phase::Connecting;
    peer.request = HTTPRequest(peer.host.c_str(), "/options", peer.current->bodies[peer.next]);
    peer.written = 0;
    peer.deadline = Clock::now() + std::chrono::milliseconds(peer.current->timeouts.connectMs);
}

void GangManager::Poster::advance(Peer& peer)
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
        peer.deadline = Clock::now() + std::chrono::milliseconds(peer.current->timeouts.exchangeMs);
        [[fallthrough]];
    }
    case Phase::Writing: {
        while (peer.written < peer.request.size()) {
            // MSG_NOSIGNAL: a peer that has gone must not end the daemon with SIGPIPE.
            const ssize_t n = ::send(peer.socket, peer.request.data() + peer.written,
                peer.request.size() - peer.written, MSG_NOSIGNAL | MSG_DONTWAIT);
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

void GangManager::Poster::endRequest(Peer& peer, PeerOutcome outcome)
{
    teardownConnection(std::exchange(peer.socket, -1));
    if (outcome != PeerOutcome::Posted && peer.outcome == PeerOutcome::Posted)
        peer.outcome = outcome;
    // A peer that cannot be reached would not be for its later pairs either.
    if (outcome == PeerOutcome::Unreachable) {
        endCommand(peer);
        return;
    }
    ++peer.next;
    startNext(peer);
}

void GangManager::Poster::endCommand(Peer& peer)
{
    teardownConnection(std::exchange(peer.socket, -1));
    peer.request.clear();
    peer.request.shrink_to_fit();
    const CommandPtr command = std::move(peer.current);
    peer.current.reset();
    if (command->serial != serial)
        return;
    for (size_t i = 0; i < last.size(); ++i) {
        if (!lastEnded[i] && last[i].host == peer.host) {
            last[i].outcome = peer.outcome;
            lastEnded[i] = true;
            --lastLeft;
        }
    }
    if (lastLeft == 0)
        ended.notify_all();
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
    auto command = std::make_shared<Poster::Command>();
    for (unsigned i = 0; i < count; ++i) {
        command->key += pairs[i][0];
        command->key += '\n';
        command->bodies.push_back(HTTPFormBody(pairs[i][0], pairs[i][1]));
    }
    command->timeouts = _timeouts;
    _poster->post(_peers, command);
}

void GangManager::stopPosts()
{
    _poster->stop();
}

unsigned GangManager::postsStarted() const
{
    std::lock_guard lock(_poster->mutex);
    return _poster->started;
}

bool GangManager::waitForPosts(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_poster->mutex);
    return _poster->ended.wait_for(lock, timeout, [&] { return _poster->peers.empty(); });
}

std::vector<GangManager::PeerResult> GangManager::lastResults() const
{
    std::lock_guard lock(_poster->mutex);
    if (_poster->lastLeft > 0)
        return {};
    return _poster->last;
}
