// The transport's per-interrupt pass: what one vertical interrupt costs the main thread in Record
// and in Play, with the scripted board and an in-memory stream (their own costs are small and
// included; the stream's completions are delivered outside the measured time).
#include "vtrobject.h"

#include "vtrtestengines.h"

#include "daxaudio.h"
#include "daximage.h"
#include "daxlog.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

using namespace recordertest;

namespace {

DaxImageDesc hdDesc()
{
    DaxImageDesc desc;
    desc.setSize(1920, 1080);
    desc.setAspectRatio(16, 9);
    // The rate is a fraction: 25000 / 1000 gives 25 frames per second, or 40 ms per frame.
    desc.setFrameRate(25000, 1000);
    desc.setScanMode(DaxImageDesc::Progressive);
    desc.setDataType(DaxIdProRes422);
    return desc;
}

// Drives the board and the event loop by hand until the predicate holds, giving up with false
// after 10 seconds. The predicate is checked first, so a condition that already holds costs no
// tick.
bool pump(const std::function<bool()>& predicate)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > 10000)
            return false;
        if (TestDevice* d = TestDevice::current())
            d->tick();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The mode alone is not enough: a change may still be pending, or the transport not yet able to
// process, so all three must hold at once.
bool settledIn(VtrObject& vtr, VtrMode::Value mode)
{
    return pump(
        [&] { return vtr.state().mode() == mode && !vtr.hasPendingModeChange() && vtr.canProcess(); });
}

struct Transport
{
    Transport()
    {
        // Both requests are answered through the reference argument, so the handlers must run
        // inside the emit and be connected before a mode change can ask for a stream.
        QObject::connect(&vtr, &VtrObject::requestRecordStreamDesc,
            [](QVariant& desc) { desc = QStringLiteral("bench-discard.mov"); });
        QObject::connect(&vtr, &VtrObject::requestPlaybackStreamDesc,
            [](QVariant& desc, int&) { desc = QStringLiteral("bench-play.mov"); });
        dev = TestDevice::current();
        emit dev->inputChanged(0, TestDevice::inputState(hdDesc()));
        vtr.start();
        settledIn(vtr, VtrMode::StandbyOff);
    }
    // Shutdown finishes over later ticks and events, so they are pumped here, while the vtr member
    // still exists.
    ~Transport()
    {
        vtr.shutdown();
        pump([&] { return vtr.isShutdownComplete(); });
    }
    VtrObject vtr;
    TestDevice* dev = nullptr;
};

void BM_RecordPass(benchmark::State& state)
{
    Transport t;
    t.vtr.record();
    settledIn(t.vtr, VtrMode::Record);
    // One frame goes through untimed, so the first measured pass does not carry start-up work.
    t.dev->capture(1);
    pump([&] { return t.dev->framesReadable() == 0; });
    for (auto _ : state) {
        state.PauseTiming();
        t.dev->capture(1);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        t.dev->tick(); // the interrupt: one pass reads the frame into the cache and on to the stream
    }
    state.SetItemsProcessed(state.iterations());
    // kIsRate divides by the measured time and kInvert flips the result: 20000 iterations in 0.4 s
    // give 0.02 / 0.4 = 0.05, inverted to 20 us per frame.
    state.counters["us_per_frame"] = benchmark::Counter(
        double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlayPass(benchmark::State& state)
{
    Transport t;
    DaxStreamInfo info;
    info.vids().append(hdDesc());
    for (int i = 0; i < 250; ++i) {
        DaxFrame frame;
        DaxImage image;
        image.setDesc(hdDesc());
        image.planes().append(DaxBuffer(4096));
        frame.vids().append(image);
        MemoryStore::instance().put(QStringLiteral("bench-play.mov"), i, frame, info);
    }
    // The clip has only 250 frames, so without looping it would end long before 20000 passes.
    t.vtr.setLooping(true);
    t.vtr.play();
    pump([&] { return t.dev->played.size() > 10; });
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        // The board's records are trimmed while the clock is paused, so they neither grow through
        // the run nor add their clearing cost to it.
        if (t.dev->played.size() > 1000)
            t.dev->played.clear();
        t.dev->written.clear();
        state.ResumeTiming();
        t.dev->tick(); // the interrupt: the board shows a frame, one pass refills its queue
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["us_per_frame"] = benchmark::Counter(
        double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A fixed count spares the library's search for one, which would rerun the function and its
// transport setup.
BENCHMARK(BM_RecordPass)->Iterations(20000);
BENCHMARK(BM_PlayPass)->Iterations(20000);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DaxId::registerBuiltins();
    // Must come before the benchmarks run, since each Transport takes the current TestDevice as it
    // is built.
    installTestEngines();
    daxLogSetLevel(DaxLogWarning);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
