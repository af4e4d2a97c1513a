// The graphics stand-in against the LCD's 60 Hz frame (16.7 ms): a full redraw of text in ten viewports in
// one update bracket, the PNG write of one flush, and as the anchor a copy of the whole framebuffer.
#include "ramtex/ramtex.h"
#include "ramtex/ramtexsim.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void defineTenViewports()
{
    ginit();
    for (int vp = 1; vp <= 10; ++vp) {
        gselvp(SGUCHAR(vp));
        gresetvp();
        gselfont(vp % 2 ? ariel18 : Arial_Narrow_14x18);
        gsetvp(5, GYT((vp - 1) * 24), 311, GYT((vp - 1) * 24 + 20));
        gi_setmode(0x280);
    }
}

void Anchor_FramebufferCopy(benchmark::State& state)
{
    std::vector<uint32_t> from(GDISPW * GDISPH, 0xFF019CDC), to(GDISPW * GDISPH);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Anchor_FramebufferCopy);

void Redraw_TenViewportsOfText(benchmark::State& state)
{
    defineTenViewports();
    char line[32];
    int n = 0;
    for (auto _ : state) {
        ghw_setupdate(0);
        for (int vp = 1; vp <= 10; ++vp) {
            std::snprintf(line, sizeof line, "Input 1080i59.94 %06d", n++);
            gselvp(SGUCHAR(vp));
            gclrvp();
            gputs(line);
        }
        ghw_setupdate(1);
    }
}
BENCHMARK(Redraw_TenViewportsOfText)->Unit(benchmark::kMicrosecond);

void Flush_PngWrite(benchmark::State& state)
{
    defineTenViewports();
    for (int vp = 1; vp <= 10; ++vp)
        gputs_vp(SGUCHAR(vp), "Record  00:01:02:03  A1 A2");
    const std::string path = "/tmp/ramtex_bench-" + std::to_string(::getpid()) + ".png";
    for (auto _ : state) {
        if (!ramtexsim::writeScreen(path))
            state.SkipWithError("PNG write failed");
    }
    std::remove(path.c_str());
    std::remove(ramtexsim::textPathFor(path).c_str());
}
BENCHMARK(Flush_PngWrite)->Unit(benchmark::kMillisecond);

} // namespace
