// grv4d under many clients, against its anchors in the same run.
//
// grv4d: 100 client threads connect at once; 50 must log in and 50 must be told "<BUSY>\n". The 50 then loop
// one-word reads of the FPGA window (kind 5, 112-byte request and reply); also with 1 and 10 clients.
// Anchor: the same client loop against a minimal thread-per-connection echo server of the same message
// sizes (the floor of loopback TCP). Reference: the same number of keep-alive clients fetching a 136-byte
// file from nginx (Debian nginx-light) when it is installed, else from Python's http.server.
// Prints the median and 99th-percentile round trip and the requests per second, and the ratios.
//
//   grv4d_bench [seconds per run, default 3]
#include "grv4dprocess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

[[noreturn]] void die(const std::string& why)
{
    std::cerr << "grv4d_bench: " << why << "\n";
    std::exit(1);
}

// Runs `clients` loops of `roundTrip` for gSeconds after every client is ready.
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
    std::barrier start(clients + 1);
    Clock::time_point end;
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
    end = Clock::now() + std::chrono::milliseconds(int(gSeconds * 1000)) + std::chrono::milliseconds(50);
    const auto begun = Clock::now();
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

// 100 clients at once, each answering its challenge as it comes: the 50 let in stay logged in, the
// others must have been told they are too many. (A connection that held its challenge unanswered would
// give its slot to a later one.)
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
    int busy = 0;
    for (int i = 0; i < kTried; ++i) {
        if (logins[size_t(i)] == grv4d::Client::Login::Busy)
            ++busy;
        else if (logins[size_t(i)] == grv4d::Client::Login::LoggedIn)
            gClients.push_back(std::move(clients[size_t(i)]));
        else
            die("a connection was neither logged in nor told <BUSY>");
    }
    std::printf("100 clients connected at once: %zu logged in, %d told <BUSY>\n", gClients.size(), busy);
    if (gClients.size() != 50 || busy != 50)
        die("expected 50 and 50");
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

// ---- the HTTP reference

struct HttpServer
{
    pid_t pid = -1;
    uint16_t port = 0;
    std::string name;
    std::string dir;

    ~HttpServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

void startHttp(HttpServer& http)
{
    char pattern[] = "/tmp/grv4dbench-http-XXXXXX";
    if (!::mkdtemp(pattern))
        die("mkdtemp");
    http.dir = pattern;
    ::chmod(pattern, 0755);
    std::ofstream(http.dir + "/f") << std::string(135, 'x') << "\n";
    ::chmod((http.dir + "/f").c_str(), 0644);
    http.port = grv4dtest::freePort(SOCK_STREAM);
    const std::string port = std::to_string(http.port);
    if (::access("/usr/sbin/nginx", X_OK) == 0) {
        http.name = "nginx";
        std::ofstream(http.dir + "/nginx.conf")
            << "worker_processes auto;\npid " << http.dir << "/nginx.pid;\nerror_log " << http.dir
            << "/error.log;\n"
            << "events { worker_connections 1024; }\n"
            << "http { access_log off; keepalive_requests 10000000; keepalive_timeout 60;\n"
            << "  client_body_temp_path " << http.dir << "/tmp; proxy_temp_path " << http.dir << "/tmp;\n"
            << "  server { listen 127.0.0.1:" << port << "; root " << http.dir << "; } }\n";
        http.pid
            = spawn({"/usr/sbin/nginx", "-p", http.dir, "-c", http.dir + "/nginx.conf", "-g", "daemon off;"});
    } else {
        http.name = "python3 http.server";
        const std::string script
            = "import http.server as h, functools, sys\n"
              "class K(h.SimpleHTTPRequestHandler):\n"
              "    protocol_version = 'HTTP/1.1'\n"
              "    def log_message(self, *a): pass\n"
              "h.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), functools.partial(K, "
              "directory=sys.argv[2])).serve_forever()\n";
        std::ofstream(http.dir + "/serve.py") << script;
        http.pid = spawn({"/usr/bin/python3", http.dir + "/serve.py", port, http.dir});
    }
    if (http.pid < 0)
        die("cannot start " + http.name);
    for (int i = 0; i < 500; ++i) {
        const int fd = connectTo(http.port);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    die(http.name + " did not come up");
}

std::function<bool()> httpTrip(uint16_t port)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    return [fd] {
        static const std::string request = "GET /f HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (!grv4d::sendAll(fd, request.data(), request.size()))
            return false;
        std::string response;
        char buffer[2048];
        size_t headerEnd = std::string::npos;
        size_t length = 0;
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            response.append(buffer, size_t(n));
            if (headerEnd == std::string::npos
                && (headerEnd = response.find("\r\n\r\n")) != std::string::npos) {
                const size_t at = response.find("Content-Length: ");
                if (at == std::string::npos)
                    return false;
                length = std::strtoul(response.c_str() + at + 16, nullptr, 10);
            }
            if (headerEnd != std::string::npos && response.size() >= headerEnd + 4 + length)
                return length == 136;
        }
    };
}

void row(const char* what, int clients, const Figures& f)
{
    std::printf(
        "| %-28s | %3d | %9.1f | %9.1f | %10.0f |\n", what, clients, f.medianUs, f.p99Us, f.perSecond);
}

} // namespace

int main(int argc, char** argv)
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
    HttpServer http;
    startHttp(http);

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
    const Figures h = measure(50, [&](int) { return httpTrip(http.port); });
    row((http.name + ", 136-byte file").c_str(), 50, h);

    // Three significant digits: a ratio far below 1 (http.server's latency) must not print as 0.00.
    std::printf("\nratios (grv4d / anchor): requests/s and median round trip\n");
    std::printf(
        "  1 client:   echo %.3g, %.3g\n", g[0].perSecond / e[0].perSecond, g[0].medianUs / e[0].medianUs);
    std::printf(
        "  10 clients: echo %.3g, %.3g\n", g[1].perSecond / e[1].perSecond, g[1].medianUs / e[1].medianUs);
    std::printf("  50 clients: echo %.3g, %.3g; %s %.3g, %.3g\n", g50.perSecond / e[2].perSecond,
        g50.medianUs / e[2].medianUs, http.name.c_str(), g50.perSecond / h.perSecond,
        g50.medianUs / h.medianUs);
    return 0;
}
