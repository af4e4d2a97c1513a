// libFuzzer target over what gangd reads from a peer: each input is a peer's answer to one post, sent by a
// stand-in peer on a loopback address at the peers' port 80 (so, like gangd's tests, it runs as root).
// The first byte says how the peer answers (low three bits, modulo 6): 0 all at once, then it closes; 1 in
// pieces of (second byte + 1) bytes; 2 all at once, then a reset; 3 all at once, then it ends its side and
// waits for gangd to close; 4 a reset at once, before reading the request; 5 all at once before reading the
// request, then it closes. Bit 3 makes the post a record start: the clip name (the answer's first bytes) and
// the command, on two connections that the peer answers alike. Whatever the answer says, the post counts
// as made, unless the peer reset the connection.
#include "gangmanager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kPeer[] = "127.77.0.1";
constexpr char kName[] = "TransportCommand";
constexpr char kValue[] = "4";

struct Peer
{
    int listener = -1;
    GangManager* manager = nullptr;

    Peer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons(GangManager::kPeerPort);
        ::inet_pton(AF_INET, kPeer, &local.sin_addr);
        if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
            || ::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::listen(listener, 8) != 0) {
            std::fprintf(stderr, "gangd_responses_fuzzer: cannot listen on %s:%u (%s); it runs as root\n",
                kPeer, unsigned(GangManager::kPeerPort), std::strerror(errno));
            std::abort();
        }
        manager = new GangManager(nullptr, nullptr);
        std::string peers = kPeer;
        manager->parseCSV(peers.data());
        manager->setTimeouts({2000, 2000});
    }
};

Peer& peer()
{
    static Peer* p = new Peer;
    return *p;
}

bool sendAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads until the other side closes (or `bytes` have come, when not 0).
void readUntil(int fd, size_t bytes)
{
    char buffer[4096];
    size_t got = 0;
    while (bytes == 0 || got < bytes) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            std::abort(); // gangd's own time-outs are shorter
        const ssize_t n = ::recv(fd, buffer, bytes ? std::min(sizeof buffer, bytes - got) : sizeof buffer, 0);
        if (n <= 0)
            return;
        got += size_t(n);
    }
}

// The next connection gangd makes, or -1 when the post ended without one.
int nextConnection(Peer& p)
{
    for (;;) {
        pollfd waiting {p.listener, POLLIN, 0};
        if (::poll(&waiting, 1, 20) == 1) {
            const int fd = ::accept4(p.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                std::abort();
            return fd;
        }
        if (p.manager->waitForPosts(std::chrono::milliseconds(0)))
            return -1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Peer& p = peer();
    const int mode = (data[0] & 7) % 6;
    const bool recordStart = (data[0] & 8) != 0;
    const size_t piece = mode == 1 ? size_t(data[1]) + 1 : size;
    const uint8_t* answer = data + 2;
    const size_t answerSize = size - 2;

    // A record start posts the clip name (the answer's first bytes, so that its encoding varies too), then
    // the command, each on a connection of its own.
    const std::string clip(reinterpret_cast<const char*>(answer), std::min<size_t>(answerSize, 32));
    const std::string clipName = clip.substr(0, clip.find('\0'));
    const char* stop[1][2] = {{kName, kValue}};
    const char* record[2][2] = {{"MasterClipName", clipName.c_str()}, {kName, "3"}};
    const unsigned count = recordStart ? 2 : 1;
    p.manager->HTTPPostParamAll(count, recordStart ? record : stop);
    for (unsigned i = 0; i < count; ++i) {
        const char* const* pair = recordStart ? record[i] : stop[0];
        const size_t requestBytes
            = GangManager::HTTPRequest(kPeer, "/options", GangManager::HTTPFormBody(pair[0], pair[1])).size();
        // After some hundred thousand posts every loopback port may be waiting out its close: gangd's
        // connect then fails, and the post ends as unreachable without a connection.
        const int fd = nextConnection(p);
        if (fd < 0) {
            const std::vector<GangManager::PeerResult> results = p.manager->lastResults();
            if (i == 0
                && (results.size() != 1 || results[0].outcome != GangManager::PeerOutcome::Unreachable))
                std::abort();
            return 0;
        }
        if (mode == 4) {
            // A reset at once, before the request is read.
            const linger reset {1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
            continue;
        }
        if (mode != 5)
            readUntil(fd, requestBytes);
        // Pieces beyond the first few add nothing but system calls: the rest goes at once.
        bool whole = true;
        size_t at = 0;
        for (int n = 0; at < answerSize && whole && n < 16; ++n, at += piece)
            whole = sendAll(fd, answer + at, std::min(piece, answerSize - at));
        if (at < answerSize && whole)
            sendAll(fd, answer + at, answerSize - at);
        if (mode == 5)
            readUntil(fd, requestBytes); // an answer that comes before the request is read
        if (mode == 2) {
            const linger reset {1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        } else if (mode == 3) {
            ::shutdown(fd, SHUT_WR);
            readUntil(fd, 0);
        }
        ::close(fd);
    }
    if (!p.manager->waitForPosts(std::chrono::seconds(10)))
        std::abort();
    const std::vector<GangManager::PeerResult> results = p.manager->lastResults();
    const bool mayFail = mode == 2 || mode == 4;
    if (results.size() != 1 || (!mayFail && results[0].outcome != GangManager::PeerOutcome::Posted))
        std::abort();
    return 0;
}
