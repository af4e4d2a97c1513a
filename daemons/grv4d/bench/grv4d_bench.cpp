// grv4d under many clients, against its anchors in the same run.
//
// grv4d: 100 client threads connect at once; 50 must log in, the other 50 be told "<BUSY>\n" (at once or in
// place of their login's result) or have their login displaced by a later connection while it waited for its
// answer. The 50 then loop one-word reads of the FPGA window (kind 5, 112-byte request and reply); also with
// 1 and 10 clients. Anchor: the same client loop against a minimal thread-per-connection echo server of the
// same message sizes (the floor of loopback TCP). Prints the median and 99th-percentile round trip and the
// requests per second, and the ratios.
//
//   grv4d_bench [seconds per run, default 3]
#include "grv4dprocess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMessageBytes = 112; // a one-word read: 32-byte header and a 10-element record

double gSeconds = 3;

struct Figures
{
    double medianUs = 0;
    double p99Us = 0;
    double perSecond = 0;
    uint64_t requests = 0;
};

// Thrown to end the run: main's servers and their folders are removed on the way out.
struct Failure
{
    std::string why;
};

[[noreturn]] void die(const std::string& why)
{
    throw Failure {why};
}

// Runs `clients` loops of `roundTrip` for gSeconds from when every client thread is ready.
Figures measure(int clients, const std::function<std::function<bool()>(int)>& connect)
{
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<std::function<bool()>> trips(static_cast<size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        trips[size_t(i)] = connect(i);
        if (!trips[size_t(i)])
            die("client " + std::to_string(i) + " could not connect");
    }
    std::atomic<bool> failed {false};
    Clock::time_point begun, end;
    // The window starts when the last thread arrives, before any is let go.
    const auto open = [&]() noexcept {
        begun = Clock::now();
        end = begun + std::chrono::milliseconds(int(gSeconds * 1000));
    };
    std::barrier start(clients + 1, open);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            auto& mine = latencies[size_t(i)];
            mine.reserve(200000);
            start.arrive_and_wait();
            while (Clock::now() < end) {
                const auto t0 = Clock::now();
                if (!trips[size_t(i)]()) {
                    failed = true;
                    return;
                }
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        });
    }
    start.arrive_and_wait();
    for (std::thread& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begun).count();
    if (failed)
        die("a round trip failed");
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    if (all.empty())
        die("no round trip");
    std::sort(all.begin(), all.end());
    Figures f;
    f.requests = all.size();
    f.medianUs = all[all.size() / 2];
    f.p99Us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    f.perSecond = double(all.size()) / elapsed;
    return f;
}

bool receiveAll(int fd, void* data, size_t bytes)
{
    char* p = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::recv(fd, p, bytes, 0);
        if (n <= 0)
            return false;
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// ---- grv4d

std::vector<std::unique_ptr<grv4d::Client>> gClients;

std::function<bool()> grv4dTrip(grv4d::Client& client)
{
    return [&client] {
        grv4d::AccessResult r;
        return client.memoryAccess(0xD0000008, 4, false, 0, r) && r.status == 0;
    };
}

// 100 clients at once, each answering its challenge as it comes: the 50 let in stay logged in; each of the
// others was told it was one too many, or, while its answer was still on its way, gave its room to a later
// connection.
void hundredClients(grv4dtest::Grv4dProcess& server)
{
    constexpr int kTried = 100;
    std::vector<std::unique_ptr<grv4d::Client>> clients(kTried);
    std::vector<grv4d::Client::Login> logins(kTried, grv4d::Client::Login::Closed);
    std::vector<std::thread> threads;
    const uint16_t port = server.tcpPort();
    for (int i = 0; i < kTried; ++i) {
        threads.emplace_back([&, i] {
            clients[size_t(i)] = std::make_unique<grv4d::Client>();
            if (clients[size_t(i)]->connect("127.0.0.1", port, nullptr, 60000))
                logins[size_t(i)] = clients[size_t(i)]->login(grv4dtest::testSecret());
        });
    }
    for (std::thread& t : threads)
        t.join();
    int busy = 0, displaced = 0;
    for (int i = 0; i < kTried; ++i) {
        if (logins[size_t(i)] == grv4d::Client::Login::Busy)
            ++busy;
        else if (logins[size_t(i)] == grv4d::Client::Login::LoggedIn)
            gClients.push_back(std::move(clients[size_t(i)]));
        else if (logins[size_t(i)] == grv4d::Client::Login::Closed)
            ++displaced;
        else
            die("a login was refused");
    }
    std::printf("100 clients connected at once: %zu logged in, %d told <BUSY>, %d displaced\n",
        gClients.size(), busy, displaced);
    if (gClients.size() != 50 || busy + displaced != 50)
        die("expected 50 logged in and 50 turned away");
    // A connection closed for another reason would not be in the server's account.
    if (displaced > 0 && !server.waitForOutput("to make room for a new one", 1, 10000, true))
        die("connections were closed, none to make room");
}

// Fresh logged-in clients (a slot freed by a closed client comes back shortly after the close).
std::function<bool()> freshGrv4dClient(grv4dtest::Grv4dProcess& server)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto client = std::make_unique<grv4d::Client>();
        if (!server.connect(*client, 60000))
            die("cannot connect to grv4d");
        const auto login = client->login(grv4dtest::testSecret());
        if (login == grv4d::Client::Login::LoggedIn) {
            gClients.push_back(std::move(client));
            return grv4dTrip(*gClients.back());
        }
        if (login != grv4d::Client::Login::Busy)
            die("login refused");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    die("grv4d stayed busy");
}

// ---- the echo anchor

class EchoServer
{
public:
    EchoServer()
    {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(_fd, 128) != 0)
            die("echo server");
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &length);
        _port = ntohs(a.sin_port);
        std::thread([this] {
            for (;;) {
                const int c = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                std::thread([c] {
                    char message[kMessageBytes];
                    while (receiveAll(c, message, sizeof message)
                        && grv4d::sendAll(c, message, sizeof message)) { }
                    ::close(c);
                }).detach();
            }
        }).detach();
    }
    uint16_t port() const { return _port; }

private:
    int _fd = -1;
    uint16_t _port = 0;
};

std::function<bool()> echoTrip(uint16_t port)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    return [fd] {
        char message[kMessageBytes] = {};
        return grv4d::sendAll(fd, message, sizeof message) && receiveAll(fd, message, sizeof message);
    };
}

void row(const char* what, int clients, const Figures& f)
{
    std::printf(
        "| %-28s | %3d | %9.1f | %9.1f | %10.0f |\n", what, clients, f.medianUs, f.p99Us, f.perSecond);
}

int run(int argc, char** argv)
{
    if (argc > 1)
        gSeconds = std::atof(argv[1]);
    if (gSeconds <= 0)
        die("usage: grv4d_bench [seconds per run]");
    ::signal(SIGPIPE, SIG_IGN);

    // 100 connections at once from one address: its limit of connections not logged in is the client limit.
    grv4dtest::Grv4dProcess server(
        std::string(grv4dtest::kSettings) + "login_deadline_ms=60000\npending_per_address=50\n");
    if (!server.start() || server.tcpPort() == 0)
        die("grv4d did not start");
    hundredClients(server);

    EchoServer echo;

    std::printf("\n%.0f s per run, one-word reads of the FPGA window (%zu-byte messages)\n\n", gSeconds,
        kMessageBytes);
    std::printf("| %-28s | %3s | %9s | %9s | %10s |\n", "server", "n", "median us", "p99 us", "requests/s");
    std::printf("|------------------------------|-----|-----------|-----------|------------|\n");
    const Figures g50 = measure(50, [](int i) { return grv4dTrip(*gClients[size_t(i)]); });
    row("grv4d", 50, g50);
    gClients.clear();
    Figures g[2];
    const int counts[2] = {1, 10};
    for (int k = 0; k < 2; ++k) {
        g[k] = measure(counts[k], [&](int) { return freshGrv4dClient(server); });
        row("grv4d", counts[k], g[k]);
        gClients.clear();
    }
    Figures e[3];
    const int echoCounts[3] = {1, 10, 50};
    for (int k = 0; k < 3; ++k) {
        e[k] = measure(echoCounts[k], [&](int) { return echoTrip(echo.port()); });
        row("echo, thread per connection", echoCounts[k], e[k]);
    }

    std::printf("\nratios (grv4d / anchor): requests/s and median round trip\n");
    std::printf(
        "  1 client:   echo %.3g, %.3g\n", g[0].perSecond / e[0].perSecond, g[0].medianUs / e[0].medianUs);
    std::printf(
        "  10 clients: echo %.3g, %.3g\n", g[1].perSecond / e[1].perSecond, g[1].medianUs / e[1].medianUs);
    std::printf(
        "  50 clients: echo %.3g, %.3g\n", g50.perSecond / e[2].perSecond, g50.medianUs / e[2].medianUs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        gClients.clear();
        std::cerr << "grv4d_bench: " << failure.why << "\n";
        return 1;
    }
}
