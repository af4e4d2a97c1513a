// The logging hot path: a filtered-out call must cost no formatting; an accepted one only queues.
#include "daxlog.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

QTemporaryDir& logDir()
{
    static QTemporaryDir dir;
    return dir;
}

void setUpDefaultLog(int level)
{
    static bool opened = false;
    if (!opened) {
        daxLogOpenFile(logDir().filePath("bench.log"));
        opened = true;
    }
    daxLogSetLevel(level);
}

void BM_FilteredOut(benchmark::State& state)
{
    setUpDefaultLog(DaxLogWarning);
    int frame = 0;
    for (auto _ : state)
        daxLogOutput(DaxLogDebug, "vtrobject", __LINE__, "frame %d of %s at %f\n", ++frame, "clip", 29.97);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilteredOut);

// Formats, stamps and queues; the writer thread drains the file in the background.
void BM_Written(benchmark::State& state)
{
    setUpDefaultLog(DaxLogDebug);
    int frame = 0;
    for (auto _ : state)
        daxLogOutput(DaxLogDebug, "vtrobject", __LINE__, "frame %d of %s at %f\n", ++frame, "clip", 29.97);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Written)->Iterations(200000);

} // namespace
