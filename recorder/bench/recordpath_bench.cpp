// The whole record path: the simulated board in manual-tick mode, vdev.tavin (device main thread, audio
// and VBI threads) loaded as the daemon loads it, and stm.movie writing a .mov (in $RECORD_BENCH_DIR, else
// the system's temporary directory). Two drivers between them: the transport (VtrObject) in Record with
// 8 channels, its most, and the framework's device front end, stream cache and stream as the transport
// uses them, with 16 channels. The board ticks whenever its capture queue has room and the movie is at
// most kAhead frames behind, so the slowest stage sets the pace. Reported: frames per second written to
// the movie, process CPU per frame, the ratio to the case's own frame rate (what a real-time input needs),
// dropped frames, and the movie's rate against dd's in the same directory, measured right before the case
// for as many bytes as the case writes (the drive's rate moves by tens of percent within minutes).
// A drop, or a movie whose pictures or sound are not every frame in order, ends the run with an error.
// ZEL_BENCH_SMOKE set (CI's one short run of every benchmark): a few frames per case and a small dd.
#include "vtrobject.h"
#include "vtrstate.h"

#include "grv4sim.h"

#include "dax.h"
#include "daxaudiodesc.h"
#include "daximage.h"
#include "daxlog.h"
#include "daxstream.h"
#include "daxstreamcache.h"
#include "daxvideodevice.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

const bool kSmoke = std::getenv("ZEL_BENCH_SMOKE") != nullptr;

// Frames the board may run ahead of the movie: enough to keep every stage busy, far below the
// device's six-second queue.
constexpr int kAhead = 64;
// The simulated board cycles this many pre-encoded pictures.
constexpr int kRing = 4;

struct Format
{
    int width;
    int height;
    int inputs;                 // SDI links
    GRV4VideoFormat linkFormat; // each link's format
    double rate;                // frames per second
    int input;                  // the transport's video input source (and output type)
    int codec;                  // the transport's encode format
    int frames;                 // frames measured
    double codecMbps;           // the codec's target data rate here, Mbit/s
};

// 1080p59.94 ProRes 422 HQ from one link. 2160p ProRes 4444 from four 1080p quadrants at 29.97: the board's
// encoder takes 4K up to 30p only (the device refuses the set-up above).
const Format k1080 {1920, 1080, 1, GRV4_VideoFormat_1920x1080p_5994, 60000.0 / 1001.0, DaxIdSDI1,
    DaxIdProRes422HQ, 1200, 440.0};
const Format k2160 {3840, 2160, 4, GRV4_VideoFormat_1920x1080p_2997, 30000.0 / 1001.0, DaxIdQuadLink1_YCbCr,
    DaxIdProRes4444, 600, 1326.0};

int measuredFrames(const Format& f)
{
    return kSmoke ? 16 : f.frames;
}

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs the event loop until `done`, waking at least every few milliseconds; false after timeoutMs.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QTimer wake;
    wake.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool settledIn(VtrObject& vtr, VtrMode::Value mode, int timeoutMs)
{
    return pumpUntil(
        [&] { return vtr.state().mode() == mode && !vtr.hasPendingModeChange() && vtr.canProcess(); },
        timeoutMs);
}

QJsonObject ffprobe(const QStringList& args)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), QStringList {QStringLiteral("-v"), QStringLiteral("error")} + args);
    if (!probe.waitForFinished(120000) || probe.exitCode() != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
}

// What the movie holds, and whether it is every frame in order: the pictures follow the board's ring of
// pre-encoded frames (so their sizes repeat with its period), and the first sound track's samples carry
// the board's running sample counter in their upper 24 bits.
struct MovieCheck
{
    int videoFrames = -1;
    qint64 audioSamples = -1;
    qint64 lastCounter = -1; // the board's sample counter of the movie's last sample
    QString fault;
};

MovieCheck checkMovie(const QString& file, double samplesPerFrame)
{
    MovieCheck check;
    const QJsonObject packets = ffprobe({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
        QStringLiteral("-show_entries"), QStringLiteral("packet=size"), QStringLiteral("-of"),
        QStringLiteral("json"), file});
    std::vector<qint64> sizes;
    for (const QJsonValue& p : packets.value(QStringLiteral("packets")).toArray())
        sizes.push_back(p.toObject().value(QStringLiteral("size")).toString().toLongLong());
    check.videoFrames = int(sizes.size());
    if (sizes.empty()) {
        check.fault = QStringLiteral("no picture in the movie");
        return check;
    }
    for (size_t i = kRing; i < sizes.size(); ++i) {
        if (sizes[i] != sizes[i - kRing]) {
            check.fault = QStringLiteral("picture %1 is not the board's next frame").arg(i);
            return check;
        }
    }

    const QJsonObject streams = ffprobe({QStringLiteral("-select_streams"), QStringLiteral("a:0"),
        QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), file});
    const QJsonArray audio = streams.value(QStringLiteral("streams")).toArray();
    if (audio.isEmpty()) {
        check.fault = QStringLiteral("no sound in the movie");
        return check;
    }
    const int channels = qMax(1, audio.first().toObject().value(QStringLiteral("channels")).toInt());
    const std::string command = "ffmpeg -v error -i '" + file.toStdString()
        + "' -map 0:a:0 -c:a pcm_s32le -f s32le -";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        check.fault = QStringLiteral("ffmpeg is needed");
        return check;
    }
    std::vector<qint32> block(size_t(4096) * size_t(channels));
    qint64 samples = 0;
    quint32 expected = 0;
    size_t got = 0;
    while ((got = std::fread(block.data(), sizeof(qint32), block.size(), pipe)) > 0) {
        for (size_t i = 0; i + size_t(channels) <= got; i += size_t(channels)) {
            const quint32 counter = (quint32(block[i]) >> 8) & 0xFFFFFFu;
            if (samples > 0 && counter != expected && check.fault.isEmpty())
                check.fault = QStringLiteral("sound sample %1 is %2, not %3").arg(samples).arg(counter).arg(expected);
            expected = (counter + 1) & 0xFFFFFFu;
            ++samples;
        }
    }
    if (::pclose(pipe) != 0 && check.fault.isEmpty())
        check.fault = QStringLiteral("ffmpeg could not read the sound");
    check.audioSamples = samples;
    check.lastCounter = samples > 0 ? qint64((expected + 0xFFFFFFu) & 0xFFFFFFu) : -1;
    if (check.fault.isEmpty() && qAbs(double(samples) - samplesPerFrame * check.videoFrames) > 1.0)
        check.fault = QStringLiteral("%1 samples of sound for %2 pictures").arg(samples).arg(check.videoFrames);
    return check;
}

void setUpBoard(const Format& f)
{
    grv4sim::Board& board = grv4sim::board();
    board.reset();
    board.setProResRingSize(kRing);
    grv4sim::SdiInputSignal signal;
    signal.present = signal.valid = true;
    signal.format = f.linkFormat;
    for (int i = 0; i < f.inputs; ++i)
        board.setSdiInput(i, signal);
    grv4sim::TimecodeSignal rp188;
    rp188.present = true;
    rp188.start.hours = 1;
    board.setRp188(rp188);
}

// One way of recording the board's input into a movie, watched through its device front end and stream.
class Recording
{
public:
    virtual ~Recording() = default;
    // Set up and in record, waiting for the first tick; an empty text, or what went wrong.
    virtual QString start() = 0;
    // Stops and waits for the movie's close.
    virtual bool stop() = 0;
    virtual int transportDrops() const { return 0; }

    DaxVideoDevice* device = nullptr;
    DaxStreamCache* cache = nullptr;
    int written = 0;
    int writeErrors = 0;

protected:
    void watch(DaxStream* stream)
    {
        QObject::connect(stream, &DaxStream::writeIsDone, [this](int, const DaxError& err, void*) {
            if (err.isError())
                ++writeErrors;
            else
                ++written;
        });
    }
};

// The transport as the daemon runs it: settings, standby off on the input, then Record.
class TransportRecording : public Recording
{
public:
    TransportRecording(const Format& f, const QString& file)
        : _format(f)
    {
        QObject::connect(&_vtr, &VtrObject::requestRecordStreamDesc, [file](QVariant& desc) { desc = file; });
        QObject::connect(&_vtr, &VtrObject::streamIsClosed, [this] { ++_closes; });
        QObject::connect(&_vtr, &VtrObject::frameDropped, [this] { ++_drops; });
        // Watched, never driven: the transport's own device front end, cache and stream.
        device = _vtr.findChild<DaxVideoDevice*>();
        cache = _vtr.findChild<DaxStreamCache*>();
        if (auto* stream = _vtr.findChild<DaxStream*>())
            watch(stream);
    }
    ~TransportRecording() override
    {
        _vtr.shutdown();
        pumpUntil([this] { return _vtr.isShutdownComplete(); }, 30000);
    }

    QString start() override
    {
        if (!device || !cache)
            return QStringLiteral("the transport has no device or stream");
        _vtr.setVideoInputSource(DaxId(_format.input));
        _vtr.setVideoOutputType(DaxId(_format.input));
        _vtr.setAudioInputLevel(DaxId(DaxIdAudioLevel24dBu));
        _vtr.setEncodeFormat(DaxId(_format.codec));
        _vtr.setAudioChans(8);
        _vtr.setTCGSource(DaxId(DaxIdRP188));
        _vtr.start();
        const bool inputSeen = pumpUntil(
            [this] {
                const DaxImageDesc desc = _vtr.inputState().captureImageDesc();
                return _vtr.inputState().isValid() && desc.width() == _format.width
                    && desc.height() == _format.height;
            },
            30000);
        // The input's format reaches the board with the transport's deferred reset.
        QElapsedTimer settle;
        settle.start();
        pumpUntil([&] { return settle.elapsed() > 1500; }, 5000);
        if (!inputSeen || !settledIn(_vtr, VtrMode::StandbyOff, 60000))
            return QStringLiteral("no valid input in standby");
        _vtr.record();
        if (!settledIn(_vtr, VtrMode::Record, 120000))
            return QStringLiteral("the transport did not enter record");
        return QString();
    }

    bool stop() override
    {
        _vtr.standbyOff();
        return settledIn(_vtr, VtrMode::StandbyOff, 60000) && pumpUntil([this] { return _closes == 1; }, 60000);
    }

    int transportDrops() const override { return _drops; }

private:
    const Format& _format;
    VtrObject _vtr;
    int _closes = 0;
    int _drops = 0;
};

// The framework's objects as the transport uses them, without its settings: a capture set-up made as the
// transport makes it but with 16 channels (the transport offers 2 or 8), the device read on every
// interrupt, every completed write and a half-second timer, into a 25-frame cache over stm.movie, flushed
// every second.
class FrameworkRecording : public Recording
{
public:
    FrameworkRecording(const Format& f, int channels, const QString& file)
        : _format(f)
        , _channels(channels)
        , _file(file)
    {
        device = &_device;
        cache = &_cache;
        _cache.setCacheSize(25);
        _cache.setStream(&_stream);
        watch(&_stream);
        QObject::connect(&_device, &DaxVideoDevice::inputChanged, [this](int n, const DaxVideoState& s) {
            if (n == 0)
                _input = s;
        });
        QObject::connect(&_device, &DaxVideoDevice::setupIsDone, [this](const DaxError& err) {
            _setupDone = true;
            _setupError = err;
        });
        QObject::connect(&_device, &DaxVideoDevice::frameDropped, [this] { ++_drops; });
        QObject::connect(&_device, &DaxVideoDevice::vbi, [this](const DaxVbiInfo&) { pass(); });
        QObject::connect(&_cache, &DaxStreamCache::ready, [this] { pass(); });
        QObject::connect(&_stream, &DaxStream::openIsDone, [this](int, const DaxError& err) {
            if (!err.isError() && _stream.isWritable() && _pendingOpen)
                _cache.write(_pending);
            _pendingOpen = false;
            _pending = DaxFrame();
            _flush.start(1000);
        });
        QObject::connect(&_stream, &DaxStream::closeIsDone, [this] { _closed = true; });
        QObject::connect(&_timer, &QTimer::timeout, [this] { pass(); });
        QObject::connect(&_flush, &QTimer::timeout, [this] {
            if (_stream.isWritable())
                _stream.flush();
        });
    }

    QString start() override
    {
        if (!_device.open(QStringLiteral("tavin")))
            return QStringLiteral("no device");
        // The input detector reports once the board has a set-up: a first one for the expected format,
        // then the record set-up for the format the input reports.
        DaxImageDesc expected;
        expected.setSize(_format.width, _format.height);
        expected.setAspectRatio(16, 9);
        expected.setFrameRate(int(std::lround(_format.rate * 1001.0)), 1001);
        expected.setScanMode(DaxImageDesc::Progressive);
        if (!setUp(expected))
            return QStringLiteral("the device set-up failed");
        const bool inputSeen = pumpUntil(
            [this] {
                const DaxImageDesc desc = _input.captureImageDesc();
                return _input.isValid() && desc.width() == _format.width && desc.height() == _format.height;
            },
            30000);
        if (!inputSeen)
            return QStringLiteral("no valid input");
        _device.setProperty(DaxId(DaxIdTransportState), QVariant(int(DaxIdRecord)));
        if (!setUp(_input.captureImageDesc()))
            return QStringLiteral("the record set-up failed");
        _timer.start(500);
        return QString();
    }

    bool stop() override
    {
        _timer.stop();
        _cache.pushCachedToPending(0);
        if (!pumpUntil([this] { return _cache.framesInCache() == 0 && _cache.pendingRequests() == 0; }, 60000))
            return false;
        _flush.stop();
        _stream.close();
        return pumpUntil([this] { return _closed; }, 60000);
    }

    int transportDrops() const override { return _drops; }

private:
    bool setUp(DaxImageDesc picture)
    {
        picture.setDataType(DaxId(_format.codec));
        DaxAudioDesc sound;
        sound.setDataType(DaxIdPCM_S24LE);
        sound.setChans(_channels);
        sound.setSampleRate(DaxRational(48000, 1));
        sound.setFrameRate(picture.frameRate());
        DaxVideoDeviceSetup setup;
        setup.setImageCount(1);
        setup.setMode(DaxVideoDeviceSetup::Capture);
        setup.setImageDesc(picture);
        setup.setAudioDesc(sound);
        setup.setVideoInputSource(DaxId(_format.input));
        setup.setVideoOutputType(DaxId(_format.input));
        setup.setInputRefSource(DaxId(DaxIdCurrentInput));
        setup.setAudioInputSource(DaxId(DaxIdInputVideo));
        setup.setAudioInputLevel(DaxId(DaxIdAudioLevel24dBu));
        setup.setTimecodeInputSource(DaxId(DaxIdRP188));
        setup.setMaxBuffers(6 * picture.frameRate().timecodeRate());
        _setupDone = false;
        if (_device.setup(setup).isError())
            return false;
        return pumpUntil([this] { return _setupDone; }, 120000) && !_setupError.isError();
    }

    void pass()
    {
        if (_stream.isOpening() || _pendingOpen)
            return;
        while (_device.framesReadable() != 0 && (!_stream.isOpen() || !_cache.cacheIsFull())) {
            DaxFrame frame;
            if (_device.readFrame(frame).isError())
                return;
            if (frame.vids().isEmpty() || frame.vids().first().planes().isEmpty()) {
                // The encoder's warm-up carries no picture; after the open it would be a lost picture.
                if (_stream.isOpen())
                    ++_drops;
                continue;
            }
            if (_stream.isOpen()) {
                _cache.write(frame);
                continue;
            }
            DaxStreamInfo info;
            info.vids().append(frame.vids().first().desc());
            if (!frame.auds().isEmpty())
                info.auds().append(frame.auds().first().desc());
            info.setOffset(0);
            _stream.setInfo(info);
            _stream.setType(DaxId(DaxIdZelQT));
            _stream.setDesc(_file);
            if (_stream.open(DaxStream::Write)) {
                _pendingOpen = true;
                _pending = frame;
            }
            return;
        }
    }

    const Format& _format;
    int _channels;
    QString _file;
    DaxVideoDevice _device;
    DaxStream _stream;
    DaxStreamCache _cache;
    QTimer _timer;
    QTimer _flush;
    DaxVideoState _input;
    bool _setupDone = false;
    DaxError _setupError;
    bool _pendingOpen = false;
    DaxFrame _pending;
    bool _closed = false;
    int _drops = 0;
};

// What the drive takes from dd in `dir`: `bytes` (rounded up to whole blocks) in 8 MiB direct writes, synced
// at the end as the movie's close syncs. MB/s; 0 when dd fails.
double ddMBps(const QString& dir, double bytes)
{
    constexpr double kBlock = 8.0 * 1024 * 1024;
    const int blocks = std::max(1, int(std::ceil(bytes / kBlock)));
    const QString file = QDir(dir).filePath(QStringLiteral("dd.bin"));
    QElapsedTimer clock;
    clock.start();
    QProcess dd;
    dd.start(QStringLiteral("dd"),
        {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + file, QStringLiteral("bs=8M"),
            QStringLiteral("count=%1").arg(blocks), QStringLiteral("oflag=direct"),
            QStringLiteral("conv=fdatasync"), QStringLiteral("status=none")});
    const bool ok
        = dd.waitForFinished(600000) && dd.exitStatus() == QProcess::NormalExit && dd.exitCode() == 0;
    const double wall = double(clock.nsecsElapsed()) * 1e-9;
    QFile::remove(file);
    return ok ? double(blocks) * kBlock / wall / 1e6 : 0.0;
}

// Ticks the board as fast as the path takes its frames, measures `f.frames` frames written to the movie,
// then drains, stops and checks the movie.
void measure(benchmark::State& state, const Format& f, Recording& rec, const QString& file, double ddRate)
{
    grv4sim::Board& board = grv4sim::board();
    if (const QString error = rec.start(); !error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    // Wakes the loop while the board waits for room.
    QTimer wake;
    wake.start(5);

    int ticks = 0;
    const int droppedBefore = rec.device->framesDropped();
    // Ticks while the board has room and the movie is not too far behind; false once `limit` ticks are out.
    auto feed = [&](int limit) {
        const grv4sim::CaptureBacklog backlog = board.captureBacklog();
        if (ticks >= limit || backlog.level + 1 >= backlog.queueSize || ticks - rec.written >= kAhead)
            return false;
        board.tick();
        ++ticks;
        return true;
    };
    auto run = [&](int limit, const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs || rec.writeErrors > 0)
                return false;
            if (feed(limit))
                QCoreApplication::processEvents();
            else
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    };

    // Warm-up: the encoder's first frames, the movie's open, the pool's first buffers.
    const int warmUp = kSmoke ? 8 : 60;
    const int frames = measuredFrames(f);
    if (!run(1 << 30, [&] { return rec.written >= warmUp; }, 120000)) {
        state.SkipWithError("the movie got no frames");
        return;
    }

    double fps = 0.0;
    double cpuPerFrame = 0.0;
    double cores = 0.0;
    for (auto _ : state) {
        const int start = rec.written;
        QElapsedTimer clock;
        clock.start();
        const double cpu0 = processCpuSeconds();
        const bool ok = run(1 << 30, [&] { return rec.written >= start + frames; }, 600000);
        const double cpu = processCpuSeconds() - cpu0;
        const double wall = double(clock.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(wall);
        if (!ok) {
            state.SkipWithError(rec.writeErrors > 0 ? "the movie refused a frame" : "the record path stalled");
            return;
        }
        fps = frames / wall;
        cpuPerFrame = cpu * 1000.0 / frames;
        cores = cpu / wall;
    }

    // Everything captured reaches the movie before the stop.
    const int lastTick = ticks;
    int stable = -1;
    QElapsedTimer quiet;
    quiet.start();
    const bool drained = run(lastTick,
        [&] {
            if (rec.written != stable) {
                stable = rec.written;
                quiet.restart();
            }
            return board.captureBacklog().level == 0 && rec.device->framesReadable() == 0
                && rec.cache->framesInCache() == 0 && quiet.elapsed() > 500;
        },
        60000);
    // The capture sequencer's count goes with the set-up that the stop replaces.
    const uint64_t boardDrops = board.captureBacklog().dropped;
    const int deviceDrops = rec.device->framesDropped() - droppedBefore;
    const bool stopped = rec.stop();
    const int drops = int(boardDrops) + deviceDrops + rec.transportDrops();
    const double samplesPerFrame = 48000.0 / f.rate;
    const MovieCheck movie = checkMovie(file, samplesPerFrame);
    const double movieBytes = double(QFileInfo(file).size());

    state.counters["fps"] = fps;
    state.counters["cpu_ms_per_frame"] = cpuPerFrame;
    state.counters["cpu_cores"] = cores;
    state.counters["realtime_ratio"] = fps / f.rate;
    state.counters["dropped"] = drops;
    state.counters["movie_frames"] = movie.videoFrames;
    if (movie.videoFrames > 0)
        state.counters["movie_MBps"] = movieBytes / movie.videoFrames * fps / 1e6;
    // Without dd's figure (dd failed) the case still counts; only its ratio is missing.
    if (ddRate > 0.0 && movie.videoFrames > 0) {
        state.counters["dd_MBps"] = ddRate;
        state.counters["x_dd"] = movieBytes / movie.videoFrames * fps / 1e6 / ddRate;
    }
    if (!drained || !stopped)
        state.SkipWithError("the record path did not drain and stop");
    else if (drops > 0)
        state.SkipWithError("frames were dropped");
    else if (!movie.fault.isEmpty())
        state.SkipWithError(movie.fault.toStdString().c_str());
    else if (movie.videoFrames != rec.written)
        state.SkipWithError("the movie lacks frames the path wrote");
    // Sound is counted on the board's frame clock: board frame n starts at sample n x samplesPerFrame, so
    // the last captured frame ends at (its number + 1) x samplesPerFrame.
    else if (qAbs(double(movie.lastCounter + 1) - samplesPerFrame * double(board.frameCount() + 1)) > 2.0)
        state.SkipWithError("the movie ends before the last captured frame");
}

// Where the movies go: $RECORD_BENCH_DIR, else the system's temporary directory.
QString mediaTemplate()
{
    const QString dir = qEnvironmentVariable("RECORD_BENCH_DIR");
    return (dir.isEmpty() ? QDir::tempPath() : dir) + QStringLiteral("/record-bench-XXXXXX");
}

// dd's rate in the movie's directory right before the case, for about the bytes its measured frames make
// at the codec's target rate.
double ddBeforeCase(const QTemporaryDir& media, const Format& f, int channels)
{
    const int frames = measuredFrames(f);
    const double bytesPerFrame = f.codecMbps * 1e6 / 8.0 / f.rate + channels * 3.0 * 48000.0 / f.rate;
    return ddMBps(media.path(), frames * bytesPerFrame);
}

void BM_Transport(benchmark::State& state, const Format& f)
{
    QTemporaryDir media(mediaTemplate());
    const double ddRate = ddBeforeCase(media, f, 8);
    setUpBoard(f);
    const QString file = media.filePath(QStringLiteral("A001.mov"));
    TransportRecording rec(f, file);
    measure(state, f, rec, file, ddRate);
}

void BM_Framework(benchmark::State& state, const Format& f, int channels)
{
    QTemporaryDir media(mediaTemplate());
    const double ddRate = ddBeforeCase(media, f, channels);
    setUpBoard(f);
    const QString file = media.filePath(QStringLiteral("A001.mov"));
    FrameworkRecording rec(f, channels, file);
    measure(state, f, rec, file, ddRate);
}

BENCHMARK_CAPTURE(BM_Transport, ProRes422HQ_1080p5994_8ch, k1080)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transport, ProRes4444_2160p2997_quad_8ch, k2160)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Framework, ProRes422HQ_1080p5994_8ch, k1080, 8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Framework, ProRes422HQ_1080p5994_16ch, k1080, 16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Framework, ProRes4444_2160p2997_quad_16ch, k2160, 16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The board's kernel side and the daemon's absolute paths live in a directory of the run's own.
    QTemporaryDir root;
    qputenv("ZEL_SYSROOT", root.path().toUtf8());
    qputenv("TAVIN_LOAD_FIRMWARE", "0");
    // The daemon's log: $RECORD_BENCH_LOG, else a file in that directory.
    const QString log = qEnvironmentVariable("RECORD_BENCH_LOG");
    daxLogOpenFile(log.isEmpty() ? root.filePath(QStringLiteral("bench.log")) : log);
    daxLogSetLevel(DaxLogWarning);
    // The loss-of-video clips where the appliance keeps them.
    QDir(root.path()).mkpath(QStringLiteral("usr/local/share"));
    QFile::link(QStringLiteral(MOX_LOSS_OF_VIDEO_DIR), root.filePath(QStringLiteral("usr/local/share/media")));
    // As the daemon starts: frame buffers from the pool, plug-ins from lib/plugins/libdax.
    Dax::init(Dax::CreatePool);
    qRegisterMetaType<VtrState>("VtrState");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
