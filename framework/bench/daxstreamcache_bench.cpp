// Frames per second through the stream cache and the stream worker with an engine that costs
// nothing: the framework's own per-frame overhead in write-behind (recording) and read-ahead
// (playback), with the recorder's settings (25 frames queued, 16 requests outstanding).
#include "dax.h"
#include "daxstream.h"
#include "daxstreamcache.h"
#include "daxstreamengine.h"
#include "daxstreamfactory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <climits>

namespace {

// Moves frames between a cache and a stream whose engine succeeds at once without doing anything,
// which leaves the framework's own queueing to be timed. setUp() must come first, because it
// creates the application object and registers the factory that openStream() depends on through
// zeroType. Completions arrive through Qt's event loop, so each wait has to run that loop.
constexpr int zeroType = DaxIdUserId + 60;

class ZeroEngine : public DaxStreamEngine
{
public:
    using DaxStreamEngine::DaxStreamEngine;
    DaxError open(const QVariant&, int, DaxStreamInfo& info) override
    {
        // About a thousand million frames, so playback does not run out, with room left to add to
        // a position without overflowing an int.
        info.setLength(INT_MAX / 2);
        return DaxError();
    }
    DaxError read(int, DaxFrame&) override { return DaxError(); }
    DaxError write(int, const DaxFrame&) override { return DaxError(); }
};

class ZeroFactory : public DaxStreamFactory
{
public:
    DaxStreamEngine* create(const DaxId&, QObject* parent) override { return new ZeroEngine(parent); }
    bool canProvide(const DaxId& type) const override { return type.value() == zeroType; }
};

void setUp()
{
    // QCoreApplication keeps referring to argc and argv, so they are static like the application
    // itself.
    static int argc = 1;
    static char name[] = "dax_streamcache_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static ZeroFactory factory;
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count, so installation is guarded.
    static bool installed = false;
    if (!installed) {
        Dax::installStreamFactory(&factory);
        installed = true;
    }
}

// Waits for the completions that move the cache on; blocks rather than spins.
template <typename Busy> void waitWhile(Busy busy)
{
    while (busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void openStream(DaxStream& stream, DaxStreamCache& cache, int mode)
{
    stream.setType(DaxId(zeroType));
    cache.setCacheSize(25);
    cache.setStream(&stream);
    stream.open(mode);
    // Opening completes later, through an event, so the stream is not usable straight after
    // open().
    waitWhile([&] { return !stream.isOpen(); });
}

void BM_WriteBehind(benchmark::State& state)
{
    setUp();
    DaxStream stream;
    DaxStreamCache cache;
    openStream(stream, cache, DaxStream::Write);
    DaxFrame frame;
    frame.vids().append(DaxImage());
    frame.vids()[0].planes().append(DaxBuffer(4096));
    for (auto _ : state) {
        waitWhile([&] { return cache.cacheIsFull(); });
        cache.write(frame);
    }
    // Runs after the timed loop: stream and cache are locals, so queued and outstanding frames are
    // finished before both are destroyed.
    waitWhile([&] { return cache.pendingRequests() > 0 || !cache.cacheIsEmpty(); });
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadAhead(benchmark::State& state)
{
    setUp();
    DaxStream stream;
    DaxStreamCache cache;
    openStream(stream, cache, DaxStream::Read);
    for (auto _ : state) {
        waitWhile([&] { return cache.cacheIsEmpty(); });
        benchmark::DoNotOptimize(cache.read());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_WriteBehind)->UseRealTime();
BENCHMARK(BM_ReadAhead)->UseRealTime();

} // namespace
