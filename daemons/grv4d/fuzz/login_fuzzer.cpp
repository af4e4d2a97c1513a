// libFuzzer target over grv4d's login exchange: a connection's whole run (challenge, answer, result, then
// access messages) as a server with login settings serves it, the login in its login stage and the rest on
// one connection object, the client's side made from each input. The first byte picks how the answer is made,
// since the challenge is new each time:
//   0 (mod 3)  the rest is the client's stream as it is: an answer that cannot match, of any shape
//   1          the right answer for the board index in bytes 1-4 (big-endian), then bytes 5 on
//   2          the right answer for board 0 with bytes 1-72 exclusive-or'ed into it (zeros log in), then
//              bytes 73 on
#include "grv4d/loginsettings.h"
#include "grv4d/protocol.h"
#include "grv4dfuzzharness.h"
#include "grv4dperclient.h"
#include "grv4sim.h"
#include "loginguard.h"
#include "loginstage.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kText[] = "Fuzzing-secret!";
constexpr uint32_t kPeer = 0x7F000001;

struct Server
{
    grv4d::LoginSettings settings;
    grv4d::LoginGuard guard {grv4d::LoginGuard::Limits {}};
    Grv4dServerContext context;
    Grv4dPerClient* client = nullptr;

    Server()
    {
        for (size_t i = 0; i < 4; ++i)
            for (size_t b = 0; b < 4; ++b)
                settings.secret.textWords[i] = settings.secret.textWords[i] << 8 | uint8_t(kText[4 * i + b]);
        settings.secret.multiplier = 0x9E3779B1;
        settings.secret.modulus = 0x7FFFFFFF;
        settings.loginDeadlineMs = 5000;
        settings.failureDelayMs = 0; // the refusal's wait would only slow the fuzzer
        context = {&settings, &guard};
        grv4dFuzzRoot();
        client = new Grv4dPerClient(-1, context, kPeer);
    }
};

Server& server()
{
    static Server* s = new Server;
    return *s;
}

// False when the server closed before `size` bytes came.
bool readAll(int fd, uint8_t* to, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, to, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        to += n;
        size -= size_t(n);
    }
    return true;
}

// Sends the stream while taking the replies, then ends the sending side and takes replies until the
// server closes.
void talk(int fd, const Bytes& stream)
{
    size_t sent = 0;
    bool writing = true;
    char sink[65536];
    for (;;) {
        if (writing && sent == stream.size()) {
            ::shutdown(fd, SHUT_WR);
            writing = false;
        }
        pollfd p {fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::abort();
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return;
        }
        if (writing && (p.revents & POLLOUT)) {
            const ssize_t n
                = ::send(fd, stream.data() + sent, stream.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                writing = false; // the server has gone; its replies are still read to the end
        }
    }
}

Bytes answerTo(const uint8_t* challengeBytes, uint32_t boardIndex)
{
    const grv4d::LoginRecord challenge = grv4d::LoginRecord::decode(challengeBytes);
    const auto answer = grv4d::answerRecord(challenge, server().settings.secret, boardIndex).encode();
    return Bytes(answer.begin(), answer.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kGrv4dFuzzMaxInput)
        return 0;
    Server& s = server();
    grv4sim::board().reset();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    // The login as the server serves it: read and judged without a thread of its own, the connection
    // handed to its client thread only after a right answer.
    std::thread run([&s, socket = pair[0]] {
        grv4d::LoginStage stage(s.context, 1);
        grv4d::PendingLogins::Dropped dropped;
        const auto admission = stage.admit(
            socket, kPeer, grv4d::LoginGuard::steadyMilliseconds(), [] { return true; }, dropped);
        if (admission != grv4d::LoginStage::Admission::Challenged) {
            ::close(socket);
            return;
        }
        int handed = -1;
        grv4d::LoginStage::Answer answer {};
        while (stage.size() > 0) {
            std::vector<pollfd> fds;
            stage.watch(fds);
            ::poll(fds.data(), nfds_t(fds.size()), stage.wait(grv4d::LoginGuard::steadyMilliseconds(), 1000));
            stage.serve(fds, 0, grv4d::LoginGuard::steadyMilliseconds(),
                [&](int fd, uint32_t, const grv4d::LoginStage::Answer& a) {
                    handed = fd;
                    answer = a;
                });
        }
        if (handed >= 0) {
            s.client->Reuse(handed);
            s.client->SetAnswer(answer);
            s.client->Run();
        }
    });

    uint8_t challenge[grv4d::kLoginRecordSize];
    if (readAll(pair[1], challenge, sizeof challenge)) {
        const uint8_t mode = data[0] % 3;
        const uint8_t* rest = data + 1;
        size_t left = size - 1;
        Bytes stream;
        if (mode == 1) {
            uint8_t index[4] = {};
            std::memcpy(index, rest, std::min<size_t>(left, 4));
            const size_t used = std::min<size_t>(left, 4);
            stream = answerTo(
                challenge, uint32_t(index[0]) << 24 | uint32_t(index[1]) << 16 | index[2] << 8 | index[3]);
            rest += used;
            left -= used;
        } else if (mode == 2) {
            stream = answerTo(challenge, 0);
            const size_t used = std::min(left, stream.size());
            for (size_t i = 0; i < used; ++i)
                stream[i] ^= rest[i];
            rest += used;
            left -= used;
        }
        stream.insert(stream.end(), rest, rest + left);
        talk(pair[1], stream);
    }
    run.join();
    ::close(pair[1]);
    return 0;
}
