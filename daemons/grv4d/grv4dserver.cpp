// The register-access server's start-up and accept loop.
#include "grv4dserver.h"

#include "answerlimiter.h"
#include "discovery.h"
#include "grv4d/loginsettings.h"
#include "grv4dperclient.h"
#include "loginguard.h"
#include "loginstage.h"
#include "pendinglogins.h"
#include "refusallog.h"
#include "zel/sysroot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace grv4d {

std::atomic<int> clientIndex {0};

namespace {

// Far deeper than the slots: connections are taken as fast as they come, and a burst of them waits here
// a moment rather than a login's SYN being dropped (a second lost to its retransmission).
constexpr int kBacklog = 1024;
constexpr int kPortTries = 100;
constexpr int kFirstPort = 49152;
constexpr int kPortRange = 16383; // 49152 to 65534
// After a thread could not be started.
constexpr auto kCreatePause = std::chrono::milliseconds(20);
// New connections that are one of a crowd displace others only this often for their /24 and their /16:
// 10 at once, then 10 a second for a /24, 40 for a /16.
constexpr AnswerLimiter::Limits kDisplacementsPer24 {10, 10, 4096};
constexpr AnswerLimiter::Limits kDisplacementsPer16 {40, 40, 4096};
// Connections taken at most in one turn of the loop, before the logins under way are served again.
constexpr int kAcceptsPerTurn = 64;
// Refusals are written in full once a period, then counted; the accept loop wakes at least this often
// to tell the counts.
constexpr int kSummaryWakeMs = 1000;

// Client threads that have ended their work, to be joined: a thread is counted until it is gone.
std::mutex endedMutex;
std::vector<pthread_t> ended;

void* clientThread(void* argument)
{
    auto* client = static_cast<Grv4dPerClient*>(argument);
    client->Run();
    client->CloseSocket();
    delete client;
    std::lock_guard lock(endedMutex);
    ended.push_back(pthread_self());
    return nullptr;
}

// Joins the client threads that have ended and gives back their count.
void joinEnded()
{
    std::vector<pthread_t> threads;
    {
        std::lock_guard lock(endedMutex);
        threads.swap(ended);
    }
    for (const pthread_t thread : threads)
        pthread_join(thread, nullptr);
    clientIndex.fetch_sub(int(threads.size()));
}

// A connection option; a failure is reported and the client is served without it.
void setOption(int fd, int level, int name, int value, const char* text)
{
    const int status = ::setsockopt(fd, level, name, &value, sizeof value);
    if (status != 0)
        std::fprintf(stderr, "grv4d main: setsockopt: %s: return value = %d\n", text, status);
}

// An IPv4 address in network order as text.
std::string dotted(in_addr_t address)
{
    in_addr a {};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

bool environmentEndpoint(in_addr_t& address, uint16_t& discoveryPort)
{
    address = htonl(INADDR_ANY);
    discoveryPort = kDiscoveryPort;
    if (const char* text = std::getenv(kBindAddressVariable); text && *text) {
        in_addr parsed {};
        if (::inet_pton(AF_INET, text, &parsed) != 1) {
            std::fprintf(stderr, "grv4d: %s=%s is not an IPv4 address\n", kBindAddressVariable, text);
            return false;
        }
        address = parsed.s_addr;
    }
    if (const char* text = std::getenv(kDiscoveryPortVariable); text && *text) {
        char* end = nullptr;
        const unsigned long port = std::strtoul(text, &end, 10);
        if (*end != '\0' || port == 0 || port > 65535) {
            std::fprintf(stderr, "grv4d: %s=%s is not a port\n", kDiscoveryPortVariable, text);
            return false;
        }
        discoveryPort = uint16_t(port);
    }
    return true;
}

// The login settings, or null with one message saying that every login will be refused.
std::unique_ptr<LoginSettings> readSettings()
{
    const std::string path = zel::sysPath(kLoginSettingsPath);
    auto settings = std::make_unique<LoginSettings>();
    std::string reason;
    switch (loadLoginSettings(path, *settings, reason)) {
    case SettingsLoad::Loaded:
        return settings;
    case SettingsLoad::Missing:
        std::fprintf(stderr, "grv4d: no login settings in %s: every login is refused\n", path.c_str());
        return nullptr;
    case SettingsLoad::Refused:
        std::fprintf(stderr, "grv4d: login settings in %s refused (%s): every login is refused\n",
            path.c_str(), reason.c_str());
        return nullptr;
    }
    return nullptr;
}

void refuseBusy(int fd)
{
    ::send(fd, kBusyText, sizeof kBusyText - 1, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void startDiscovery(int listener)
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return;
    }
    if (child > 0)
        return;
    // The responder ends with the server, so that a dead server is never advertised.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(0);
    ::close(listener);
    handleDiscoveryQueries();
}

} // namespace

int serverMain()
{
    ::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    in_addr_t bindAddress = 0;
    uint16_t discoveryPort = 0;
    if (!environmentEndpoint(bindAddress, discoveryPort))
        return 1;
    const std::unique_ptr<LoginSettings> settings = readSettings();
    LoginGuard guard(settings ? LoginGuard::Limits {settings->lockoutFailures, settings->lockoutWindowMs,
                         settings->lockoutMs, settings->pendingPerAddress}
                              : LoginGuard::Limits {});
    RefusalLog lateAnswers {Grv4dPerClient::kLateAnswerLine, Grv4dPerClient::kLateAnswerSummary};
    RefusalLog wrongAnswers {Grv4dPerClient::kWrongAnswerLine, Grv4dPerClient::kWrongAnswerSummary};
    const Grv4dServerContext context {settings.get(), &guard, &lateAnswers, &wrongAnswers};

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        std::fprintf(stderr, "Socket socket call failed %s\n", std::strerror(errno));
        return 1;
    }
    const int on = 1;
    if (::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        std::fprintf(stderr, "setsockopt socket call failed %s\n", std::strerror(errno));

    uint32_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) != sizeof seed)
        seed = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::minstd_rand ports(seed);
    bool bound = false;
    for (int attempt = 0; attempt < kPortTries && !bound; ++attempt) {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = bindAddress;
        local.sin_port = htons(uint16_t(kFirstPort + int(ports() % kPortRange)));
        if (::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            bound = true;
        } else if (errno != EADDRINUSE) {
            std::fprintf(stderr, "Socket bind call failed, %s\n", std::strerror(errno));
            break;
        }
    }
    if (!bound) {
        std::fprintf(stderr, "Socket bind failed, no port available.\n");
        return 1;
    }
    if (::listen(listener, kBacklog) != 0)
        std::fprintf(stderr, "Socket listen call failed %s", std::strerror(errno));
    sockaddr_in local {};
    socklen_t localLength = sizeof local;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &localLength);
    SetDynamicTcpPort(ntohs(local.sin_port));
    SetDiscoveryEndpoint(bindAddress, discoveryPort);
    std::printf("grv4d: register access on TCP port %u, discovery on UDP port %u\n", tcpListenerPort,
        unsigned(discoveryPort));
    startDiscovery(listener);

    RefusalLog lockedOut {"connection from %s refused after repeated login failures\n",
        "%d more connections refused after repeated login failures in the last %d s\n"};
    RefusalLog tooMany {"TOO MANY CLIENTS, connection from %s rejected\n",
        "TOO MANY CLIENTS, %d more connections rejected in the last %d s\n"};
    RefusalLog notLoggedIn {"connection from %s rejected: too many of its connections have not logged in\n",
        "%d more connections rejected: too many of their address's connections had not logged in, in the "
        "last %d s\n"};
    RefusalLog madeRoom {"connection from %s closed before its login answer to make room for a new one\n",
        "%d more connections closed before their login answer to make room for new ones in the last %d s\n"};
    RefusalLog crowded {
        "connection from %s rejected: its network made room too often for connections that do not "
        "log in\n",
        "%d more connections rejected: their network made room too often for connections that do not log in, "
        "in the last %d s\n"};
    AnswerLimiter displacementsPer24 {kDisplacementsPer24};
    AnswerLimiter displacementsPer16 {kDisplacementsPer16};
    LoginStage logins(context, settings ? settings->pendingLogins : LoginSettings().pendingLogins);
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);

    // A right answer's connection gets a client thread while a slot is free, else "<BUSY>\n" in place of its
    // result: it is not a refused login.
    const auto startClient = [&](int fd, uint32_t source, const LoginStage::Answer& answer) {
        joinEnded();
        if (clientIndex.load() >= kMaxClients) {
            refuseBusy(fd);
            tooMany.note(dotted(htonl(source)), LoginGuard::steadyMilliseconds());
            return;
        }
        clientIndex.fetch_add(1);
        auto* client = new Grv4dPerClient(fd, context, source);
        client->SetAnswer(answer);
        const int created = pthread_create(&client->thread, nullptr, clientThread, client);
        if (created != 0) {
            std::fprintf(stderr, "API Server: Create Task Error.\n");
            delete client; // closes the socket
            clientIndex.fetch_sub(1);
            std::this_thread::sleep_for(kCreatePause);
        }
    };

    const auto admit = [&](int fd, const sockaddr_in& peer, int64_t now) {
        const std::string from = dotted(peer.sin_addr.s_addr);
        const uint32_t source = ntohl(peer.sin_addr.s_addr);
        if (guard.lockedOut(source)) {
            ::close(fd);
            lockedOut.note(from, now);
            return;
        }
        // Only logged-in clients take the slots: with all of them taken a new login could not be served.
        if (clientIndex.load() >= kMaxClients) {
            refuseBusy(fd);
            tooMany.note(from, now);
            return;
        }
        // A new connection displaces freely where it is one of a few, else only at a modest rate for its
        // /24 and /16 (unless its address logged in before): hosts connecting from ever new addresses of
        // one network are then mostly refused at once, cheaply.
        const auto leave = [&] {
            return guard.loggedInBefore(source)
                || (displacementsPer24.allow(source & 0xFFFFFF00, now)
                    && displacementsPer16.allow(source & 0xFFFF0000, now));
        };
        PendingLogins::Dropped dropped;
        switch (logins.admit(fd, source, now, leave, dropped)) {
        case LoginStage::Admission::Challenged:
            break;
        case LoginStage::Admission::MadeRoom:
            // A refused login closed in its failure delay was already told ("Authentication Failed").
            if (!dropped.refused)
                madeRoom.note(dotted(htonl(dropped.source)), now);
            break;
        case LoginStage::Admission::AddressFull:
            refuseBusy(fd);
            notLoggedIn.note(from, now);
            return;
        case LoginStage::Admission::Crowded:
            refuseBusy(fd);
            crowded.note(from, now);
            return;
        case LoginStage::Admission::NoRoom:
            refuseBusy(fd);
            tooMany.note(from, now);
            return;
        case LoginStage::Admission::NoDevices:
            ::close(fd);
            return;
        case LoginStage::Admission::Failed:
            return;
        }
        // Only a connection let in is set up: a refused one costs no more than its accept and close.
        setOption(fd, SOL_SOCKET, SO_SNDBUF, 32768, "SO_SNDBUF");
        setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE");
        setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 3, "TCP_KEEPIDLE");
        setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 2, "TCP_KEEPINTVL");
        setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 5, "TCP_KEEPCNT");
    };

    // Connections are taken as fast as they come, so that the listen queue never stays full: a refused
    // one costs no thread, and one that has not logged in holds only its socket and may be displaced.
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign(1, pollfd {listener, POLLIN, 0});
        logins.watch(fds);
        const int ready = ::poll(
            fds.data(), nfds_t(fds.size()), logins.wait(LoginGuard::steadyMilliseconds(), kSummaryWakeMs));
        const int pollError = ready < 0 ? errno : 0;
        int64_t now = LoginGuard::steadyMilliseconds();
        for (RefusalLog* r :
            {&lockedOut, &tooMany, &notLoggedIn, &madeRoom, &crowded, &lateAnswers, &wrongAnswers})
            r->tell(now);
        joinEnded();
        if (ready < 0) {
            if (pollError != EINTR) {
                std::fprintf(stderr, "grv4d: poll failed %s\n", std::strerror(pollError));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            fds.resize(1); // nothing read: only the deadlines and delays are served
        }
        logins.serve(fds, 1, now, startClient);
        if (ready <= 0 || !(fds[0].revents & POLLIN))
            continue;
        for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
            sockaddr_in peer {};
            socklen_t peerLength = sizeof peer;
            const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    std::fprintf(stderr, "Socket accept call failed %s\n", std::strerror(errno));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                break;
            }
            now = LoginGuard::steadyMilliseconds();
            admit(fd, peer, now);
        }
    }
}

} // namespace grv4d
