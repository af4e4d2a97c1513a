// Writing 2000 ProRes HQ 1080 frames (about 0.9 MB each) with 8 mono 24-bit tracks to a file on disk:
// CQTStreaming (direct I/O and buffered; both end with fdatasync) against ffmpeg muxing the same frames with
// -c copy (as it is, and followed by an fdatasync of its file), in one run; movfile_speedup is ffmpeg's time
// over CQTStreaming's direct I/O time.
// The directory is $MOVFILE_BENCH_DIR, else the system's temporary directory.
#include "../tests/movietestsupport.h"

#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace movtest;

namespace {

constexpr int kFrames = 2000;
constexpr int kDistinct = 8; // encoded once, then repeated
constexpr unsigned kTracks = 8;

struct Material
{
    TempDir dir;
    std::vector<Bytes> frames;
    std::vector<Bytes> channels;
    std::string ffmpegVideo; // the 2000 frames in a movie, for ffmpeg to copy from
    std::string ffmpegAudio; // one channel, raw
    std::uint64_t bytes = 0;

    Material()
    {
        const char* env = std::getenv("MOVFILE_BENCH_DIR");
        const std::string base = env && *env ? env : std::filesystem::temp_directory_path().string();
        const std::string src = dir.file("src.mov");
        if (run("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30000/1001 -frames:v "
                + std::to_string(kDistinct) + " -vf noise=alls=30:allf=t+u -c:v prores_ks -profile:v 3 '"
                + src + "' && ffmpeg -v error -y -i '" + src + "' -c copy -f rawvideo '" + dir.file("v.raw")
                + "'")
            != 0)
            throw std::runtime_error("ffmpeg could not make the frames");
        std::vector<Bytes> distinct = splitProResStream(readFile(dir.file("v.raw")));
        for (int i = 0; i < kFrames; ++i)
            frames.push_back(distinct[std::size_t(i) % distinct.size()]);
        const std::size_t samples = std::size_t(kFrames) * 48000 * 1001 / 30000;
        for (unsigned t = 0; t < kTracks; ++t)
            channels.push_back(channelBytes(samples * 3, t));
        for (const Bytes& f : frames)
            bytes += f.size();
        bytes += samples * 3 * kTracks;
        ffmpegVideo = dir.file("src2000.mov");
        ffmpegAudio = dir.file("a.raw");
        writeFile(ffmpegAudio, channels[0]);
        if (run("ffmpeg -v error -y -stream_loop " + std::to_string(kFrames / kDistinct - 1) + " -i '" + src
                + "' -c copy '" + ffmpegVideo + "'")
            != 0)
            throw std::runtime_error("ffmpeg could not loop the frames");
        outDir = base;
    }
    std::string outDir;
};

Material& material()
{
    static Material m;
    return m;
}

double movfileSeconds = 0;

void writeWithMovfile(benchmark::State& state, bool directIO)
{
    Material& m = material();
    MovieInput in;
    in.video = videoRecord(movfile::fourcc("apch"), 1920, 1080, 30000, 1001, 1);
    in.audio = audioRecord(movfile::fourcc("in24"), true, 3, 48000);
    in.audioTracks = kTracks;
    in.frames = m.frames;
    in.channels = m.channels;
    in.directIO = directIO;
    const std::string out = m.outDir + "/movfile-bench.mov";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!writeMovie(out, in))
            state.SkipWithError("writing failed");
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        if (directIO)
            movfileSeconds = s;
        std::filesystem::remove(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(m.bytes));
}

void BM_MovfileDirect(benchmark::State& state)
{
    writeWithMovfile(state, true);
}

void BM_MovfileBuffered(benchmark::State& state)
{
    writeWithMovfile(state, false);
}

// ffmpeg leaves its file in the page cache; with sync set the timing includes an fdatasync of it, as
// CQTStreaming's close does.
void muxWithFfmpeg(benchmark::State& state, bool sync)
{
    Material& m = material();
    const std::string out = m.outDir + "/ffmpeg-bench.mov";
    std::string cmd = "ffmpeg -v error -y -i '" + m.ffmpegVideo + "'";
    for (unsigned t = 0; t < kTracks; ++t)
        cmd += " -f s24le -ar 48000 -ac 1 -i '" + m.ffmpegAudio + "'";
    cmd += " -map 0:v";
    for (unsigned t = 0; t < kTracks; ++t)
        cmd += " -map " + std::to_string(t + 1) + ":a";
    cmd += " -c copy -f mov '" + out + "'";
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (run(cmd) != 0)
            state.SkipWithError("ffmpeg failed");
        if (sync) {
            int fd = ::open(out.c_str(), O_WRONLY);
            if (fd < 0 || ::fdatasync(fd) != 0)
                state.SkipWithError("sync failed");
            ::close(fd);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        std::filesystem::remove(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(m.bytes));
    if (movfileSeconds > 0)
        state.counters["movfile_speedup"] = seconds / movfileSeconds;
}

void BM_FfmpegMux(benchmark::State& state)
{
    muxWithFfmpeg(state, false);
}

void BM_FfmpegMuxSynced(benchmark::State& state)
{
    muxWithFfmpeg(state, true);
}

} // namespace

BENCHMARK(BM_MovfileDirect)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovfileBuffered)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegMux)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegMuxSynced)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
