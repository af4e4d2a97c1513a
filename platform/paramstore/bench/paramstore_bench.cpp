// Round trips per second over loopback and the time from a set to the listener's call, against a
// paramstored of the benchmark's own. ZEL_BENCH_SMOKE set (CI's one short run of every benchmark): 200
// sets timed to the listener instead of 20,000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

namespace {

// The service is declared before the client, so the client is destroyed first, while the process
// it talks to still exists. A null config means that the service did not start or could not be
// reached, and each benchmark checks for that.
struct Fixture
{
    paramstore::testing::ParamStoreProcess service{std::string(), true};
    std::unique_ptr<Config> config;

    Fixture()
    {
        if (service.start())
            config.reset(GetMappingConfig("udp", true, false));
    }
};

Fixture& fixture()
{
    // Built on the first call, so the benchmarks share one service process and one client.
    static Fixture f;
    return f;
}

void BM_GetRoundTrip(benchmark::State& state)
{
    Config* c = fixture().config.get();
    if (!c) {
        state.SkipWithError("no paramstored");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(c->GetUInt32(eParamID_TakeNumber));
    state.SetItemsProcessed(state.iterations());
}
// Rates use wall-clock time because the thread spends much of a round trip waiting for the reply,
// which CPU time would leave out.
BENCHMARK(BM_GetRoundTrip)->UseRealTime();

void BM_SetRoundTrip(benchmark::State& state)
{
    Config* c = fixture().config.get();
    if (!c) {
        state.SkipWithError("no paramstored");
        return;
    }
    unsigned v = 0;
    for (auto _ : state)
        c->SetUInt32(eParamID_MediaUpdated, ++v);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetRoundTrip)->UseRealTime();

class Waiter : public ConfigEventListener
{
public:
    void ParamChanged(eParam_t id, unsigned int value, timeval) override
    {
        // A listener hears changes of every parameter, so others must not wake the benchmark.
        if (id != eParamID_MediaUpdated)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        last = value;
        at = std::chrono::steady_clock::now();
        wake.notify_all();
    }
    void ParamChanged(eParam_t, std::string, timeval) override {}

    std::mutex mutex;
    std::condition_variable wake;
    unsigned last = 0;
    std::chrono::steady_clock::time_point at;
};

// Each iteration: a set, then the wait until the set's own listener (another client) is called.
void BM_SetToListenerLatency(benchmark::State& state)
{
    Config* c = fixture().config.get();
    std::unique_ptr<Config> events(c ? GetMappingConfig("udp", true, true) : nullptr);
    Waiter waiter;
    if (!events || !events->AddListener(&waiter)) {
        state.SkipWithError("no paramstored");
        return;
    }
    std::vector<double> micros;
    unsigned v = 1000000;
    for (auto _ : state) {
        ++v;
        // Taken before the set, so the figure includes the request's way to the service.
        auto start = std::chrono::steady_clock::now();
        c->SetUInt32(eParamID_MediaUpdated, v);
        std::unique_lock<std::mutex> lock(waiter.mutex);
        // The event may arrive before SetUInt32 returns; the predicate then already holds and the
        // wait ends at once. A new value per iteration keeps an earlier event from matching.
        waiter.wake.wait(lock, [&] { return waiter.last == v; });
        micros.push_back(std::chrono::duration<double, std::micro>(waiter.at - start).count());
    }
    // The waiter is destroyed before events, so it must be unregistered here.
    events->RemoveListener(&waiter);
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        // With 200 sorted samples the median is element 100 and this is element 198.
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
// Read during static initialisation; only the variable's presence counts, not its value.
BENCHMARK(BM_SetToListenerLatency)->UseRealTime()->Iterations(std::getenv("ZEL_BENCH_SMOKE") ? 200 : 20000);

} // namespace
