// What the media scan pays for movies left without index. ScanUnfinishedTakes/N: N takes of five seconds
// (ProRes 1080 29.97, 8 mono 24-bit tracks) killed after their last flush, recovered one after the other,
// as a scan finds them. HostileFile/MiB/marks: the head of a killed take without sound followed by pictures
// of the smallest size a ProRes 1080 picture recovery takes can have, with forged marks of that take (its
// identifier and the next numbers copied) after the last picture (marks 0) or after every one (marks 1),
// every picture walked and indexed: the most work a forged file of that size can make recovery do; marks 2:
// every other mark damaged, so that recovery walks over a damaged stretch at every second picture (and
// keeps every second picture). Each iteration starts from fresh copies (not timed).
// The directory is $MOVFILE_BENCH_DIR, else the system's temporary directory. ZEL_BENCH_SMOKE set (CI's one
// short run of every benchmark): one-second takes and small files.
#include "../tests/movietestsupport.h"

#include "movfile/cqtrecovery.h"
#include "movfile/qtfourcc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>

using namespace movtest;

namespace {

const bool kSmoke = std::getenv("ZEL_BENCH_SMOKE") != nullptr;
const unsigned kFrames = kSmoke ? 30 : 150;
constexpr unsigned kTracks = 8;
// The smallest ProRes 1920x1080 picture recovery takes: atom, frame and picture headers, the slice
// table's two bytes for each of the 15 x 68 slices, and a byte of each slice.
constexpr std::uint32_t kSlices = 15 * 68;
constexpr std::uint32_t kMinPicture = 8 + 20 + 8 + 3 * kSlices;

struct Takes
{
    std::unique_ptr<TempDir> dir;
    std::string work;
    std::string take; // with sound
    std::string silent; // the head of a take without sound tracks

    Takes()
    {
        dir = std::make_unique<TempDir>();
        const char* env = std::getenv("MOVFILE_BENCH_DIR");
        work = (env && *env ? std::string(env) : std::filesystem::temp_directory_path().string())
            + "/movfile-recovery-bench-" + std::to_string(::getpid());
        std::filesystem::create_directories(work);
        MovieInput in;
        const std::vector<Bytes> distinct
            = makeProResFrames(dir->path(), 1920, 1080, "30000/1001", 8, true, 0);
        for (unsigned i = 0; i < kFrames; ++i)
            in.frames.push_back(distinct[i % distinct.size()]);
        in.video = videoRecord(movfile::fourcc("apco"), 1920, 1080, 30000, 1001, 1);
        in.audio = audioRecord(movfile::fourcc("in24"), true, 3, 48000);
        in.audioTracks = kTracks;
        const std::size_t samples = std::size_t(kFrames) * 48000 * 1001 / 30000;
        for (unsigned t = 0; t < kTracks; ++t)
            in.channels.push_back(channelBytes(samples * 3, t));
        in.directIO = false;
        take = dir->file("take.mov");
        in.crashCopy = take;
        if (!writeMovie(dir->file("take-finished.mov"), in))
            throw std::runtime_error("could not write the take");
        MovieInput head = in;
        head.audioTracks = 0;
        head.channels.clear();
        head.frames.resize(1);
        silent = dir->file("silent.mov");
        head.crashCopy = silent;
        if (!writeMovie(dir->file("silent-finished.mov"), head))
            throw std::runtime_error("could not write the silent take");
    }
    ~Takes()
    {
        std::error_code ec;
        std::filesystem::remove_all(work, ec);
    }
};

Takes& takes()
{
    static Takes t;
    return t;
}

void BM_ScanUnfinishedTakes(benchmark::State& state)
{
    Takes& t = takes();
    const int n = int(state.range(0));
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            paths.push_back(t.work + "/take" + std::to_string(i) + ".mov");
            std::filesystem::copy_file(
                t.take, paths.back(), std::filesystem::copy_options::overwrite_existing);
        }
        state.ResumeTiming();
        for (const std::string& p : paths) {
            const CQTRecovery::Report r = CQTRecovery::Recover(p);
            if (r.outcome != CQTRecovery::Outcome::Recovered)
                state.SkipWithError(r.message.c_str());
            bytes += r.keptBytes;
        }
    }
    state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_ScanUnfinishedTakes)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostileFile(benchmark::State& state)
{
    Takes& t = takes();
    // The silent take's head and first picture, then as many smallest pictures as fill the size.
    Bytes file = readFile(t.silent);
    const std::uint64_t size = std::uint64_t(state.range(0)) << 20;
    // Frame header: 1920x1080 progressive. Picture header: its size, 1020 slices of eight macroblocks,
    // each of one byte after the slice table.
    Bytes picture(kMinPicture, 0);
    const std::uint32_t pictureBytes = kMinPicture - 28;
    const std::uint8_t header[] = {std::uint8_t(kMinPicture >> 24), std::uint8_t(kMinPicture >> 16),
        std::uint8_t(kMinPicture >> 8), std::uint8_t(kMinPicture), 'i', 'c', 'p', 'f', 0, 20, 0, 0, 0, 0, 0,
        0, 1920 >> 8, 1920 & 255, 1080 >> 8, 1080 & 255, 0, 0, 0, 0, 0, 0, 0, 0, 8 << 3,
        std::uint8_t(pictureBytes >> 24), std::uint8_t(pictureBytes >> 16), std::uint8_t(pictureBytes >> 8),
        std::uint8_t(pictureBytes), std::uint8_t(kSlices >> 8), std::uint8_t(kSlices), 0x30};
    std::copy(std::begin(header), std::end(header), picture.begin());
    for (std::uint32_t i = 0; i < kSlices; ++i)
        picture[36 + 2 * i + 1] = 1;
    // The take's identifier, the last field of its layout record (after ftyp and the reserve's header).
    constexpr std::size_t kRecordAt = 28;
    const std::size_t recordBytes = std::size_t(file[kRecordAt]) << 24
        | std::size_t(file[kRecordAt + 1]) << 16 | std::size_t(file[kRecordAt + 2]) << 8
        | file[kRecordAt + 3];
    const Bytes take(file.begin() + std::ptrdiff_t(kRecordAt + recordBytes - 8),
        file.begin() + std::ptrdiff_t(kRecordAt + recordBytes));
    std::uint32_t number = 1; // the head's picture is chunk 0
    const auto mark = [&] {
        const bool damaged = state.range(1) == 2 && number % 2 == 1;
        const std::uint8_t head[] = {0, 0, 0, 20, 'z', 'm', 'r', std::uint8_t(damaged ? 'x' : 'k')};
        file.insert(file.end(), std::begin(head), std::end(head));
        file.insert(file.end(), take.begin(), take.end());
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(std::uint8_t(number >> shift));
        ++number;
    };
    const bool everyPicture = state.range(1) != 0;
    while (file.size() + picture.size() + 2 * 20 <= size) {
        file.insert(file.end(), picture.begin(), picture.end());
        if (everyPicture)
            mark();
    }
    if (!everyPicture)
        mark();
    const std::string path = t.work + "/hostile.mov";
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(path, file);
        state.ResumeTiming();
        const CQTRecovery::Report r = CQTRecovery::Recover(path);
        if (r.outcome != CQTRecovery::Outcome::Recovered)
            state.SkipWithError(r.message.c_str());
        state.counters["pictures"] = r.videoFrames;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * file.size()));
}
BENCHMARK(BM_HostileFile)
    ->ArgNames({"MiB", "marks"})
    ->ArgsProduct({{kSmoke ? 4 : 64, kSmoke ? 8 : 256}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
