// Writing 2000 ProRes HQ 1080 frames (about 0.9 MB each) with 8 mono 24-bit tracks to a file: CQTStreaming
// with direct I/O (pictures lent from page-aligned memory, as the stream engine lends its pool buffers)
// and buffered, against ffmpeg remuxing (-c copy) one movie in memory (/dev/shm) of the same pictures and
// tracks, and dd writing the same number of bytes in 8 MiB direct writes. The remux is not like for like:
// ffmpeg reads and parses all 2 GB of its source, where CQTStreaming is handed 8 distinct pictures over
// and over from memory, as a stream hands it its buffers. Every side ends with its data
// on the drive: CQTStreaming's close syncs, ffmpeg's file gets an fdatasync, dd runs with conv=fdatasync.
// CQTStreaming also runs as the recorder drives it, with a FlushToDisk (an fdatasync) after every second of
// pictures: buffered writing then pays for its page cache within the second, not once at the end.
// The paced cases hand the pictures over at a frame rate (29.97, and four times it for a 2160p stream's
// bytes) instead of as fast as the writer takes them, flushing once a second as the recorder does, and
// report the longest flush, the process's CPU time per second of pictures and the frames at risk in a
// power cut: at the end of each flush, the frames due by then (the board goes on delivering while the
// stream's worker waits in the flush) less those the previous flush made durable; the largest of these.
// Run with repetitions (interleaved, see docs/performance.md); the summary at the end gives each side's
// median and CQTStreaming's speed relative to the others. The files go to a directory of the run's own
// under $MOVFILE_BENCH_DIR, else the system's temporary directory. ZEL_BENCH_SMOKE set (CI's one short run of
// every benchmark): 64 frames.
#include "../tests/movietestsupport.h"

#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace movtest;

namespace {

const int kFrames = std::getenv("ZEL_BENCH_SMOKE") ? 64 : 2000;
// Seconds of pictures in a paced run, at most kFrames.
const double kPacedSeconds = std::getenv("ZEL_BENCH_SMOKE") ? 1.0 : 6.0;
constexpr int kDistinct = 8; // encoded once, then repeated
constexpr unsigned kTracks = 8;
constexpr std::size_t kPage = 4096;

struct PageFree
{
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using PageBuffer = std::unique_ptr<std::uint8_t, PageFree>;

// The source in memory, on both sides.
struct Material
{
    TempDir dir;
    std::string outDir;
    std::vector<Bytes> distinct;
    std::vector<PageBuffer> pictures; // kDistinct page-aligned pictures
    std::vector<Bytes> channels;
    std::string ffmpegSource; // the same pictures and tracks in one movie under /dev/shm, once made
    std::uint64_t bytes = 0;

    Material()
    {
        const std::string src = dir.file("src.mov");
        if (run("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30000/1001 -frames:v "
                + std::to_string(kDistinct) + " -vf noise=alls=30:allf=t+u -c:v prores_ks -profile:v 3 '"
                + src + "' && ffmpeg -v error -y -i '" + src + "' -c copy -f rawvideo '" + dir.file("v.raw")
                + "'")
            != 0)
            throw std::runtime_error("ffmpeg could not make the frames");
        distinct = splitProResStream(readFile(dir.file("v.raw")));
        for (const Bytes& f : distinct) {
            auto* p = static_cast<std::uint8_t*>(
                std::aligned_alloc(kPage, (f.size() + kPage - 1) / kPage * kPage));
            std::memcpy(p, f.data(), f.size());
            pictures.emplace_back(p);
        }
        const std::size_t samples = std::size_t(kFrames) * 48000 * 1001 / 30000;
        for (unsigned t = 0; t < kTracks; ++t)
            channels.push_back(channelBytes(samples * 3, t));
        for (int i = 0; i < kFrames; ++i)
            bytes += distinct[std::size_t(i % kDistinct)].size();
        bytes += samples * 3 * kTracks;

        // A directory of this run's own: another run at the same time (another build tree's tests, another
        // checkout's) would otherwise find the output names taken or removed under it.
        const char* env = std::getenv("MOVFILE_BENCH_DIR");
        outDir = (env && *env ? std::string(env) : std::filesystem::temp_directory_path().string())
            + "/movfile-bench-XXXXXX";
        if (!mkdtemp(outDir.data()))
            throw std::runtime_error("no directory for the output");
    }

    // ffmpeg's source: the kFrames pictures and the 8 mono tracks in one movie, in memory (2 GB of
    // /dev/shm), made when the remux first runs: the other cases do without it.
    const std::string& ffmpegMovie()
    {
        if (!ffmpegSource.empty())
            return ffmpegSource;
        const std::string src = dir.file("src.mov");
        char shm[] = "/dev/shm/movfile-bench-XXXXXX";
        if (!mkdtemp(shm))
            throw std::runtime_error("no directory in /dev/shm");
        shmDir = shm;
        std::string cmd = "ffmpeg -v error -y -stream_loop " + std::to_string(kFrames / kDistinct - 1)
            + " -i '" + src + "'";
        for (unsigned t = 0; t < kTracks; ++t) {
            const std::string raw = dir.file("a" + std::to_string(t) + ".raw");
            writeFile(raw, channels[t]);
            cmd += " -f s24le -ar 48000 -ac 1 -i '" + raw + "'";
        }
        cmd += " -map 0:v";
        for (unsigned t = 0; t < kTracks; ++t)
            cmd += " -map " + std::to_string(t + 1) + ":a";
        const std::string movie = shmDir + "/src.mov";
        cmd += " -c copy -f mov '" + movie + "'";
        if (run(cmd) != 0)
            throw std::runtime_error("ffmpeg could not make its source");
        ffmpegSource = movie;
        return ffmpegSource;
    }

    ~Material()
    {
        std::error_code ec;
        if (!shmDir.empty())
            std::filesystem::remove_all(shmDir, ec);
        std::filesystem::remove_all(outDir, ec);
    }
    std::string shmDir;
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

double syncedSeconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double processCpuSeconds()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct WriteStats
{
    double worstFlush = 0.0; // seconds
    int atRisk = 0; // frames, paced writing only
};

// The stream engine's order: a picture, then the sound held while a video chunk is open, written in
// bursts of 24000 sample frames per track; the rest at close, then FlushToDisk and Close.
// flushEvery: frames between FlushToDisk calls, 0 for none before the close; the longest of them goes to
// stats (the stream's worker thread writes nothing meanwhile). fps above 0: frame i is handed over no
// earlier than i / fps after the start.
bool writeWithMovfile(const Material& m, const std::string& out, bool directIO, int frames, int flushEvery,
    double fps, WriteStats& stats)
{
    CQTStreaming s;
    s.SetNumberOfVideoTracks(1);
    s.SetNumberOfAudioTracks(kTracks);
    s.SetNumberOfTimecodeTracks(1);
    if (!s.CreateTracks())
        return false;
    s.SetConfiguration(videoRecord(movfile::fourcc("apch"), 1920, 1080, 30000, 1001, 1));
    s.SetConfiguration(audioRecord(movfile::fourcc("in24"), true, 3, 48000));
    if (!directIO)
        s.EnableDirectIO(false);
    if (!s.WriteAtoms(out, CQTStreaming::kDefaultPreallocate, CQTStreaming::kDefaultAudioBurst))
        return false;
    s.SetStartingTimecode(107892);
    s.SetDropFrameFlag(true);
    const std::size_t total = std::size_t(frames) * 48000 * 1001 / 30000;
    std::size_t written = 0;
    const auto begun = std::chrono::steady_clock::now();
    int durable = 0; // frames the last flush made durable
    auto flush = [&](int handed) {
        const auto start = std::chrono::steady_clock::now();
        if (!s.FlushToDisk())
            return false;
        stats.worstFlush = std::max(stats.worstFlush, syncedSeconds(start));
        if (fps > 0) {
            const int due = std::min(frames, int(std::floor(syncedSeconds(begun) * fps)) + 1);
            stats.atRisk = std::max(stats.atRisk, due - durable);
        }
        durable = handed;
        return true;
    };
    auto burst = [&](std::size_t frames) {
        for (unsigned t = 0; t < kTracks; ++t) {
            if (!s.WriteAudioSamples(
                    t, const_cast<std::uint8_t*>(m.channels[t].data()) + written * 3, unsigned(frames * 3)))
                return false;
        }
        written += frames;
        return true;
    };
    for (int i = 0; i < frames; ++i) {
        if (fps > 0)
            std::this_thread::sleep_until(begun + std::chrono::duration<double>(i / fps));
        const std::size_t k = std::size_t(i % kDistinct);
        // The pictures outlive the writer: the owner holds nothing.
        std::shared_ptr<const void> owner(m.pictures[k].get(), [](const void*) {});
        if (!s.WriteVideoFrameToChunk(
                0, m.pictures[k].get(), unsigned(m.distinct[k].size()), std::move(owner)))
            return false;
        const std::size_t due = i + 1 == frames ? total : std::size_t(i + 1) * 48000 * 1001 / 30000;
        if (flushEvery > 0 && (i + 1) % flushEvery == 0 && !flush(i + 1))
            return false;
        if (s.CreatingVideoChunk())
            continue;
        while (due - written >= CQTStreaming::kAudioBurstFrames) {
            if (!burst(CQTStreaming::kAudioBurstFrames))
                return false;
        }
    }
    if (total > written && !burst(total - written))
        return false;
    if (!flush(frames))
        return false;
    return s.Close();
}

// Per paced side: the longest flush (ms), CPU ms per second of pictures and frames at risk of each run.
struct PacedRuns
{
    std::vector<double> worstFlushMs, cpuMsPerSecond, atRisk;
};
std::map<std::string, PacedRuns>& pacedRuns()
{
    static std::map<std::string, PacedRuns> r;
    return r;
}

void record(benchmark::State& state, const std::string& side, double seconds)
{
    state.SetIterationTime(seconds);
    runs()[side].push_back(seconds);
}

void BM_Movfile(benchmark::State& state, bool directIO, int flushEvery)
{
    Material& m = material();
    const std::string out = m.outDir + "/movfile-bench.mov";
    const std::string side = std::string(directIO ? "movfile direct" : "movfile buffered")
        + (flushEvery > 0 ? ", 1 s flush" : "");
    WriteStats stats;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!writeWithMovfile(m, out, directIO, kFrames, flushEvery, 0.0, stats))
            state.SkipWithError("writing failed");
        record(state, side, syncedSeconds(start));
        std::filesystem::remove(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(m.bytes));
    if (flushEvery > 0)
        state.counters["worst_flush_ms"] = stats.worstFlush * 1e3;
}

// As the recorder writes: pictures at fps, a flush every second. Its time is the frames' own.
void BM_MovfilePaced(benchmark::State& state, bool directIO, double fps)
{
    Material& m = material();
    const std::string out = m.outDir + "/movfile-bench.mov";
    const int frames = std::min(kFrames, int(fps * kPacedSeconds));
    const std::string side = std::string(directIO ? "direct" : "buffered") + " at "
        + std::to_string(int(std::lround(fps))) + " fps";
    WriteStats stats;
    double cpu = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        if (!writeWithMovfile(m, out, directIO, frames, int(std::lround(fps)), fps, stats))
            state.SkipWithError("writing failed");
        cpu = processCpuSeconds() - cpuStart;
        state.SetIterationTime(syncedSeconds(start));
        std::filesystem::remove(out);
    }
    const double cpuMsPerSecond = cpu * 1e3 / (frames / fps);
    state.counters["worst_flush_ms"] = stats.worstFlush * 1e3;
    state.counters["cpu_ms_per_s"] = cpuMsPerSecond;
    state.counters["frames_at_risk"] = stats.atRisk;
    PacedRuns& r = pacedRuns()[side];
    r.worstFlushMs.push_back(stats.worstFlush * 1e3);
    r.cpuMsPerSecond.push_back(cpuMsPerSecond);
    r.atRisk.push_back(stats.atRisk);
}

void BM_FfmpegCopy(benchmark::State& state)
{
    Material& m = material();
    const std::string out = m.outDir + "/ffmpeg-bench.mov";
    std::string cmd = "ffmpeg -v error -y -i '" + m.ffmpegMovie() + "' -map 0 -c copy -f mov '" + out + "'";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (run(cmd) != 0)
            state.SkipWithError("ffmpeg failed");
        int fd = ::open(out.c_str(), O_WRONLY);
        if (fd < 0 || ::fdatasync(fd) != 0)
            state.SkipWithError("sync failed");
        ::close(fd);
        record(state, "ffmpeg remux + fdatasync", syncedSeconds(start));
        std::filesystem::remove(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(m.bytes));
}

void BM_DdDirect(benchmark::State& state)
{
    Material& m = material();
    const std::string out = m.outDir + "/dd-bench.bin";
    const std::uint64_t blocks = (m.bytes + (8u << 20) - 1) / (8u << 20);
    const std::string cmd = "dd if=/dev/zero of='" + out + "' bs=8M count=" + std::to_string(blocks)
        + " oflag=direct conv=fdatasync status=none";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (run(cmd) != 0)
            state.SkipWithError("dd failed");
        record(state, "dd oflag=direct", syncedSeconds(start));
        std::filesystem::remove(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(blocks << 23));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

// The recorder's flush: once a second, 30 frames at 29.97.
constexpr int kSecond = 30;
constexpr double kRate = 30000.0 / 1001;

BENCHMARK_CAPTURE(BM_Movfile, Direct, true, 0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Movfile, Buffered, false, 0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Movfile, DirectFlush1s, true, kSecond)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Movfile, BufferedFlush1s, false, kSecond)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Three repetitions whatever the command line asks: each takes its frames' time.
BENCHMARK_CAPTURE(BM_MovfilePaced, Direct30, true, kRate)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MovfilePaced, Buffered30, false, kRate)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MovfilePaced, Direct120, true, 4 * kRate)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MovfilePaced, Buffered120, false, 4 * kRate)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdDirect)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ours = median(runs()["movfile direct"]);
    std::printf(
        "\nmedians of %zu runs, %.2f GB each:\n", runs()["movfile direct"].size(), material().bytes / 1e9);
    for (const auto& [side, seconds] : runs()) {
        const double mid = median(seconds);
        std::printf("  %-28s %7.0f ms  %6.0f MB/s  movfile direct is %.2fx\n", side.c_str(), mid * 1e3,
            material().bytes / mid / 1e6, ours > 0 ? mid / ours : 0.0);
    }
    if (!pacedRuns().empty())
        std::printf("\npaced, flushed every second, medians of %zu runs (frames at risk: the largest):\n",
            pacedRuns().begin()->second.atRisk.size());
    for (const auto& [side, r] : pacedRuns()) {
        std::printf("  %-20s longest flush %6.1f ms  CPU %6.1f ms per s  frames at risk %3.0f\n",
            side.c_str(), median(r.worstFlushMs), median(r.cpuMsPerSecond),
            *std::max_element(r.atRisk.begin(), r.atRisk.end()));
    }
    return 0;
}
