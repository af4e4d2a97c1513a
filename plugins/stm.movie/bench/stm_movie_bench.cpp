// The whole record path for 1080 ProRes HQ with 16 channels of 24-bit sound: frames built in pool buffers,
// handed to a DaxStreamCache of 25 frames with at most 16 writes outstanding (the recorder's settings) over
// a DaxStream, written by stm.movie on the stream's worker thread to a file, finished with the movie's close
// (which syncs the file). In the same run ffmpeg makes the same movie from the same input form: one movie
// in memory (/dev/shm) holding the pictures and the sound interleaved in one 16-channel track, split into
// 16 mono tracks (channelsplit, pcm_s24le), pictures copied; and, for reference, with -c copy from a movie
// that already holds 16 mono tracks. ffmpeg's file gets an fdatasync inside its timing. Run with
// repetitions (interleaved, see docs/performance.md); the summary gives each side's median frames per
// second and the record path's ratio to it. The directory is $STM_MOVIE_BENCH_DIR, else the system's
// temporary directory. ZEL_BENCH_SMOKE set (CI's one short run of every benchmark): 48 frames.
#include "movietestsupport.h"

#include "dax.h"
#include "daxstream.h"
#include "daxstreamcache.h"
#include "daxtimecode.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <unistd.h>

using namespace movtest;

namespace {

const int kFrames = std::getenv("ZEL_BENCH_SMOKE") ? 48 : 600;
constexpr int kDistinct = 8;
constexpr int kChannels = 16;

std::string benchDir()
{
    const char* env = std::getenv("STM_MOVIE_BENCH_DIR");
    return env && *env ? env : std::filesystem::temp_directory_path().string();
}

struct Material
{
    std::string dir;
    std::string shmDir;
    std::string ffmpegInterleaved; // pictures and one 16-channel track, in memory
    std::string ffmpegMono;        // pictures and 16 mono tracks, in memory
    std::vector<Bytes> frames;
    Bytes sound; // interleaved, all frames
    std::vector<std::uint32_t> blockStart, blockCount;
    std::uint64_t bytes = 0;
    DaxAudioDesc desc;

    Material()
    {
        char tmpl[4096];
        std::snprintf(tmpl, sizeof tmpl, "%s/stm-movie-bench-XXXXXX", benchDir().c_str());
        if (!mkdtemp(tmpl))
            throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        const std::string src = dir + "/src.mov";
        if (run("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30000/1001 -frames:v "
                + std::to_string(kDistinct) + " -vf noise=alls=30:allf=t+u -c:v prores_ks -profile:v 3 '"
                + src + "' && ffmpeg -v error -y -i '" + src + "' -c copy -f rawvideo '" + dir + "/v.raw'")
            != 0)
            throw std::runtime_error("ffmpeg could not make the frames");
        const std::vector<Bytes> distinct = splitProResStream(readFile(dir + "/v.raw"));
        for (int i = 0; i < kFrames; ++i)
            frames.push_back(distinct[std::size_t(i) % distinct.size()]);

        desc.setDataType(DaxId(DaxIdPCM_S24LE));
        desc.setChans(kChannels);
        desc.setSampleRate(DaxRational(48000, 1));
        desc.setFrameRate(DaxVideoRate(30000, 1001));
        std::uint32_t samples = 0;
        for (int i = 0; i < kFrames; ++i) {
            const DaxAudioDesc::SampleBlock b = desc.frameSampleBlock(i);
            blockStart.push_back(std::uint32_t(b.firstSample));
            blockCount.push_back(b.count);
            samples += b.count;
        }
        sound = channelBytes(std::size_t(samples) * kChannels * 3, 5);
        for (const Bytes& f : frames)
            bytes += f.size();
        bytes += sound.size();

        char shm[] = "/dev/shm/stm-movie-bench-XXXXXX";
        if (!mkdtemp(shm))
            throw std::runtime_error("no directory in /dev/shm");
        shmDir = shm;
        const std::string loop = "ffmpeg -v error -y -stream_loop " + std::to_string(kFrames / kDistinct)
            + " -i '" + src + "'";
        const std::string interleaved = dir + "/a16.raw";
        writeFile(interleaved, sound);
        ffmpegInterleaved = shmDir + "/interleaved.mov";
        std::string mono = loop;
        for (int c = 0; c < kChannels; ++c) {
            Bytes track(std::size_t(samples) * 3);
            for (std::uint32_t s = 0; s < samples; ++s)
                std::memcpy(&track[std::size_t(s) * 3], &sound[(std::size_t(s) * kChannels + c) * 3], 3);
            const std::string raw = dir + "/a" + std::to_string(c) + ".raw";
            writeFile(raw, track);
            mono += " -f s24le -ar 48000 -ac 1 -i '" + raw + "'";
        }
        mono += " -map 0:v";
        for (int c = 0; c < kChannels; ++c)
            mono += " -map " + std::to_string(c + 1) + ":a";
        ffmpegMono = shmDir + "/mono.mov";
        mono += " -c copy -frames:v " + std::to_string(kFrames) + " '" + ffmpegMono + "'";
        if (run(loop + " -f s24le -ar 48000 -ch_layout hexadecagonal -i '" + interleaved
                + "' -map 0:v -map 1:a -c copy -frames:v " + std::to_string(kFrames) + " '" + ffmpegInterleaved
                + "'")
                != 0
            || run(mono) != 0)
            throw std::runtime_error("ffmpeg could not make its source movies");
    }
    ~Material()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::filesystem::remove_all(shmDir, ec);
    }
};

Material& material()
{
    static Material m;
    return m;
}

// Seconds of every run, by side, for the summary.
std::map<std::string, std::vector<double>>& runs()
{
    static std::map<std::string, std::vector<double>> r;
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Sleeps in the event loop until `done`: every change it waits for arrives as an event on this thread (the
// stream's completions, then the cache's queued slots), so the bench takes no core from the path it
// measures. A timer ends the wait after two minutes.
bool waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(120000);
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(int(deadline.remainingTime()));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

DaxFrame makeFrame(const Material& m, int n)
{
    const Bytes& picture = m.frames[std::size_t(n)];
    DaxBuffer buffer(picture.size() + 4096, 4096);
    std::memcpy(buffer.buffer(), picture.data(), picture.size());
    buffer.setSize(picture.size());
    DaxImage image(0);
    image.planes().append(buffer);
    DaxAudio audio(0);
    audio.setDesc(m.desc);
    audio.setSamples(int(m.blockCount[std::size_t(n)]));
    audio.initBuffer();
    std::memcpy(audio.buffer().buffer(), &m.sound[std::size_t(m.blockStart[std::size_t(n)]) * kChannels * 3],
        std::size_t(audio.buffer().size()));
    DaxFrame frame;
    frame.vids().append(image);
    frame.auds().append(audio);
    frame.meta().insert(DaxId(DaxIdTimecode), QVariant::fromValue(DaxTimecode(107892 + n, 30, true)));
    return frame;
}

void BM_RecordPath(benchmark::State& state)
{
    Material& m = material();
    const std::string out = m.dir + "/out.mov";
    DaxImageDesc image;
    image.setDataType(DaxId(DaxIdProRes422HQ));
    image.setSize(1920, 1080);
    image.setFrameRate(30000, 1001);
    image.setScanMode(DaxImageDesc::Interlaced);
    image.setFieldDominance(DaxImageDesc::FieldOrder1);
    DaxStreamInfo info;
    info.vids() += image;
    info.auds() += m.desc;
    info.setEffectiveFrameRate(DaxVideoRate(30000, 1001));
    for (auto _ : state) {
        std::filesystem::remove(out);
        QElapsedTimer timer;
        timer.start();
        DaxStream stream;
        DaxStreamCache cache;
        cache.setCacheSize(25);
        cache.setMaxPending(16);
        cache.setStream(&stream);
        stream.setDesc(QString::fromStdString(out));
        stream.setType(DaxId(DaxIdZelQT));
        stream.setInfo(info);
        int opened = -1, failed = 0;
        bool closed = false;
        QObject::connect(
            &stream, &DaxStream::openIsDone, [&](int, const DaxError& e) { opened = e.value(); });
        QObject::connect(
            &stream, &DaxStream::writeIsDone, [&](int, const DaxError& e, void*) { failed += e.isError(); });
        QObject::connect(&stream, &DaxStream::closeIsDone, [&] { closed = true; });
        stream.open(DaxStream::Write);
        waitUntil([&] { return opened != -1; });
        for (int n = 0; n < kFrames; ++n) {
            waitUntil([&] { return !cache.cacheIsFull(); });
            cache.write(makeFrame(m, n));
        }
        waitUntil([&] { return cache.cacheIsEmpty() && cache.pendingRequests() == 0; });
        stream.close();
        waitUntil([&] { return closed; });
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (opened != 0 || failed != 0)
            state.SkipWithError("the movie was not written");
        runs()["record path"].push_back(seconds);
    }
    state.counters["fps"]
        = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(std::int64_t(m.bytes) * state.iterations());
}

// ffmpeg from its source in memory to a file beside ours, synced as our close syncs.
void runFfmpeg(benchmark::State& state, const std::string& side, const std::string& arguments)
{
    Material& m = material();
    const std::string out = m.dir + "/ff.mov";
    const std::string cmd = "ffmpeg -v error -y " + arguments + " -f mov '" + out + "'";
    for (auto _ : state) {
        std::filesystem::remove(out);
        QElapsedTimer timer;
        timer.start();
        if (run(cmd) != 0)
            state.SkipWithError("ffmpeg failed");
        const int fd = ::open(out.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::fdatasync(fd) != 0)
            state.SkipWithError("sync failed");
        ::close(fd);
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        runs()[side].push_back(seconds);
    }
    state.counters["fps"]
        = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(std::int64_t(m.bytes) * state.iterations());
}

// The same input form as ours: the sound interleaved, split into mono tracks.
void BM_FfmpegSplit(benchmark::State& state)
{
    std::string pads, maps;
    for (int c = 0; c < kChannels; ++c) {
        pads += "[c" + std::to_string(c) + "]";
        maps += " -map '[c" + std::to_string(c) + "]'";
    }
    runFfmpeg(state, "ffmpeg split + fdatasync",
        "-i '" + material().ffmpegInterleaved + "' -filter_complex '[0:a]channelsplit=channel_layout=hexadecagonal"
            + pads + "' -map 0:v" + maps + " -c:v copy -c:a pcm_s24le");
}

// Less work than ours: the mono tracks exist already.
void BM_FfmpegCopy(benchmark::State& state)
{
    runFfmpeg(state, "ffmpeg -c copy + fdatasync", "-i '" + material().ffmpegMono + "' -map 0 -c copy");
}

BENCHMARK(BM_RecordPath)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegSplit)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopy)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Dax::init(Dax::CreatePool);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ours = median(runs()["record path"]);
    std::printf("\nmedians of %zu runs, %d frames:\n", runs()["record path"].size(), kFrames);
    for (const auto& [side, seconds] : runs()) {
        const double mid = median(seconds);
        std::printf("  %-26s %7.1f fps  record path is %.2fx\n", side.c_str(), kFrames / mid,
            ours > 0 ? mid / ours : 0.0);
    }
    return 0;
}
