// Throughput of audioRepack against memcpy and libswresample for the same layouts, in one run.
// Bytes counted are those of the hardware side (64 a sample frame) in every row, so the rows compare.
#include "audiorepack.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tavinaudio;

namespace {

// One frame of sound at 48 kHz and 25 frames a second: what the audio thread repacks at a time.
constexpr int kFrames = 1920;

struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

// Page-aligned, like the framework's pool buffers, filled with a pattern.
Buffer makeBuffer(std::size_t bytes)
{
    auto* p = static_cast<unsigned char*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
    for (std::size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(i * 131 + 7);
    return Buffer(p);
}

struct Layout
{
    int chans;
    int format;
};

enum class Direction { Unpack, Pack };

void setHardwareBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kHardwareFrameBytes);
}

void benchRepack(benchmark::State& state, Direction dir, Layout stream)
{
    Layout hw {kHardwareChannels, kHardwareFormat};
    Layout from = dir == Direction::Unpack ? stream : hw;
    Layout to = dir == Direction::Unpack ? hw : stream;
    Buffer src = makeBuffer(std::size_t(kFrames) * from.chans * pcmBytesPerSample(from.format));
    Buffer dst = makeBuffer(std::size_t(kFrames) * to.chans * pcmBytesPerSample(to.format));
    for (auto _ : state) {
        if (!audioRepack(from.chans, to.chans, from.format, to.format, src.get(), dst.get(), kFrames))
            state.SkipWithError("pair not served");
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
    setHardwareBytes(state);
}

void benchMemcpy(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(kFrames) * kHardwareFrameBytes;
    Buffer src = makeBuffer(bytes);
    Buffer dst = makeBuffer(bytes);
    for (auto _ : state) {
        std::memcpy(dst.get(), src.get(), bytes);
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
    setHardwareBytes(state);
}

// libswresample has no packed 24-bit format; 32-bit stands in for it (the nearest it can do).
AVSampleFormat swrFormat(int format)
{
    switch (pcmBytesPerSample(format)) {
    case 2:
        return AV_SAMPLE_FMT_S16;
    default:
        return AV_SAMPLE_FMT_S32;
    }
}

struct SwrFree
{
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// The same channel-count change as the repack: channel c to channel c, the rest silent or dropped.
std::unique_ptr<SwrContext, SwrFree> makeSwr(Layout from, Layout to)
{
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, from.chans);
    av_channel_layout_default(&outLayout, to.chans);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &outLayout, swrFormat(to.format), 48000, &inLayout, swrFormat(from.format),
            48000, 0, nullptr)
        < 0)
        throw std::runtime_error("swr_alloc_set_opts2");
    std::unique_ptr<SwrContext, SwrFree> owner(swr);
    if (from.chans != to.chans) {
        std::vector<double> matrix(std::size_t(from.chans) * to.chans, 0.0);
        for (int c = 0; c < std::min(from.chans, to.chans); ++c)
            matrix[std::size_t(c) * from.chans + c] = 1.0;
        if (swr_set_matrix(swr, matrix.data(), from.chans) < 0)
            throw std::runtime_error("swr_set_matrix");
    }
    if (swr_init(swr) < 0)
        throw std::runtime_error("swr_init");
    return owner;
}

void benchSwr(benchmark::State& state, Direction dir, Layout stream)
{
    Layout hw {kHardwareChannels, kHardwareFormat};
    Layout from = dir == Direction::Unpack ? stream : hw;
    Layout to = dir == Direction::Unpack ? hw : stream;
    auto swr = makeSwr(from, to);
    Buffer src
        = makeBuffer(std::size_t(kFrames) * from.chans * av_get_bytes_per_sample(swrFormat(from.format)));
    Buffer dst = makeBuffer(std::size_t(kFrames) * to.chans * av_get_bytes_per_sample(swrFormat(to.format)));
    for (auto _ : state) {
        const uint8_t* in[] = {src.get()};
        uint8_t* out[] = {dst.get()};
        if (swr_convert(swr.get(), out, kFrames, in, kFrames) != kFrames)
            state.SkipWithError("swr_convert");
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
    setHardwareBytes(state);
}

const char* widthName(int format)
{
    switch (pcmBytesPerSample(format)) {
    case 2:
        return "s16le";
    case 3:
        return "s24le";
    default:
        return "s32le";
    }
}

[[maybe_unused]] const bool registered = [] {
    for (Direction dir : {Direction::Unpack, Direction::Pack}) {
        for (int chans : {2, 8, 16}) {
            for (int format : {PCM_S16LE, PCM_S24LE, PCM_S32LE}) {
                std::string row = std::string(dir == Direction::Unpack ? "unpack/" : "pack/")
                    + std::to_string(chans) + "ch/" + widthName(format);
                Layout stream {chans, format};
                benchmark::RegisterBenchmark((row + "/repack").c_str(), benchRepack, dir, stream);
                benchmark::RegisterBenchmark((row + "/swresample").c_str(), benchSwr, dir, stream);
            }
        }
    }
    benchmark::RegisterBenchmark("memcpy/16ch/s32le", benchMemcpy);
    return true;
}();

} // namespace
