// Posting to the peers: the parent resolves every host and formats every request; each peer's child
// then only connects, writes, reads and closes, within time-outs.
#include "gangmanager.h"

#include "mirex/daemonutils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Exit statuses of reaped children, written by the SIGCHLD handler: a ring of recent ones.
struct Reaped
{
    std::atomic<pid_t> pid {0};
    std::atomic<int> status {0};
};
constexpr unsigned kReapedSlots = 512;
Reaped g_reaped[kReapedSlots];
std::atomic<unsigned> g_reapedNext {0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "written by a signal handler");

void sigchld_handler(int)
{
    const int savedErrno = errno;
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        Reaped& slot = g_reaped[g_reapedNext.fetch_add(1) % kReapedSlots];
        slot.pid.store(0);
        slot.status.store(status);
        slot.pid.store(pid);
    }
    errno = savedErrno;
}

int64_t nowMs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for `events` on the socket until the deadline: true when they came.
bool waitFor(int socket, short events, int64_t deadlineMs)
{
    for (;;) {
        const int64_t left = deadlineMs - nowMs();
        if (left <= 0)
            return false;
        pollfd p {socket, events, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// The first IPv4 address of a peer, resolved here in the parent: a resolver must not run in the child of a
// threaded process.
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

bool GangManager::reapedStatus(pid_t pid, int& status)
{
    for (Reaped& slot : g_reaped) {
        if (slot.pid.load() == pid) {
            status = slot.status.load();
            return slot.pid.load() == pid;
        }
    }
    return false;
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

int GangManager::establishConnection(const sockaddr_in& peer, int64_t deadlineMs)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        int error = errno;
        if (error == EINPROGRESS && waitFor(socket, POLLOUT, deadlineMs)) {
            socklen_t length = sizeof error;
            if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
        if (error != 0) {
            ::close(socket);
            return -1;
        }
    }
    return socket;
}

int GangManager::HTTPPost(int socket, const char* request, size_t length, int64_t deadlineMs)
{
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(socket, request + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            sent += size_t(n);
        else if ((errno != EAGAIN && errno != EINTR) || !waitFor(socket, POLLOUT, deadlineMs))
            return -1;
    }
    char reply[4096];
    for (;;) {
        const ssize_t n = ::recv(socket, reply, sizeof reply, MSG_DONTWAIT);
        if (n == 0)
            return 0;
        if (n < 0 && ((errno != EAGAIN && errno != EINTR) || !waitFor(socket, POLLIN, deadlineMs)))
            return -1;
    }
}

void GangManager::teardownConnection(int socket)
{
    ::close(socket);
}

void GangManager::HTTPPostParamAll(unsigned int count, const char* pairs[][2])
{
    struct sigaction action {};
    action.sa_handler = sigchld_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGCHLD, &action, nullptr) != 0) {
        std::perror("sigaction");
        std::exit(1);
    }

    std::vector<std::string> bodies;
    for (unsigned i = 0; i < count; ++i)
        bodies.push_back(HTTPFormBody(pairs[i][0], pairs[i][1]));
    _lastChildren.clear();
    for (const std::string& host : _peers) {
        sockaddr_in peer {};
        if (!resolvePeer(host, peer))
            continue;
        // Everything the child needs is made now: after fork it may not allocate.
        std::vector<std::string> requests;
        for (const std::string& body : bodies)
            requests.push_back(HTTPRequest(host.c_str(), "/options", body));
        const Timeouts timeouts = _timeouts;

        const pid_t pid = ::fork();
        if (pid < 0) {
            std::fprintf(stderr, "%sfork for peer %s: %s\n", Daemonizer::name.c_str(), host.c_str(),
                         std::strerror(errno));
            continue;
        }
        if (pid == 0) {
            // The child: async-signal-safe calls only. A stop signal of the daemon's own handlers would
            // keep it waiting; it ends at once instead.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            for (const std::string& request : requests) {
                const int64_t start = nowMs();
                const int socket = establishConnection(peer, start + timeouts.connectMs);
                if (socket < 0)
                    ::_exit(2);  // the peer cannot be reached: its later pairs would not be either
                HTTPPost(socket, request.data(), request.size(), nowMs() + timeouts.exchangeMs);
                teardownConnection(socket);
            }
            ::_exit(0);
        }
        ++_childrenStarted;
        _lastChildren.push_back(pid);
    }
}
