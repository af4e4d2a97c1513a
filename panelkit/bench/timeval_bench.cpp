// save_timeval against a bare gettimeofday: a stamp should cost little more than the clock read.
// Each iteration fills the whole table (the stamps after the last one would only test the count), and
// only the filling is timed; items per second count single calls.
#include "ctimeval.h"

#include <benchmark/benchmark.h>

#include <sys/time.h>

#include <chrono>

namespace {

constexpr int kTable = 102400;

template <typename Call> void timeCalls(benchmark::State& state, Call call)
{
    for (auto _ : state) {
        clear_timevals();
        save_timeval("warm"); // the first stamp of an empty table also clears it
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 1; i < kTable; ++i)
            call();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.SetItemsProcessed(state.iterations() * (kTable - 1));
}

void BM_gettimeofday(benchmark::State& state)
{
    timeval now {};
    timeCalls(state, [&now] {
        ::gettimeofday(&now, nullptr);
        benchmark::DoNotOptimize(now);
    });
}
BENCHMARK(BM_gettimeofday)->UseManualTime();

void BM_save_timeval(benchmark::State& state)
{
    timeCalls(state, [] { save_timeval("stamp"); });
}
BENCHMARK(BM_save_timeval)->UseManualTime();

} // namespace
