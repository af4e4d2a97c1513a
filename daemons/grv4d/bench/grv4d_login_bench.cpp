// A legitimate login to grv4d (connect, challenge, answer, board opened, result) on an idle server, and the
// same login while another address holds as many connections not logged in as it may (it never answers
// their challenges).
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

void BM_LoginWhileAnAddressHoldsItsMaximumNotLoggedIn(benchmark::State& state)
{
    std::vector<std::unique_ptr<grv4d::Client>> held;
    for (int i = 0; i < kPendingPerAddress + 2; ++i) {
        auto client = std::make_unique<grv4d::Client>();
        client->setLocalAddress("127.0.0.2");
        grv4d::LoginRecord challenge;
        if (!server().connect(*client)) {
            state.SkipWithError("the hostile host could not connect");
            return;
        }
        const auto greeting = client->receiveChallenge(challenge);
        if (greeting
            != (i < kPendingPerAddress ? grv4d::Client::Greeting::Challenge
                                       : grv4d::Client::Greeting::Busy)) {
            state.SkipWithError("the hostile host was not held to its maximum");
            return;
        }
        held.push_back(std::move(client));
    }
    login(state);
}

} // namespace

BENCHMARK(BM_LoginOnAnIdleServer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoginWhileAnAddressHoldsItsMaximumNotLoggedIn)->Unit(benchmark::kMillisecond)->UseRealTime();
