// Throughput of the converters, portable and SSSE3 builds side by side, against memcpy and libswresample
// for the same layouts, in one run. Bytes counted are those of the hardware side (64 a sample frame) in
// every row, so the rows compare. At the end each converter's rate is printed as a ratio to its
// swresample row and to memcpy (medians of CPU time where the run has repetitions), with what that
// swresample row converts: it has no packed 24-bit samples and no foreign byte order, so those rows are
// compared with a conversion of other samples.
#include "audiorepack.h"
#include "repacktables.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tavinaudio;
using namespace tavinaudio::detail;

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

// The converter a build's table holds for the pair, as audioRepack would pick it.
Converter converterFor(const RepackTables& t, Direction dir, Layout stream)
{
    const int format = stream.format - PCM_U8;
    if (stream.chans == kHardwareChannels && stream.format == kHardwareFormat)
        return t.pack[kHardwareChannels - 1][format];
    return dir == Direction::Unpack ? t.unpack[stream.chans - 1][format] : t.pack[stream.chans - 1][format];
}

void benchRepack(benchmark::State& state, const RepackTables* tables, Direction dir, Layout stream)
{
    Layout hw {kHardwareChannels, kHardwareFormat};
    Layout from = dir == Direction::Unpack ? stream : hw;
    Layout to = dir == Direction::Unpack ? hw : stream;
    Buffer src = makeBuffer(std::size_t(kFrames) * from.chans * pcmBytesPerSample(from.format));
    Buffer dst = makeBuffer(std::size_t(kFrames) * to.chans * pcmBytesPerSample(to.format));
    const Converter convert = converterFor(*tables, dir, stream);
    for (auto _ : state) {
        convert(dst.get(), src.get(), kFrames);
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

// libswresample has no packed 24-bit format and no foreign byte order; the native format of the same
// width, or 32-bit for 24-bit samples, stands in (the nearest it can do).
AVSampleFormat swrFormat(int format)
{
    switch (pcmBytesPerSample(format)) {
    case 1:
        return AV_SAMPLE_FMT_U8;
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

const char* formatName(int format)
{
    static const char* const names[] = {"u8", "s8", "u16le", "u16be", "s16le", "s16be", "u24le", "u24be",
        "s24le", "s24be", "u32le", "u32be", "s32le", "s32be"};
    return names[format - PCM_U8];
}

const char* swrName(int format)
{
    return av_get_sample_fmt_name(swrFormat(format));
}

struct Build
{
    const char* name;
    const RepackTables* tables;
};

// The portable build is what a processor without SSSE3 runs, the appliance's among them.
const Build kBuilds[] = {
    {"portable", &kPortableTables},
#if defined(TAVINAUDIO_HAVE_SSSE3)
    {"ssse3", &kSsse3Tables},
#endif
};

// What swresample converts for a stream format: the sample format it is given on the stream side.
std::string swrDoes(Direction dir, int chans, int format)
{
    const std::string stream = std::to_string(chans) + "ch " + swrName(format);
    const std::string hw = std::to_string(kHardwareChannels) + "ch " + swrName(kHardwareFormat);
    std::string does = dir == Direction::Unpack ? stream + " to " + hw : hw + " to " + stream;
    // Where the stream's own samples are not among swresample's, what it converts instead.
    const std::string name = formatName(format);
    std::string instead;
    if (pcmBytesPerSample(format) == 3)
        instead = "32-bit, no packed 24-bit";
    if (name.front() == (pcmBytesPerSample(format) == 1 ? 's' : 'u'))
        instead += std::string(instead.empty() ? "" : "; ") + (name.front() == 's' ? "unsigned" : "signed");
    if (name.ends_with("be"))
        instead += std::string(instead.empty() ? "" : "; ") + "native byte order";
    return instead.empty() ? does : does + " (" + instead + ")";
}

// Each converter's row, its swresample row and what that row converts.
struct Compared
{
    std::string row, swrRow, swrDoes;
};
std::vector<Compared>& compared()
{
    static std::vector<Compared> c;
    return c;
}

// Every format at 16 channels; the common ones at 2 and 8.
[[maybe_unused]] const bool registered = [] {
    for (Direction dir : {Direction::Unpack, Direction::Pack}) {
        const std::string way = dir == Direction::Unpack ? "unpack/" : "pack/";
        for (int chans : {2, 8, 16}) {
            const std::string prefix = way + std::to_string(chans) + "ch/";
            std::vector<int> formats = {PCM_S16LE, PCM_S24LE, PCM_S32LE};
            if (chans == kHardwareChannels) {
                formats.clear();
                for (int format = PCM_U8; format <= PCM_S32BE; ++format)
                    formats.push_back(format);
            }
            std::vector<std::string> swrRows;
            for (int format : formats) {
                Layout stream {chans, format};
                const std::string swrRow = prefix + swrName(format) + "/swresample";
                for (const Build& build : kBuilds) {
                    const std::string row = prefix + formatName(format) + "/" + build.name;
                    benchmark::RegisterBenchmark(row.c_str(), benchRepack, build.tables, dir, stream);
                    compared().push_back({row, swrRow, swrDoes(dir, chans, format)});
                }
                if (std::find(swrRows.begin(), swrRows.end(), swrRow) == swrRows.end()) {
                    swrRows.push_back(swrRow);
                    benchmark::RegisterBenchmark(swrRow.c_str(), benchSwr, dir, stream);
                }
            }
        }
    }
    benchmark::RegisterBenchmark("memcpy/16ch/s32le", benchMemcpy);
    return true;
}();

} // namespace

namespace {

// Keeps each row's CPU time per iteration: the median aggregate where the run has one, else the runs'.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.str()] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration)
                times[run.run_name.str()].push_back(run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // 0 when the row did not run.
    double cpuTime(const std::string& row) const
    {
        if (const auto m = medians.find(row); m != medians.end())
            return m->second;
        const auto t = times.find(row);
        if (t == times.end() || t->second.empty())
            return 0.0;
        std::vector<double> v = t->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

private:
    std::map<std::string, double> medians;
    std::map<std::string, std::vector<double>> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double copy = reporter.cpuTime("memcpy/16ch/s32le");
    std::printf(
        "\nrate ratios (CPU time of the anchor over the converter's; above 1: the converter is faster):\n");
    std::printf("  %-28s %8s %8s  %s\n", "converter", "x swr", "x memcpy", "swresample row converts");
    // "-" where the anchor did not run (a filter left it out).
    auto ratio = [](double anchor, double t) {
        char text[16] = "-";
        if (anchor > 0.0)
            std::snprintf(text, sizeof text, "%.2f", anchor / t);
        return std::string(text);
    };
    for (const Compared& c : compared()) {
        const double t = reporter.cpuTime(c.row);
        if (t <= 0.0)
            continue;
        std::printf("  %-28s %8s %8s  %s\n", c.row.c_str(), ratio(reporter.cpuTime(c.swrRow), t).c_str(),
            ratio(copy, t).c_str(), c.swrDoes.c_str());
    }
    return 0;
}
