// Capture rate of the device main thread on the simulated board in manual-tick mode: each iteration
// ticks the board and waits until the thread has queued the frames (picture by DMA into a pool buffer,
// timecode, per-frame board state), then reads them. Recording, past the encoder's warm-up.
//
// The pictures go into the framework's pool as in the daemon, and the pool's memory is written once
// before the measurement: on a virtual machine the first write of a page the guest has not used before is
// slow (the host backs it then), and with fresh memory for every picture that first touch, not the
// thread, set the pace (tens of milliseconds per batch in some runs, well under one in others).
// cpu_us_per_frame is the whole process's CPU time; the "CPU" column is the bench's thread only.
#include "mainthread.h"
#include "tavindevice.h"

#include "grv4sim.h"

#include "dax.h"
#include "daxaudiodesc.h"
#include "daxbuffer.h"
#include "daxlog.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QTemporaryDir>

#include <cstring>
#include <ctime>

namespace {

struct Format
{
    int width;
    int height;
    int rate;
    int input;
    GRV4VideoFormat signal;
    int inputs;
};

const Format k1080p {1920, 1080, 25, DaxIdSDI1, GRV4VideoFormat(28), 1};
// Four 1080p quadrants make the 2160p picture.
const Format k2160p {3840, 2160, 25, DaxIdQuadLink1_YCbCr, GRV4VideoFormat(28), 4};

class Bench : public MainThread
{
public:
    using MainThread::device;
};

void ensureApp()
{
    static int argc = 1;
    static char name[] = "mainthread_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

DaxVideoDeviceSetup captureSetup(const Format& f)
{
    DaxImageDesc desc;
    desc.setDataType(DaxId(DaxIdProRes422HQ));
    desc.setSize(f.width, f.height);
    desc.setAspectRatio(16, 9);
    desc.setFrameRate(f.rate, 1);
    desc.setScanMode(DaxImageDesc::Progressive);
    DaxVideoDeviceSetup setup;
    setup.setMode(DaxVideoDeviceSetup::Capture);
    setup.setImageDesc(desc);
    setup.setMaxBuffers(40);
    setup.setVideoInputSource(DaxId(f.input));
    setup.setVideoOutputType(DaxId(f.input));
    setup.setInputRefSource(DaxId(DaxIdAuto));
    setup.setTimecodeInputSource(DaxId(DaxIdRP188));
    return setup;
}

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The framework's pool, its first 512 MiB written once (more than the 40 largest pictures in flight).
void preparePool()
{
    static const bool prepared = [] {
        Dax::init(Dax::CreatePool);
        DaxBuffer warm(quint64(512) << 20);
        std::memset(warm.buffer(), 0, std::size_t(warm.capacity()));
        return true;
    }();
    (void)prepared;
}

void BM_Capture(benchmark::State& state, const Format& format)
{
    ensureApp();
    QTemporaryDir dir;
    qputenv("ZEL_SYSROOT", dir.path().toUtf8());
    qputenv("TAVIN_LOAD_FIRMWARE", "0");
    preparePool();
    daxLogOpenFile(dir.filePath("bench.log"));
    daxLogSetLevel(DaxLogError);

    grv4sim::Board& board = grv4sim::board();
    board.reset();
    board.setProResRingSize(4);
    grv4sim::SdiInputSignal signal;
    signal.present = signal.valid = true;
    signal.format = format.signal;
    for (int i = 0; i < format.inputs; ++i)
        board.setSdiInput(i, signal);
    grv4sim::TimecodeSignal rp188;
    rp188.present = true;
    board.setRp188(rp188);

    DaxVideoState input;
    input.setValid(true);
    input.setPresent(true);
    Bench thread;
    QSemaphore answered;
    QSemaphore queued;
    QObject::connect(&thread, &MainThread::setupIsDone, [&](const DaxError&) { answered.release(); });
    QObject::connect(&thread, &FrameThread::ready, [&] { queued.release(); });
    thread.setInitialInputState(input);
    thread.setTransportState(DaxId(DaxIdRecord));
    thread.start(captureSetup(format));
    // Every way out stops the thread before it is destroyed.
    struct Stop {
        Bench& thread;
        ~Stop()
        {
            thread.quit();
            thread.wait(10000);
        }
    } stop{thread};
    if (!answered.tryAcquire(1, 60000) || !thread.device() || !thread.device()->isOpen()) {
        state.SkipWithError("set-up failed");
        return;
    }

    const int batch = int(state.range(0));
    DaxFrame frame;
    int64_t bytes = 0;
    auto take = [&](int count, int waitMs) {
        int got = 0;
        while (got < count) {
            if (thread.readFrame(frame) == DaxError(0)) {
                ++got;
                if (!frame.vids().isEmpty())
                    bytes += int64_t(frame.vids().first().planes().value(0).size());
            } else if (!queued.tryAcquire(1, waitMs)) {
                return false;
            }
        }
        return true;
    };
    // The first frame switches the encoder on; 8 more are its warm-up and are discarded. On the manual
    // clock the board codes its picture ring when first read, so the first batch may take seconds.
    board.tick(9);
    board.tick(batch);
    if (!take(batch, 60000)) {
        state.SkipWithError("no frame");
        return;
    }
    bytes = 0;
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        board.tick(batch);
        if (!take(batch, 1000)) {
            state.SkipWithError("no frame");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(bytes);
    state.counters["fps"]
        = benchmark::Counter(double(state.iterations() * batch), benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_frame"] = (processCpuSeconds() - cpu0) * 1e6 / double(state.iterations() * batch);
}

BENCHMARK_CAPTURE(BM_Capture, ProRes422HQ_1080p25, k1080p)
    ->ArgName("framesPerTick")
    ->Arg(1)
    ->Arg(10)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Capture, ProRes422HQ_2160p25, k2160p)
    ->ArgName("framesPerTick")
    ->Arg(1)
    ->Arg(10)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
