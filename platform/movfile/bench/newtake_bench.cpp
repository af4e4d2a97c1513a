// What making a take's file costs (WriteAtoms, one picture, Close) in a folder that already holds N
// entries: the writer lists the folder for hidden files a stopped writer left, once per take. Entries are
// plain files, as a medium's clips are; the folder is under $MOVFILE_BENCH_DIR, else the system's temporary
// directory. ZEL_BENCH_SMOKE set (CI's one short run): 0 and 1000 entries.
#include "../tests/movietestsupport.h"

#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace movtest;

namespace {

std::string benchRoot()
{
    const char* dir = std::getenv("MOVFILE_BENCH_DIR");
    return dir && *dir ? dir : std::filesystem::temp_directory_path().string();
}

void BM_NewTake(benchmark::State& state)
{
    const int entries = int(state.range(0));
    std::string dir = benchRoot() + "/newtake-XXXXXX";
    if (!::mkdtemp(dir.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    for (int i = 0; i < entries; ++i)
        writeFile(dir + "/Clip1TK" + std::to_string(i) + ".mov", Bytes(16, 1));
    MovieInput in;
    in.video = videoRecord(movfile::fourcc("apch"), 1920, 1080, 30000, 1001, 0);
    in.frames.push_back(Bytes(100000, 7));
    int take = 0;
    for (auto _ : state) {
        CQTStreaming w;
        const std::string path = dir + "/take" + std::to_string(take++) + ".mov";
        if (!setUpWriter(w, in) || !w.WriteAtoms(path, 480, 2)
            || !w.WriteVideoFrameToChunk(0, in.frames[0].data(), unsigned(in.frames[0].size()))
            || !w.Close()) {
            state.SkipWithError("writing failed");
            break;
        }
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

void newTakeArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(0)->Arg(1000);
    if (!std::getenv("ZEL_BENCH_SMOKE"))
        b->Arg(10000);
}

BENCHMARK(BM_NewTake)->Apply(newTakeArgs)->Unit(benchmark::kMicrosecond);
