// Event latency of the front panel's configuration link: a parameter set by another client until the
// capsule's message arrives, through the asynchronous handler and the configuration proxy to the transport
// control (eParamID_TransportState to sigTransportModeChange), against a paramstored of the benchmark's
// own over loopback. Anchor in the same run: the configuration client's own set-to-listener latency (the
// same set, until a listener of another client has the event). Both include the set's own round trip.
// Counters: median and p99 in microseconds.
#include <benchmark/benchmark.h>

#include "cappushbuttonchangeinterrupthandlergrv4.h"
#include "captavinuicontainer.h"
#include "liveservice.h"
#include "logicalthreads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using zel::trellis::config::access::NetworkEventListener;

// ZEL_BENCH_SMOKE set (CI's one short run of every benchmark): 50 sets instead of 2000.
const int kSamples = std::getenv("ZEL_BENCH_SMOKE") ? 50 : 2000;

void report(benchmark::State& state, std::vector<double>& us)
{
    std::sort(us.begin(), us.end());
    if (us.empty())
        return;
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
}

// The values set: alternate, so that each set is a change.
uint32_t valueOf(int n)
{
    return n % 2 ? eTransportState_Record : eTransportState_Play;
}

void BM_SetToListener(benchmark::State& state)
{
    panelharness::LiveService service;
    if (!service.ok()) {
        state.SkipWithError("no configuration service");
        return;
    }
    std::unique_ptr<Config> other(GetMappingConfig("udp", true, true));
    NetworkEventListener events;
    events.Open(other.get());
    std::vector<double> us;
    int n = 0;
    for (auto _ : state) {
        const uint32_t value = valueOf(++n);
        const Clock::time_point start = Clock::now();
        service.client().SetUInt32(eParamID_TransportState, value);
        ConfigEvent e;
        while (events.WaitForConfigEvent(e, 5000)
            && !(e.GetParamID() == eParamID_TransportState && e.GetValue() == value)) { }
        const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        us.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e6);
    }
    report(state, us);
}

void BM_SetToTransportControl(benchmark::State& state)
{
    panelharness::LiveService service;
    if (!service.ok()) {
        state.SkipWithError("no configuration service");
        return;
    }
    RTRuntimeOptions options;
    options.threads.assign(kPanelLogicalThreads.begin(), kPanelLogicalThreads.end());
    RTRuntime rt(std::move(options));
    // The time the transport control received each state, taken on the main controller as it arrives.
    std::atomic<int64_t> arrived {0};
    std::atomic<int32_t> arrivedValue {-1};
    std::atomic<bool> looping {false};
    rt.setTraceHook([&](const RTTraceEvent& e) {
        const std::string_view signal = e.signal;
        if (signal == "sigConfigPointer"
            && std::string_view(e.actor.getClassName()) == "CapAsyncMessageHandler")
            looping = true;
        if (signal == "sigTransportModeChange"
            && std::string_view(e.actor.getClassName()) == "CapTransportControl") {
            arrived = Clock::now().time_since_epoch().count();
            arrivedValue = std::stoi(e.data);
        }
    });
    rt.start(CapTavinUIContainer::rtClass());
    rt.runMainUntil([&] { return arrivedValue >= 0; });
    // The event loop runs once the handler took the proxy's handle; a set before that would be missed.
    while (!looping)
        rt.runUntilIdle();

    std::vector<double> us;
    int n = 0;
    for (auto _ : state) {
        const int32_t value = int32_t(valueOf(++n));
        const Clock::time_point start = Clock::now();
        service.client().SetUInt32(eParamID_TransportState, uint32_t(value));
        rt.runMainUntil([&] { return arrivedValue == value; });
        const double elapsed = std::chrono::duration<double, std::micro>(
            Clock::duration(arrived.load()) - start.time_since_epoch())
                                   .count();
        us.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e6);
    }
    report(state, us);
    // The key path's interrupt loop and the event loop run until told; then the runtime can join them.
    CapPushButtonChangeInterruptHandlerGRV4::stopLoops();
    CapAsyncMessageHandler::stopEventLoops();
    rt.shutdown();
}

BENCHMARK(BM_SetToListener)->Iterations(kSamples)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetToTransportControl)->Iterations(kSamples)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
