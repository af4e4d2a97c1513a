// grv4d as a process, through the client library: the login and its refusals, the board checks, access
// over the network, the client limit, and the discovery responder.
#include "grv4dprocess.h"

#include "grv4.h"
#include "grv4dperclient.h"
#include "grv4dserver.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <endian.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

using grv4d::Client;
using grv4d::LoginRecord;
using grv4dtest::Grv4dProcess;

namespace {

constexpr int kWait = 10000;

// Receives a challenge and sends the right answer after `tamper` changed it; returns the result record.
bool answerChallenge(Client& client, LoginRecord& result,
    void (*tamper)(LoginRecord&, const LoginRecord&) = nullptr, const LoginRecord& earlier = {})
{
    LoginRecord challenge;
    if (client.receiveChallenge(challenge) != Client::Greeting::Challenge)
        return false;
    LoginRecord answer = grv4d::answerRecord(challenge, grv4dtest::testSecret(), 0);
    if (tamper)
        tamper(answer, earlier);
    return client.sendRecord(answer) && client.receiveRecord(result);
}

int32_t status(const LoginRecord& r)
{
    return int32_t(r.words[LoginRecord::Status]);
}
int32_t result(const LoginRecord& r)
{
    return int32_t(r.words[LoginRecord::Result]);
}

struct LoginRow
{
    const char* name;
    bool needsEarlierChallenge;
    void (*tamper)(LoginRecord& answer, const LoginRecord& earlier);
    bool accepted;
};

void PrintTo(const LoginRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4dLogin : public testing::TestWithParam<LoginRow>
{
};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Grv4dLogin, testing::Values(
    LoginRow{"RightAnswer",        false, nullptr,                                                        true},
    LoginRow{"WrongAnswer",        false, [](LoginRecord& a, const LoginRecord&) { a.values[2] ^= 1; },   false},
    LoginRow{"ReplayedAnswer",     true,  [](LoginRecord& a, const LoginRecord& earlier) {
                                              a = grv4d::answerRecord(earlier, grv4dtest::testSecret(), 0); }, false},
    LoginRow{"StepZero",           false, [](LoginRecord& a, const LoginRecord&) { a.words[LoginRecord::Step] = 0; }, false},
    LoginRow{"NonZeroFirstWord",   false, [](LoginRecord& a, const LoginRecord&) { a.words[LoginRecord::First] = 1; }, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(Grv4dLogin, AcceptsOnlyTheRightAnswerToThisChallenge)
{
    Grv4dProcess server;
    ASSERT_TRUE(server.start());
    LoginRecord earlier;
    if (GetParam().needsEarlierChallenge) {
        Client first;
        ASSERT_TRUE(server.connect(first));
        ASSERT_EQ(first.receiveChallenge(earlier), Client::Greeting::Challenge);
    }
    Client client;
    ASSERT_TRUE(server.connect(client));
    LoginRecord r;
    ASSERT_TRUE(answerChallenge(client, r, GetParam().tamper, earlier));
    EXPECT_EQ(r.words[LoginRecord::Step], grv4d::kLoginStepResult);
    if (GetParam().accepted) {
        EXPECT_EQ(status(r), 0);
        EXPECT_EQ(result(r), 2);
        grv4d::AccessResult access;
        EXPECT_TRUE(client.memoryAccess(0xD0000000, 4, false, 0, access));
    } else {
        EXPECT_EQ(status(r), -1);
        EXPECT_EQ(result(r), -2);
        EXPECT_TRUE(client.waitClosed());
        EXPECT_TRUE(server.waitForOutput("Authentication Failed\n", 1, kWait, true));
    }
}

TEST(Grv4dLoginLimits, SilentConnectionIsClosedAtTheDeadline)
{
    Grv4dProcess server(std::string(grv4dtest::kSettings) + "login_deadline_ms=200\n");
    ASSERT_TRUE(server.start());
    Client client;
    ASSERT_TRUE(server.connect(client));
    LoginRecord challenge;
    ASSERT_EQ(client.receiveChallenge(challenge), Client::Greeting::Challenge);
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(server.waitForOutput("no login answer in time", 1, kWait, true));
}

TEST(Grv4dLoginLimits, SourceWithRepeatedFailuresIsLockedOut)
{
    Grv4dProcess server(std::string(grv4dtest::kSettings) + "lockout_failures=2\n");
    ASSERT_TRUE(server.start());
    for (int i = 0; i < 2; ++i) {
        Client client;
        ASSERT_TRUE(server.connect(client));
        LoginRecord r;
        ASSERT_TRUE(answerChallenge(client, r, [](LoginRecord& a, const LoginRecord&) { a.values[0] ^= 1; }));
        EXPECT_EQ(status(r), -1);
    }
    // Even the right answer gets no challenge to answer now.
    Client client;
    ASSERT_TRUE(server.connect(client));
    LoginRecord challenge;
    EXPECT_EQ(client.receiveChallenge(challenge), Client::Greeting::Closed);
    EXPECT_TRUE(server.waitForOutput(
        "connection from 127.0.0.1 refused after repeated login failures", 1, kWait, true));
    // The refused answers are written once, then counted.
    EXPECT_EQ(Grv4dProcess::occurrences(server.errText(), "Authentication Failed"), 1) << server.errText();
}

// A host that opens connections and never answers: each gets its challenge, or is turned away.
std::vector<Client::Greeting> openSilent(Grv4dProcess& server, const char* from, int count,
    std::vector<std::unique_ptr<Client>>& held, std::vector<LoginRecord>* challenges = nullptr)
{
    std::vector<Client::Greeting> greetings;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<Client>();
        client->setLocalAddress(from);
        EXPECT_TRUE(server.connect(*client));
        LoginRecord challenge;
        greetings.push_back(client->receiveChallenge(challenge));
        if (challenges)
            challenges->push_back(challenge);
        held.push_back(std::move(client));
    }
    return greetings;
}

int count(const std::vector<Client::Greeting>& greetings, Client::Greeting which)
{
    return int(std::count(greetings.begin(), greetings.end(), which));
}

// A legitimate login from `from`, tried again while it is displaced or turned away (as an operator's
// client would), at most `tries` times; `attempts` counts the connections.
Client::Login loginTried(Grv4dProcess& server, const char* from, int tries, int& attempts, std::string& why)
{
    Client::Login login = Client::Login::Closed;
    for (int i = 0; i < tries; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ++attempts;
        Client client;
        if (from)
            client.setLocalAddress(from);
        login = server.connect(client, kWait) ? client.login(grv4dtest::testSecret()) : Client::Login::Closed;
        if (login == Client::Login::LoggedIn || login == Client::Login::Refused)
            return login;
        why += " " + std::to_string(int(login));
    }
    return login;
}

// Waits until connections from `from` are refused, asking with right answers (which count as no failure);
// false when that has not come within the limit.
bool waitLockedOut(Grv4dProcess& server, const char* from)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    while (std::chrono::steady_clock::now() < end) {
        Client probe;
        probe.setLocalAddress(from);
        const Client::Login login
            = server.connect(probe) ? probe.login(grv4dtest::testSecret()) : Client::Login::LoggedIn;
        if (login == Client::Login::Closed || login == Client::Login::Refused)
            return true;
        probe.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Grv4dLoginLimits, OneAddressHoldsOnlyAFewConnectionsBeforeTheirLogin)
{
    Grv4dProcess server(std::string(grv4dtest::kSettings) + "login_deadline_ms=60000\n");
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<Client>> held;
    const auto greetings = openSilent(server, "127.0.0.2", 12, held);
    EXPECT_EQ(count(greetings, Client::Greeting::Challenge), 4);
    EXPECT_EQ(count(greetings, Client::Greeting::Busy), 8);
    // Another address and a legitimate client still get in.
    EXPECT_EQ(count(openSilent(server, "127.0.0.3", 1, held), Client::Greeting::Challenge), 1);
    Client legitimate;
    ASSERT_TRUE(server.connect(legitimate));
    EXPECT_EQ(legitimate.login(grv4dtest::testSecret()), Client::Login::LoggedIn);
    // The refusals are written once, then counted.
    EXPECT_EQ(Grv4dProcess::occurrences(server.errText(), "connection from 127.0.0.2 rejected"), 1)
        << server.errText();
}

struct UnansweredRow
{
    const char* name;
    const char* deadline;
    bool closeFirst; // the client closes before its deadline; else the server closes at the deadline
};

void PrintTo(const UnansweredRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4dUnanswered : public testing::TestWithParam<UnansweredRow>
{
};

INSTANTIATE_TEST_SUITE_P(Rows, Grv4dUnanswered,
    testing::Values(UnansweredRow {"DeadlineLetPass", "login_deadline_ms=300\n", false},
        UnansweredRow {"ClosedBeforeTheDeadline", "login_deadline_ms=60000\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(Grv4dUnanswered, ConnectionEndedWithoutALoginCountsAsARefusedLogin)
{
    Grv4dProcess server(std::string(grv4dtest::kSettings) + GetParam().deadline + "lockout_failures=3\n");
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<Client>> held;
    ASSERT_EQ(count(openSilent(server, "127.0.0.2", 3, held), Client::Greeting::Challenge), 3);
    for (auto& client : held) {
        if (GetParam().closeFirst)
            client->close();
        else
            EXPECT_TRUE(client->waitClosed());
    }
    // The server counts the failure before it closes; a client's close is seen a moment later.
    if (GetParam().closeFirst) {
        EXPECT_TRUE(waitLockedOut(server, "127.0.0.2"));
    }
    // The host that never answered is locked out; others are not (their login tried again should the
    // short deadline pass before this client answers).
    EXPECT_EQ(count(openSilent(server, "127.0.0.2", 1, held), Client::Greeting::Closed), 1);
    int attempts = 0;
    std::string why;
    EXPECT_EQ(loginTried(server, nullptr, 5, attempts, why), Client::Login::LoggedIn) << why;
    // Only a deadline let pass says so, and once for all three.
    EXPECT_EQ(
        Grv4dProcess::occurrences(server.errText(), "no login answer in time"), GetParam().closeFirst ? 0 : 1)
        << server.errText();
}

TEST(Grv4dLoginLimits, LockOutHoldsForConnectionsAlreadyOpen)
{
    Grv4dProcess server(std::string(grv4dtest::kSettings) + "login_deadline_ms=60000\nlockout_failures=2\n");
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<Client>> held;
    std::vector<LoginRecord> challenges;
    ASSERT_EQ(count(openSilent(server, "127.0.0.2", 3, held, &challenges), Client::Greeting::Challenge), 3);
    LoginRecord r;
    for (int i = 0; i < 2; ++i) {
        LoginRecord wrong = grv4d::answerRecord(challenges[size_t(i)], grv4dtest::testSecret(), 0);
        wrong.values[1] ^= 1;
        ASSERT_TRUE(held[size_t(i)]->sendRecord(wrong));
        ASSERT_TRUE(held[size_t(i)]->receiveRecord(r));
        EXPECT_EQ(status(r), -1);
    }
    // The third connection was let in before the lock-out: even its right answer is refused now.
    ASSERT_TRUE(held[2]->sendRecord(grv4d::answerRecord(challenges[2], grv4dtest::testSecret(), 0)));
    ASSERT_TRUE(held[2]->receiveRecord(r));
    EXPECT_EQ(status(r), -1);
    EXPECT_EQ(result(r), -2);
    Client legitimate;
    ASSERT_TRUE(server.connect(legitimate));
    EXPECT_EQ(legitimate.login(grv4dtest::testSecret()), Client::Login::LoggedIn);
}

struct SettingsRow
{
    const char* name;
    std::string settings;
    mode_t mode;
    const char* message;
    bool zeroAnswers = false; // what constants that make every answer 0 would let in
};

void PrintTo(const SettingsRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4dSettings : public testing::TestWithParam<SettingsRow>
{
};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Grv4dSettings, testing::Values(
    SettingsRow{"NoFile",            "",                   0600, "no login settings in"},
    SettingsRow{"OthersMayRead",     grv4dtest::kSettings, 0604, "(group or others may use it (it must be mode 0600))"},
    SettingsRow{"GroupMayRead",      grv4dtest::kSettings, 0640, "(group or others may use it (it must be mode 0600))"},
    SettingsRow{"TextTooShort",      "text=short\nmultiplier=1\nmodulus=7\n", 0600, "(line 1: the text must be 15 characters)"},
    SettingsRow{"MultiplierZero",    "text=Test-Secret.123\nmultiplier=0\nmodulus=0xFFFFFFFB\n", 0600, "(multiplier and modulus leave too few answers", true},
    SettingsRow{"ModulusOne",        "text=Test-Secret.123\nmultiplier=0x9E3779B1\nmodulus=1\n", 0600, "(multiplier and modulus leave too few answers", true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(Grv4dSettings, WithoutUsableSettingsDiscoveryAnswersAndEveryLoginIsRefused)
{
    Grv4dProcess server(GetParam().settings, {}, GetParam().mode);
    ASSERT_TRUE(server.start());
    ASSERT_NE(server.tcpPort(), 0);
    Client client;
    ASSERT_TRUE(server.connect(client));
    LoginRecord r;
    if (GetParam().zeroAnswers) {
        ASSERT_TRUE(answerChallenge(client, r, [](LoginRecord& a, const LoginRecord&) { a.values = {}; }));
    } else {
        ASSERT_TRUE(answerChallenge(client, r));
    }
    EXPECT_EQ(status(r), -1);
    EXPECT_EQ(result(r), -2);
    EXPECT_TRUE(client.waitClosed());
    EXPECT_EQ(Grv4dProcess::occurrences(server.errText(), GetParam().message), 1) << server.errText();
    EXPECT_EQ(Grv4dProcess::occurrences(server.errText(), "every login is refused"), 1);
    EXPECT_EQ(server.errText().find("Test-Secret"), std::string::npos);
}

// The largest thread and descriptor counts of process `pid` seen while sampled.
class ProcessSampler
{
public:
    explicit ProcessSampler(pid_t pid)
        : _thread([this, pid] {
            const std::string proc = "/proc/" + std::to_string(pid);
            while (!_stop) {
                std::ifstream status(proc + "/status");
                for (std::string line; std::getline(status, line);)
                    if (line.rfind("Threads:", 0) == 0)
                        _threads = std::max(_threads.load(), std::atoi(line.c_str() + 8));
                std::error_code ec;
                int fds = 0;
                for (auto it = std::filesystem::directory_iterator(proc + "/fd", ec);
                     !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
                    ++fds;
                _descriptors = std::max(_descriptors.load(), fds);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~ProcessSampler()
    {
        _stop = true;
        _thread.join();
    }
    int threads() const { return _threads; }
    int descriptors() const { return _descriptors; }

private:
    std::atomic<bool> _stop {false};
    std::atomic<int> _threads {0};
    std::atomic<int> _descriptors {0};
    std::thread _thread;
};

TEST(Grv4dClients, FiftyFirstConnectionIsBusy)
{
    Grv4dProcess server;
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<Client>> clients;
    std::optional<ProcessSampler> sampler(server.pid());
    for (int i = 0; i < grv4d::kMaxClients; ++i) {
        clients.push_back(std::make_unique<Client>());
        ASSERT_TRUE(server.connect(*clients.back()));
        ASSERT_EQ(clients.back()->login(grv4dtest::testSecret()), Client::Login::LoggedIn) << i;
    }
    for (int i = 0; i < 20; ++i) {
        Client extra;
        ASSERT_TRUE(server.connect(extra));
        LoginRecord challenge;
        EXPECT_EQ(extra.receiveChallenge(challenge), Client::Greeting::Busy);
        EXPECT_TRUE(extra.waitClosed());
    }
    // Written once, not once per refused connection; the rest are counted.
    EXPECT_TRUE(
        server.waitForOutput("TOO MANY CLIENTS, connection from 127.0.0.1 rejected\n", 1, kWait, true));
    EXPECT_EQ(Grv4dProcess::occurrences(server.errText(), "TOO MANY CLIENTS"), 1) << server.errText();
    // The accepting thread and one for each client.
    EXPECT_LE(sampler->threads(), 1 + grv4d::kMaxClients);
    sampler.reset();
    // The clients let in still work, and a slot given back is taken again.
    grv4d::AccessResult access;
    EXPECT_TRUE(clients[49]->memoryAccess(0xD0000000, 4, false, 0, access));
    EXPECT_EQ(access.status, 0);
    clients[0]->close();
    Client next;
    for (int attempt = 0; attempt < 50; ++attempt) {
        ASSERT_TRUE(server.connect(next));
        if (next.login(grv4dtest::testSecret()) == Client::Login::LoggedIn)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(next.memoryAccess(0xD0000000, 4, false, 0, access));
}

// Silent connections wait without a thread: each new login closes one of them, drawn at random, and logged-in
// clients are never closed for a new one.
TEST(Grv4dClients, ConnectionsNotLoggedInGiveWayToANewOneAndLoggedInOnesNever)
{
    constexpr int kRoom = 40;
    Grv4dProcess server(std::string(grv4dtest::kSettings)
        + "login_deadline_ms=60000\npending_per_address=50\n" + "pending_logins=" + std::to_string(kRoom)
        + "\n");
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<Client>> loggedIn;
    for (int i = 0; i < 10; ++i) {
        loggedIn.push_back(std::make_unique<Client>());
        ASSERT_TRUE(server.connect(*loggedIn.back()));
        ASSERT_EQ(loggedIn.back()->login(grv4dtest::testSecret()), Client::Login::LoggedIn);
    }
    std::vector<std::unique_ptr<Client>> silent;
    ASSERT_EQ(count(openSilent(server, "127.0.0.2", kRoom, silent), Client::Greeting::Challenge), kRoom);
    const auto closed = [&] {
        int n = 0;
        for (auto& client : silent) {
            pollfd p {client->fd(), POLLIN, 0};
            n += ::poll(&p, 1, 0) == 1;
        }
        return n;
    };
    EXPECT_EQ(closed(), 0);
    // Each new connection takes the room of one of the address holding the most, closed before its
    // challenge was sent.
    std::vector<std::unique_ptr<Client>> others;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(count(openSilent(server, "127.0.0.3", 1, others), Client::Greeting::Challenge), 1) << i;
        EXPECT_EQ(closed(), i + 1) << i;
    }
    loggedIn.push_back(std::make_unique<Client>());
    loggedIn.back()->setLocalAddress("127.0.0.4");
    ASSERT_TRUE(server.connect(*loggedIn.back()));
    EXPECT_EQ(loggedIn.back()->login(grv4dtest::testSecret()), Client::Login::LoggedIn);
    EXPECT_EQ(closed(), 4);
    for (auto& client : loggedIn) {
        grv4d::AccessResult access;
        EXPECT_TRUE(client->memoryAccess(0xD0000000, 4, false, 0, access));
    }
    EXPECT_TRUE(server.waitForOutput(
        "connection from 127.0.0.2 closed before its login answer to make room for a new one\n", 1, kWait,
        true));
    EXPECT_EQ(Grv4dProcess::occurrences(server.errText(), "to make room"), 1) << server.errText();
}

// Closing a connection to make room is the server's doing: its address gets no refused login for it.
TEST(Grv4dClients, ConnectionClosedToMakeRoomIsNoRefusedLogin)
{
    constexpr int kRoom = 50;
    Grv4dProcess server(std::string(grv4dtest::kSettings)
        + "login_deadline_ms=60000\nlockout_failures=2\npending_logins=" + std::to_string(kRoom) + "\n");
    ASSERT_TRUE(server.start());
    // Three from 127.0.0.2 make 127.0/16 the network holding the most; one from each of other networks fills
    // the room.
    std::vector<std::unique_ptr<Client>> held;
    ASSERT_EQ(count(openSilent(server, "127.0.0.2", 3, held), Client::Greeting::Challenge), 3);
    for (int i = 0; i < kRoom - 3; ++i) {
        const std::string from = "127." + std::to_string(10 + i) + ".0.1";
        ASSERT_EQ(count(openSilent(server, from.c_str(), 1, held), Client::Greeting::Challenge), 1) << i;
    }
    // Two newcomers from further networks each close one of 127.0.0.2's.
    for (const char* from : {"127.100.0.1", "127.101.0.1"})
        ASSERT_EQ(count(openSilent(server, from, 1, held), Client::Greeting::Challenge), 1) << from;
    int closed = 0;
    for (size_t i = 0; i < 3; ++i) {
        pollfd p {held[i]->fd(), POLLIN, 0};
        closed += ::poll(&p, 1, 0) == 1;
    }
    EXPECT_EQ(closed, 2);
    EXPECT_TRUE(server.waitForOutput(
        "connection from 127.0.0.2 closed before its login answer to make room for a new one\n", 1, kWait,
        true));
    // Two refused logins would lock it out; it logs in.
    Client login;
    login.setLocalAddress("127.0.0.2");
    ASSERT_TRUE(server.connect(login));
    EXPECT_EQ(login.login(grv4dtest::testSecret()), Client::Login::LoggedIn) << server.errText();
}

// Hosts that keep the server's slots: `threads` connections at once, each opened again when it ends (a
// refused one 200 ms later). Holding ones come from 127.0.0.10 on, `perAddress` threads to an address, or
// each connection from the next address of `holdFrom` (the n-th connection's), and never answer: each
// closes `holdMs` after its challenge (the server closes it at the deadline when 0). Wrong ones answer
// every challenge wrongly and wait for the result, each connection from the next address of `wrongFrom`.
// Stops by itself after 60 s.
class Siege
{
public:
    using Address = std::string (*)(int connection);
    Siege(
        uint16_t port, int threads, int perAddress, int holdMs, Address wrongFrom, Address holdFrom = nullptr)
    {
        for (int t = 0; t < threads; ++t)
            _threads.emplace_back([this, port, holdMs, wrongFrom, holdFrom,
                                      from = "127.0.0." + std::to_string(10 + t / perAddress)] {
                if (wrongFrom)
                    answerWrongly(port, wrongFrom);
                else
                    hold(port, holdFrom, from, holdMs);
            });
    }
    ~Siege()
    {
        _stop = true;
        for (std::thread& t : _threads)
            t.join();
    }
    int challenges() const { return _challenges; }

private:
    // A connection from `from` that got its challenge, else -1 (every wait bounded).
    static int challenged(uint16_t port, const std::string& from, uint8_t* challenge)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {}, server {};
        local.sin_family = server.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(port);
        const timeval timeout {2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0
            || ::recv(fd, challenge, grv4d::kLoginRecordSize, MSG_WAITALL)
                != ssize_t(grv4d::kLoginRecordSize)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Waits until the server closes `fd` or `ms` have passed, then closes it.
    void closeAfter(int fd, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!_stop && std::chrono::steady_clock::now() < until) {
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, 20) != 0) {
                char byte;
                if (::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0)
                    break; // the server closed it
            }
        }
        ::close(fd);
    }

    bool going(std::chrono::steady_clock::time_point end) const
    {
        return !_stop && std::chrono::steady_clock::now() < end;
    }

    void hold(uint16_t port, Address holdFrom, const std::string& from, int holdMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (going(end)) {
            uint8_t challenge[grv4d::kLoginRecordSize];
            const int fd = challenged(port, holdFrom ? holdFrom(_connections++) : from, challenge);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                continue;
            }
            ++_challenges;
            closeAfter(fd, holdMs > 0 ? holdMs : 60000);
        }
    }

    void answerWrongly(uint16_t port, Address from)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (going(end)) {
            uint8_t challenge[grv4d::kLoginRecordSize];
            const int fd = challenged(port, from(_connections++), challenge);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                continue;
            }
            ++_challenges;
            LoginRecord wrong
                = grv4d::answerRecord(LoginRecord::decode(challenge), grv4dtest::testSecret(), 0);
            wrong.values[3] ^= 1;
            const auto bytes = wrong.encode();
            grv4d::sendAll(fd, bytes.data(), bytes.size());
            closeAfter(fd, 10000);
        }
    }

    std::atomic<bool> _stop {false};
    std::atomic<int> _challenges {0};
    std::atomic<int> _connections {0};
    std::vector<std::thread> _threads;
};

// A fresh address every 4 connections (127.1.0.1 on), so that none is locked out.
std::string changingAddress(int connection)
{
    const int n = connection / 4;
    return "127.1." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
}

// A fresh address for every connection, 127.10.0.1 on: a /16 of them after another.
std::string freshAddress(int connection)
{
    const int n = connection % (200 * 255 * 254);
    return "127." + std::to_string(10 + n / (255 * 254)) + "." + std::to_string(n / 254 % 255) + "."
        + std::to_string(1 + n % 254);
}

// The addresses of one /24 in turn.
std::string oneSlash24(int connection)
{
    return "127.0.3." + std::to_string(1 + connection % 254);
}

// A fresh address for every connection, each in the next of 200 /16s (127.10/16 to 127.209/16).
std::string spreadAddress(int connection)
{
    const int n = connection / 200 % (255 * 254);
    return "127." + std::to_string(10 + connection % 200) + "." + std::to_string(n / 254) + "."
        + std::to_string(1 + n % 254);
}

struct SiegeRow
{
    const char* name;
    int threads;
    int holdMs; // holding: 0 until the server closes at the deadline
    Siege::Address wrongFrom = nullptr; // answering wrongly, from these addresses
    Siege::Address holdFrom = nullptr; // holding from these addresses, else 4 threads to an address
    int answerAfterMs = 0; // the logins answer this long after their challenge (a network's round trip)
    bool mistypedFirst = false; // the logins' address answered wrongly once before the siege
    int mustServe = 10; // of the 10 logins
};

void PrintTo(const SiegeRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4dSiege : public testing::TestWithParam<SiegeRow>
{
};

// A 2 s login deadline stands for the 10 s one: the hosts close at 1.9 s, just before it. Wrong answers
// wait out a 2 s failure delay, and no address reaches the lock-out.
INSTANTIATE_TEST_SUITE_P(Rows, Grv4dSiege,
    testing::Values(SiegeRow {"ThirteenAddressesCloseJustBeforeTheDeadline", 13 * 4, 1900},
        SiegeRow {"SixtyAddressesCloseJustBeforeTheDeadline", 60 * 4, 1900},
        SiegeRow {"SixtyAddressesLetTheDeadlinePass", 60 * 4, 0},
        SiegeRow {"WrongAnswersFromChangingAddresses", 80, 0, changingAddress},
        SiegeRow {"WrongAnswersFromOneSlash24", 80, 0, oneSlash24},
        SiegeRow {"AThousandHostsAnswerWronglyFromAFreshAddressEachTime", 1000, 0, freshAddress},
        SiegeRow {"AThousandHostsNeverAnswerFromAFreshAddressOfOneSlash16AfterTheLoginsAddressMistypedOnce",
            1000, 0, nullptr, freshAddress, 0, true},
        SiegeRow {"LoginsAnswering100MsAfterTheirChallengeAgainstAThousandHostsOver200Slash16s", 1000, 0,
            nullptr, spreadAddress, 100, false, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// A legitimate login from `from` in one connection: its time in milliseconds, or -1 when it was not let in
// within `limitMs` (a connect waits at most that long, each receive too).
int64_t timedLogin(uint16_t port, const char* from, int limitMs, int answerAfterMs)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local {}, server {};
    local.sin_family = server.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(port);
    const timeval timeout {limitMs / 1000, limitMs % 1000 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    uint8_t bytes[grv4d::kLoginRecordSize];
    bool loggedIn = false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0
        && ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0
        && ::recv(fd, bytes, sizeof bytes, MSG_WAITALL) == ssize_t(sizeof bytes)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(answerAfterMs));
        const auto answer
            = grv4d::answerRecord(LoginRecord::decode(bytes), grv4dtest::testSecret(), 0).encode();
        if (grv4d::sendAll(fd, answer.data(), answer.size())
            && ::recv(fd, bytes, sizeof bytes, MSG_WAITALL) == ssize_t(sizeof bytes)) {
            const LoginRecord r = LoginRecord::decode(bytes);
            loggedIn = status(r) == grv4d::kLoginStatusSuccess && result(r) == grv4d::kLoginResultSuccess;
        }
    }
    ::close(fd);
    const auto ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
              .count();
    return loggedIn ? ms : -1;
}

TEST_P(Grv4dSiege, HostsHoldingConnectionsNotLoggedInDoNotKeepOthersOut)
{
    Grv4dProcess server(std::string(grv4dtest::kSettings)
        + "login_deadline_ms=2000\nfailure_delay_ms=2000\nlockout_failures=5\n");
    ASSERT_TRUE(server.start());
    const uint16_t port = server.tcpPort();
    ASSERT_NE(port, 0);
    // A socket for each host, beyond a soft limit of 1,024 descriptors.
    rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (GetParam().mistypedFirst) {
        Client mistyped;
        mistyped.setLocalAddress("127.0.0.2");
        ASSERT_TRUE(server.connect(mistyped));
        LoginRecord r;
        ASSERT_TRUE(
            answerChallenge(mistyped, r, [](LoginRecord& a, const LoginRecord&) { a.values[2] ^= 1; }));
        EXPECT_EQ(status(r), -1);
    }
    // A client logged in before the siege keeps its connection through it.
    Client earlier;
    earlier.setLocalAddress("127.0.0.3");
    ASSERT_TRUE(server.connect(earlier));
    ASSERT_EQ(earlier.login(grv4dtest::testSecret()), Client::Login::LoggedIn);
    Siege siege(port, GetParam().threads, 4, GetParam().holdMs, GetParam().wrongFrom, GetParam().holdFrom);
    // Every slot is taken before the first login.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ProcessSampler sampler(server.pid());
    // Each login in one connection, within 2 s: a dropped SYN alone would take 1 s of it.
    constexpr int kLogins = 10;
    constexpr int kLimitMs = 2000;
    int served = 0;
    int64_t slowest = 0;
    std::string missed;
    for (int i = 0; i < kLogins; ++i) {
        const int64_t ms = timedLogin(port, "127.0.0.2", kLimitMs, GetParam().answerAfterMs);
        if (ms >= 0 && ms < kLimitMs)
            ++served;
        else
            missed += " " + std::to_string(i);
        slowest = std::max(slowest, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("%s: %d of %d logins served at the first try, the slowest in %lld ms; %d challenges; at most "
                "%d threads and %d descriptors\n",
        GetParam().name, served, kLogins, static_cast<long long>(slowest), siege.challenges(),
        sampler.threads(), sampler.descriptors());
    EXPECT_GE(served, GetParam().mustServe) << "not served:" << missed;
    EXPECT_GT(siege.challenges(), grv4d::kMaxClients) << "the hosts did not hold the slots";
    grv4d::AccessResult access;
    EXPECT_TRUE(earlier.memoryAccess(0xD0000000, 4, false, 0, access)) << "the client logged in before";
    EXPECT_EQ(access.status, 0);
    // What the hosts hold stays bounded: the accepting thread and a thread for each logged-in client; their
    // sockets and those of the logins under way, one being refused, the listener, the standard streams and
    // the board's files.
    EXPECT_LE(sampler.threads(), 1 + grv4d::kMaxClients);
    EXPECT_LE(sampler.descriptors(), 4 + grv4d::kMaxClients + grv4d::LoginSettings().pendingLogins + 1 + 4);
}

// The TCP port from the server's start-up line, for a server whose responder has nothing to advertise.
uint16_t announcedPort(Grv4dProcess& server)
{
    const std::string out = server.outText();
    const size_t at = out.find("TCP port ");
    return at == std::string::npos ? 0 : uint16_t(std::atoi(out.c_str() + at + 9));
}

TEST(Grv4dClients, NoBoardGivesNoDevices)
{
    Grv4dProcess server(grv4dtest::kSettings, R"({"devices": 0})");
    ASSERT_TRUE(server.start());
    Client client;
    ASSERT_TRUE(client.connect("127.0.0.1", announcedPort(server)));
    LoginRecord challenge;
    EXPECT_EQ(client.receiveChallenge(challenge), Client::Greeting::NoDevices);
    EXPECT_TRUE(client.waitClosed());
}

struct BoardFailureRow
{
    const char* name;
    const char* scenario;
    uint32_t boardIndex;
    const char* message;
};

void PrintTo(const BoardFailureRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4dBoardFailure : public testing::TestWithParam<BoardFailureRow>
{
};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Grv4dBoardFailure, testing::Values(
    BoardFailureRow{"NoSuchBoard",          "",                                               4, "Unable to create device"},
    BoardFailureRow{"BoardDoesNotOpen",     R"({"failures": [{"call": "Open", "status": -2}]})", 0, "Unable to open device"},
    BoardFailureRow{"NoRegisterWidget",     R"({"removedWidgets": [[20, 0]]})",               0, "Create RegisterIO failed"},
    BoardFailureRow{"RegisterWidgetOfAnotherClass", R"({"otherClassWidgets": [[20, 0]]})",    0, "Create RegisterIO failed"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(Grv4dBoardFailure, GivesTheFailureResultAndTheClose)
{
    Grv4dProcess server(grv4dtest::kSettings, GetParam().scenario);
    ASSERT_TRUE(server.start());
    Client client;
    ASSERT_TRUE(server.connect(client));
    LoginRecord r;
    EXPECT_EQ(client.login(grv4dtest::testSecret(), GetParam().boardIndex, &r), Client::Login::Refused);
    EXPECT_EQ(status(r), -1);
    EXPECT_EQ(result(r), -2);
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(server.waitForOutput(
        std::string("Grv4dPerClient::Run: ") + GetParam().message + "\n", 1, kWait, true));
}

class Grv4dAccess : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_server.start());
        ASSERT_TRUE(_server.connect(_client));
        ASSERT_EQ(_client.login(grv4dtest::testSecret()), Client::Login::LoggedIn);
        setenv("ZEL_SYSROOT", _server.root().c_str(), 1);
    }
    void TearDown() override { unsetenv("ZEL_SYSROOT"); }

    Grv4dProcess _server;
    Client _client;
};

TEST_F(Grv4dAccess, RegistersAreReadAndWrittenThroughTheWindowFile)
{
    ASSERT_TRUE(grv4sim::Board::writeRegister(8, 0x4400));
    grv4d::AccessResult r;
    ASSERT_TRUE(_client.memoryAccess(0xD0000008, 4, false, 0, r));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.value, 0x4400u);

    ASSERT_TRUE(_client.memoryAccess(0xD0000010, 4, true, 0xCAFE, r));
    uint32_t word = 0;
    ASSERT_TRUE(grv4sim::Board::readRegister(0x10, word));
    EXPECT_EQ(word, 0xCAFEu);

    ASSERT_TRUE(_client.memoryAccess(0xC0000000, 4, false, 0, r));
    EXPECT_EQ(r.value, 0xDECAFC0Fu);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.result, -4);
}

TEST_F(Grv4dAccess, DmaDataReachBoardMemoryAndComeBack)
{
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    grv4d::AccessResult r;
    ASSERT_TRUE(_client.dmaTransfer(GRV4_DmaFlag_ToBoard, 0x100000, data, r));
    EXPECT_EQ(r.result, 2);
    // Another connection reads them back.
    Client reader;
    ASSERT_TRUE(_server.connect(reader));
    ASSERT_EQ(reader.login(grv4dtest::testSecret()), Client::Login::LoggedIn);
    ASSERT_TRUE(reader.dmaTransfer(GRV4_DmaFlag_FromBoard, 0x100000, std::vector<uint8_t>(data.size()), r));
    EXPECT_EQ(r.data, data);
    ASSERT_TRUE(reader.memoryAccess(0x100000 + 4, 4, false, 0, r));
    EXPECT_EQ(r.value, uint32_t(data[4]) << 24 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 8 | data[7]);
}

TEST_F(Grv4dAccess, ClientGoneDuringItsReplyEndsOnlyItsOwnExchange)
{
    // An 8 MiB reply the client never reads: the server is still sending when the connection is reset.
    const uint32_t count = Grv4dPerClient::kBufferSize - 200;
    {
        Client goner;
        ASSERT_TRUE(_server.connect(goner));
        ASSERT_EQ(goner.login(grv4dtest::testSecret()), Client::Login::LoggedIn);
        std::vector<uint8_t> record(136 + count, 0);
        grv4d::AccessMessage m = grv4d::recordMessage(record);
        const uint32_t kind = htobe32(GRV4_MessageKind_DmaTransfer), flags = htobe32(GRV4_DmaFlag_FromBoard),
                       bytes = htobe32(count);
        std::memcpy(m.segments[0].data.data() + 4, &kind, 4);
        std::memcpy(m.segments[0].data.data() + 60, &flags, 4);
        std::memcpy(m.segments[0].data.data() + 100, &bytes, 4);
        const auto wire = m.encode();
        ASSERT_TRUE(goner.sendBytes(wire.data(), wire.size()));
        linger reset {1, 0};
        ::setsockopt(goner.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    grv4d::AccessResult r;
    ASSERT_TRUE(_client.memoryAccess(0xD0000000, 4, false, 0, r));
    EXPECT_EQ(r.status, 0);
    int exitStatus = 0;
    EXPECT_EQ(::waitpid(_server.pid(), &exitStatus, WNOHANG), 0);
}

// ---- discovery

TEST(Grv4dDiscovery, AnswersEveryKindWithTheBoardHostAndPort)
{
    Grv4dProcess server;
    ASSERT_TRUE(server.start());
    const auto boards = grv4d::discover("127.0.0.1", server.discoveryPort(), 0xFFFFFFFF, kWait);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].index, 0u);
    EXPECT_EQ(boards[0].mask, 0x10u);
    EXPECT_EQ(boards[0].boardId, 1u);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(boards[0].hostName, std::string(host).substr(0, 31));
    const std::string out = server.outText();
    EXPECT_NE(out.find("TCP port " + std::to_string(boards[0].tcpPort) + ","), std::string::npos) << out;
}

TEST(Grv4dDiscovery, MaskWithoutTheBoardsBitGetsNoAnswer)
{
    Grv4dProcess server;
    ASSERT_TRUE(server.start());
    grv4d::Discovery discovery("127.0.0.1", server.discoveryPort());
    ASSERT_TRUE(discovery.query(0x02, 1));
    ASSERT_TRUE(discovery.query(0x10, 2));
    std::vector<grv4d::DiscoveredBoard> boards;
    ASSERT_TRUE(discovery.receive(boards, kWait));
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].tag, 2u);
    // Each answer waits at most 59 ms: an answer to the first would be here by now.
    EXPECT_FALSE(discovery.receive(boards, 300));
}

// A UDP socket on a loopback address of its own, sending to the responder.
class Flooder
{
public:
    Flooder(const char* from, uint16_t port)
    {
        _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &a.sin_addr);
        EXPECT_EQ(::bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        _to.sin_family = AF_INET;
        _to.sin_port = htons(port);
        _to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Flooder() { ::close(_fd); }
    void send(const std::string& bytes)
    {
        ::sendto(_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&_to), sizeof _to);
    }
    // Answers that arrive within `ms` (until `enough` came).
    int answers(int ms, int enough = 1 << 30)
    {
        int n = 0;
        char buffer[2048];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left
                = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p {_fd, POLLIN, 0};
            if (n >= enough || left.count() <= 0 || ::poll(&p, 1, int(left.count())) != 1)
                return n;
            if (::recv(_fd, buffer, sizeof buffer, 0) > 0)
                ++n;
        }
    }

private:
    int _fd = -1;
    sockaddr_in _to {};
};

std::string query(uint32_t mask, uint32_t tag)
{
    char* payload = nullptr;
    Grv4dPkt* packet = grv4_BuildNubBasePacket(tag, GRV4D_PktType_DiscoverQuery, 4, &payload);
    const uint32_t wire = htobe32(mask);
    std::memcpy(payload, &wire, 4);
    const size_t total = packet->payloadLength + GRV4D_PktHeaderSize;
    grv4_NBOifyGrv4dPkt(packet);
    std::string bytes(reinterpret_cast<char*>(packet), total);
    std::free(packet);
    return bytes;
}

TEST(Grv4dDiscovery, FloodFromOneHostLeavesOthersAnsweredAndGetsFewAnswers)
{
    Grv4dProcess server;
    ASSERT_TRUE(server.start());
    Flooder flooder("127.0.0.2", server.discoveryPort());
    for (uint32_t i = 0; i < 300; ++i)
        flooder.send(query(0xFFFFFFFF, i));
    // Queued behind 300 delays of 20-59 ms each this would wait seconds.
    const auto boards = grv4d::discover("127.0.0.1", server.discoveryPort(), 0xFFFFFFFF, 2000);
    ASSERT_EQ(boards.size(), 1u);
    const int answered = flooder.answers(1000);
    EXPECT_GE(answered, 1);
    EXPECT_LE(answered, 15) << "5 at once and 5 a second";
    EXPECT_TRUE(server.waitForOutput(
        "handleDiscoveryQueries: queries from 127.0.0.2 beyond its answer rate are not answered\n", 1, kWait,
        true));
}

TEST(Grv4dDiscovery, DatagramsThatAreNotQueriesAreSummarised)
{
    Grv4dProcess server;
    ASSERT_TRUE(server.start());
    Flooder junk("127.0.0.3", server.discoveryPort());
    for (int i = 0; i < 50; ++i)
        junk.send(std::string(1000, 'j'));
    // Once the query after them is answered, every one of them has been read.
    Flooder asker("127.0.0.3", server.discoveryPort());
    asker.send(query(0xFFFFFFFF, 1));
    EXPECT_EQ(asker.answers(kWait, 1), 1);
    EXPECT_EQ(Grv4dProcess::occurrences(server.outText(), "Received a datagram packet"), 1);
    EXPECT_LT(server.outText().size(), 2000u);
}

TEST(Grv4dDiscovery, UnmappedKindIsReportedAtEveryQueryAndNotAnswered)
{
    Grv4dProcess server(grv4dtest::kSettings, R"({"boards": [{"kind": 7, "id": 9}]})");
    ASSERT_TRUE(server.start());
    grv4d::Discovery discovery("127.0.0.1", server.discoveryPort());
    ASSERT_TRUE(discovery.query(0xFFFFFFFF, 1));
    ASSERT_TRUE(discovery.query(0xFFFFFFFF, 2));
    ASSERT_TRUE(discovery.sendRaw("done"));
    ASSERT_TRUE(server.waitForOutput("Received a datagram packet", 1, kWait));
    EXPECT_TRUE(server.waitForOutput(
        "InventoryBoards: Could not find an appropriate GRV4 board mask\n", 2, kWait, true));
    std::vector<grv4d::DiscoveredBoard> boards;
    EXPECT_FALSE(discovery.receive(boards, 0));
}

struct DatagramRow
{
    const char* name;
    std::string bytes;
    std::string printed; // the third line
};

void PrintTo(const DatagramRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4dDatagram : public testing::TestWithParam<DatagramRow>
{
};

std::string truncatedQuery()
{
    char* payload = nullptr;
    Grv4dPkt* packet = grv4_BuildNubBasePacket(7, GRV4D_PktType_DiscoverQuery, 4, &payload);
    grv4_NBOifyGrv4dPkt(packet);
    std::string bytes(reinterpret_cast<char*>(packet), 66);
    std::free(packet);
    return bytes;
}

std::string truncatedQueryPrinted()
{
    const std::string bytes = truncatedQuery();
    std::string text;
    for (unsigned char c : bytes) {
        char e[5];
        std::snprintf(e, sizeof e, "\\x%02X", c);
        text += c >= 0x20 && c <= 0x7E && c != '"' && c != '\\' ? std::string(1, char(c)) : std::string(e);
    }
    return "  Packet contains \"" + text + "\"\n";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Grv4dDatagram, testing::Values(
    DatagramRow{"ControlCharacters", std::string("ab\x01\x1b[2J\"\\\n", 10),
                "  Packet contains \"ab\\x01\\x1B[2J\\x22\\x5C\\x0A\"\n"},
    DatagramRow{"LongerThanPrinted", std::string(300, 'x'),
                "  Packet contains \"" + std::string(256, 'x') + "\" (first 256 bytes)\n"},
    DatagramRow{"TruncatedQuery",    truncatedQuery(), truncatedQueryPrinted()}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(Grv4dDatagram, IsPrintedBoundedAndEscapedAndNotAnswered)
{
    Grv4dProcess server;
    ASSERT_TRUE(server.start());
    grv4d::Discovery discovery("127.0.0.1", server.discoveryPort());
    ASSERT_TRUE(discovery.sendRaw(GetParam().bytes));
    const std::string expected
        = "handleDiscoveryQueries: Received a datagram packet from 127.0.0.1\n  Packet is "
        + std::to_string(GetParam().bytes.size()) + " bytes long\n" + GetParam().printed;
    ASSERT_TRUE(server.waitForOutput(expected, 1, kWait)) << server.outText();
    std::vector<grv4d::DiscoveredBoard> boards;
    EXPECT_FALSE(discovery.receive(boards, 0));
}

TEST(Grv4dDiscovery, ResponderEndsWithTheServer)
{
    Grv4dProcess server;
    ASSERT_TRUE(server.start());
    ::kill(server.pid(), SIGKILL);
    // The responder's port becomes free once the responder is gone.
    bool freed = false;
    for (int i = 0; i < 500 && !freed; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.discoveryPort());
        freed = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (!freed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(freed);
}

} // namespace
