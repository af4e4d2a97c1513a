// Frame-sized buffers (a 1 MB picture and a 1602 x 64-byte audio block) taken and returned, from the
// pool against malloc/free and posix_memalign, on one and four threads.
#include "daxmemorypool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Times taking and returning buffers under two patterns: a picture and an audio block returned at
// once, and a window of eight pictures held in flight. frameLoop() holds the first pattern and
// receives the allocator as two callables, so its variants differ in nothing else. The pool is one
// object shared by the threads, while each thread has its own window.
constexpr size_t pictureBytes = 1 << 20;
constexpr size_t audioBytes = 1602 * 64;

DaxMemoryPool& pool()
{
    // Built on first use, which the language makes thread-safe even when four threads arrive
    // together.
    static DaxMemoryPool p(512, 0);
    return p;
}

template <typename Alloc, typename Free> void frameLoop(benchmark::State& state, Alloc alloc, Free release)
{
    for (auto _ : state) {
        auto* picture = static_cast<char*>(alloc(pictureBytes));
        auto* audio = static_cast<char*>(alloc(audioBytes));
        // Writing one byte touches the first page of each buffer, so memory that is mapped lazily
        // is really used.
        picture[0] = 1;
        audio[0] = 1;
        benchmark::DoNotOptimize(picture);
        benchmark::DoNotOptimize(audio);
        release(audio);
        release(picture);
    }
    // Two buffers are taken per iteration, so the rate counts buffers and not frames.
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_Pool(benchmark::State& state)
{
    frameLoop(
        state, [](size_t n) { return pool().allocate(n); }, [](void* p) { pool().free(p); });
}

void BM_Malloc(benchmark::State& state)
{
    frameLoop(
        state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void BM_PosixMemalign(benchmark::State& state)
{
    frameLoop(
        state,
        [](size_t n) {
            void* p = nullptr;
            return posix_memalign(&p, 4096, n) == 0 ? p : nullptr;
        },
        [](void* p) { std::free(p); });
}

// A window of 8 frames in flight per thread, each freed eight frames after it was taken.
void BM_PoolWindow(benchmark::State& state)
{
    void* window[8] = {};
    int at = 0;
    for (auto _ : state) {
        pool().free(window[at]);
        window[at] = pool().allocate(pictureBytes);
        at = (at + 1) % 8;
    }
    for (void* p : window)
        pool().free(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_MallocWindow(benchmark::State& state)
{
    void* window[8] = {};
    int at = 0;
    for (auto _ : state) {
        // The slot is null during the first eight rounds, and std::free ignores null. Round 8
        // comes back to slot 0 and frees the buffer of round 0.
        std::free(window[at]);
        window[at] = std::malloc(pictureBytes);
        static_cast<char*>(window[at])[0] = 1;
        at = (at + 1) % 8;
    }
    for (void* p : window)
        std::free(p);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Pool)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_PosixMemalign)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_PoolWindow)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MallocWindow)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
