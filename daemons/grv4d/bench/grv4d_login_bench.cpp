// A legitimate login to grv4d (connect, challenge, answer, board opened, result) on an idle server, and the
// same login while another address holds as many connections not logged in as it may (it never answers
// their challenges; the label says what its connections got: 4 challenges, then "busy").
#include "grv4dprocess.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPendingPerAddress = 4; // the server's default

grv4dtest::Grv4dProcess& server()
{
    // The hostile host's connections stay until the benchmark ends: a deadline longer than any run.
    static grv4dtest::Grv4dProcess process(std::string(grv4dtest::kSettings) + "login_deadline_ms=600000\n");
    static const bool started = process.start() && process.tcpPort() != 0;
    if (!started)
        std::abort();
    return process;
}

void login(benchmark::State& state)
{
    server(); // started before the timing: its start is no login's
    for (auto _ : state) {
        grv4d::Client client;
        if (!server().connect(client)
            || client.login(grv4dtest::testSecret()) != grv4d::Client::Login::LoggedIn) {
            state.SkipWithError("the legitimate login failed");
            return;
        }
    }
}

void BM_LoginOnAnIdleServer(benchmark::State& state)
{
    login(state);
}

const char* greetingName(grv4d::Client::Greeting greeting)
{
    switch (greeting) {
    case grv4d::Client::Greeting::Challenge:
        return "challenge";
    case grv4d::Client::Greeting::Busy:
        return "busy";
    case grv4d::Client::Greeting::NoDevices:
        return "no devices";
    case grv4d::Client::Greeting::Closed:
        return "closed";
    }
    return "?";
}

// The hostile host's connections, opened once and held for the whole run: the case is run more than once,
// and connections closed at the end of one run are let go by the server only when it has read their close,
// which under load can come after the next run's first connections (they were then turned away).
struct Hostile
{
    std::vector<std::unique_ptr<grv4d::Client>> held;
    std::string got; // what each connection got, in order
    bool heldToMaximum = true;
};

const Hostile& hostile()
{
    static const Hostile* opened = [] {
        auto* h = new Hostile;
        for (int i = 0; i < kPendingPerAddress + 2; ++i) {
            auto client = std::make_unique<grv4d::Client>();
            client->setLocalAddress("127.0.0.2");
            grv4d::LoginRecord challenge;
            const auto greeting = server().connect(*client) ? client->receiveChallenge(challenge)
                                                            : grv4d::Client::Greeting::Closed;
            h->got += std::string(i ? ", " : "") + greetingName(greeting);
            h->heldToMaximum = h->heldToMaximum
                && greeting
                    == (i < kPendingPerAddress ? grv4d::Client::Greeting::Challenge
                                               : grv4d::Client::Greeting::Busy);
            h->held.push_back(std::move(client));
        }
        return h;
    }();
    return *opened;
}

void BM_LoginWhileAnAddressHoldsItsMaximumNotLoggedIn(benchmark::State& state)
{
    const Hostile& h = hostile();
    if (!h.heldToMaximum) {
        const std::string error = "the hostile host was not held to its maximum: " + h.got;
        state.SkipWithError(error.c_str());
        return;
    }
    state.SetLabel(h.got);
    login(state);
}

} // namespace

BENCHMARK(BM_LoginOnAnIdleServer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoginWhileAnAddressHoldsItsMaximumNotLoggedIn)->Unit(benchmark::kMillisecond)->UseRealTime();
