// MediaCache::ScanMedia of a directory of 1000 small movies (one ffmpeg-made movie copied).
#include "mirex/media_cache.h"

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Must stay at or below MediaCache::kMaxClips (4096): a longer list is cut to that capacity, and
// the count check after the timing loop would then fail.
constexpr int kMovies = 1000;

class MediaDirectory
{
public:
    MediaDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "scanmedia_XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so pattern holds the real directory
        // name afterwards.
        if (!mkdtemp(pattern.data()))
            std::abort();
        path = pattern;
        const std::string first = path + "/Clip1TK1.mov";
        const std::string command = "ffmpeg -y -hide_banner -loglevel error -nostdin -f lavfi -i "
                                    "testsrc=size=64x486:rate=25 -frames:v 2 -c:v prores_ks -profile:v 0 "
            + first;
        if (std::system(command.c_str()) != 0)
            std::abort();
        // Starts at 2 because ffmpeg has already written take 1; together they make kMovies files.
        for (int i = 2; i <= kMovies; ++i) {
            const std::string copy = path + "/Clip1TK" + std::to_string(i) + ".mov";
            std::filesystem::copy_file(first, copy);
            // 7919 shares no factor with 1000, so the copies get distinct times out of step with
            // their take numbers: take 2 gets 1000838, take 3 gets 1000757.
            const struct timeval times[2]
                = {{1000000 + (i * 7919) % kMovies, 0}, {1000000 + (i * 7919) % kMovies, 0}};
            utimes(copy.c_str(), times);
        }
    }
    ~MediaDirectory() { std::filesystem::remove_all(path); }

    std::string path;
};

void BM_ScanMedia(benchmark::State& state)
{
    // Static, because the library may call this function several times while settling the
    // iteration count; the movies are made once, outside the timed loop, and removed at process
    // exit.
    static MediaDirectory media;
    // The process id keeps these segments apart from the "NewCache" ones and from those of a
    // concurrent run.
    const std::string prefix = "scanBench" + std::to_string(getpid());
    {
        zel::media::MediaCache cache(prefix);
        for (auto _ : state) {
            if (!cache.ScanMedia(media.path, 0))
                state.SkipWithError("ScanMedia failed");
        }
        if (cache.GetClips().size() != size_t(kMovies))
            state.SkipWithError("not every movie was cached");
    }
    // kIsRate divides by elapsed time, wall time here because of UseRealTime: 10 scans in 2 s give
    // 5000 clips/s.
    state.counters["clips/s"]
        = benchmark::Counter(double(state.iterations()) * kMovies, benchmark::Counter::kIsRate);
    // Shared memory names outlive the process until unlinked; the inner scope has already
    // destroyed the cache by now.
    shm_unlink(("/" + prefix + "SharedClipCache_shm").c_str());
    shm_unlink(("/" + prefix + "SharedPlaylistCache_shm").c_str());
}
BENCHMARK(BM_ScanMedia)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
