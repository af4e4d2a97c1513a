// diskprep against its anchor on a 1 TiB sparse image on disk: the program itself, and sgdisk making the
// same two partitions followed by dd of the same FAT32 image into partition 1. Also the inflate loop's
// output buffer, 10,240 bytes against 1 MiB. Medians of five runs, printed with their ratios; one run when
// ZEL_BENCH_SMOKE is set (CI's one short run of every benchmark).
#include "espimage.h"
#include "partitionlayout.h"
#include "tesk_partition_p.h"
#include "tests/imagefiles.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace diskprep;

// Measures wall-clock time for whole drive preparations and for single image writes, then prints a
// table. The inputs are built first, outside the clock: a computed layout, an inflated image file
// and two shell commands. Program and anchor then take turns on the drive image, after which both
// buffer sizes take turns on the image file. Each check goes through require, which ends the
// process with status 1, so the table appears only when every run has succeeded.
const int kRuns = std::getenv("ZEL_BENCH_SMOKE") ? 1 : 5;
constexpr std::uint64_t kDriveBytes = 1ull << 40;
const std::string kProgram = ZEL_BUILD_DIR "/bin/diskprep";

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy and takes the middle element: index 2 of five runs, index 0 of one. An even
// count would give the upper of the two middle values, and an empty vector is not allowed.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void require(bool ok, const std::string& what)
{
    if (!ok) {
        std::cerr << "diskprep_bench: " << what << "\n";
        std::exit(1);
    }
}

// The stored image inflated through a buffer of the given size into memory only: the CPU part of the loop.
void inflateOnly(std::size_t bufferBytes)
{
    std::vector<unsigned char> buffer(bufferBytes);
    // The zeroed allocator fields make zlib use its own memory functions.
    z_stream zs {};
    inflateInit(&zs);
    zs.next_in = const_cast<Bytef*>(ESPCompressedData);
    zs.avail_in = static_cast<uInt>(ESPCompressedDataSize);
    int rc = Z_OK;
    std::uint64_t total = 0;
    // Each pass overwrites the same buffer and keeps only the byte count. Input that stops early
    // ends the loop with Z_BUF_ERROR, which the check after the loop then rejects.
    while (rc == Z_OK) {
        zs.next_out = buffer.data();
        zs.avail_out = static_cast<uInt>(bufferBytes);
        rc = inflate(&zs, Z_NO_FLUSH);
        total += bufferBytes - zs.avail_out;
    }
    inflateEnd(&zs);
    require(rc == Z_STREAM_END && total == kESPImageBytes, "the stored image does not inflate");
}

} // namespace

int main(int argc, char** argv)
{
    const char* parent = argc > 1 ? argv[1] : "/var/tmp";
    struct statfs fs = {};
    // On tmpfs the writes and syncs would measure memory rather than a disk.
    require(::statfs(parent, &fs) == 0 && fs.f_type != TMPFS_MAGIC,
        std::string(parent) + " must be a directory on a disk, not tmpfs");
    test::TempDir dir(parent);
    std::filesystem::create_directories(dir.file("root/proc"));
    // Opening and flushing without writing leaves an empty mounts file under the root that
    // ZEL_SYSROOT names.
    std::ofstream(dir.file("root/proc/mounts")).flush();
    const std::vector<std::string> env = {"ZEL_SYSROOT=" + dir.file("root")};

    // The size is passed in sectors: 2^40 / 512 = 2,147,483,648.
    const PartitionLayout l = partitionLayoutCompute(kDriveBytes / 512, 512, false);
    const std::string espImage = dir.file("esp.img");
    // ESPInstall opens its target without creating it, so the file has to exist first.
    test::makeSparse(espImage, kESPImageBytes);
    std::ostringstream quiet;
    require(ESPInstall(espImage.c_str(), 0, quiet), "cannot inflate the FAT32 image: " + quiet.str());

    const std::string drive = dir.file("drive.img");
    // Both partitions use the first and last sectors of the computed layout, so the anchor does
    // not choose its own alignment.
    const std::string sgdisk = "sgdisk -o -n 1:" + std::to_string(l.espFirst) + ":"
        + std::to_string(l.espLast)
        + " -t 1:EF00 -c '1:EFI System Partition' -n 2:" + std::to_string(l.dataFirst) + ":"
        + std::to_string(l.dataLast) + " -t 2:AF00 -c 2:Untitled '" + drive + "'";
    // With seek_bytes the seek value counts bytes, not 1 MiB blocks: a first sector of 2048 gives
    // 1,048,576. notrunc keeps the drive image at its full size, and fsync puts the wait for the
    // disk inside the measured time, as espInflate does with its own fsync.
    const std::string dd = "dd if='" + espImage + "' of='" + drive + "' bs=1M seek="
        + std::to_string(l.espFirst * 512) + " oflag=seek_bytes conv=notrunc,fsync status=none";

    std::vector<double> ours, anchor;
    for (int run = 0; run < kRuns; ++run) {
        // Prepared again before each timed part, but outside the clock, so its cost is in neither
        // result.
        test::makeSparse(drive, kDriveBytes);
        ours.push_back(seconds([&] {
            const test::RunResult r = test::runProgram(kProgram, {drive}, env, dir);
            // Exit status 1 is what counts as success for this program, unlike the 0 expected of
            // the shell commands below.
            require(r.status == 1, "diskprep failed:\n" + r.out + r.err);
        }));
        test::makeSparse(drive, kDriveBytes);
        anchor.push_back(seconds([&] {
            const auto [sgStatus, sgText] = test::shell(sgdisk);
            require(sgStatus == 0, "sgdisk failed: " + sgText);
            const auto [ddStatus, ddText] = test::shell(dd);
            require(ddStatus == 0, "dd failed: " + ddText);
        }));
    }
    std::filesystem::remove(drive);

    struct BufferRun
    {
        std::size_t bytes;
        std::vector<double> written;
        std::vector<double> inflated;
    };
    // The ratio row divides entry 0 by entry 1, so the small buffer has to stay first.
    BufferRun buffers[] = {{kESPInflateBufferBytes, {}, {}}, {1 << 20, {}, {}}};
    for (int run = 0; run < kRuns; ++run) {
        // Both sizes run within each round, so a slow spell of the machine is likelier to touch
        // both than just one.
        for (BufferRun& b : buffers) {
            b.written.push_back(seconds([&] {
                require(espInflate(espImage.c_str(), 0, ESPCompressedData, ESPCompressedDataSize,
                            kESPImageBytes, b.bytes, quiet),
                    "cannot write the FAT32 image: " + quiet.str());
            }));
            b.inflated.push_back(seconds([&] { inflateOnly(b.bytes); }));
        }
    }

    std::printf("drive: 1 TiB sparse image in %s; medians of %d runs\n\n", parent, kRuns);
    std::printf("%-44s %10s\n", "whole preparation", "seconds");
    std::printf("%-44s %10.3f\n", "diskprep (GPT, protective MBR, FAT32 image)", median(ours));
    std::printf("%-44s %10.3f\n", "sgdisk + dd bs=1M conv=fsync", median(anchor));
    // Below 1 means diskprep took less time than the anchor.
    std::printf("%-44s %10.2f\n\n", "ratio diskprep / anchor", median(ours) / median(anchor));
    std::printf("%-44s %10s %12s\n", "inflate buffer", "write+sync", "inflate only");
    for (const BufferRun& b : buffers)
        std::printf("%-44s %9.3fs %10.1fms\n", (std::to_string(b.bytes) + " bytes").c_str(),
            median(b.written), median(b.inflated) * 1000);
    // Above 1 means the smaller buffer was slower.
    std::printf("%-44s %10.2f %12.2f\n", "ratio 10,240 / 1 MiB",
        median(buffers[0].written) / median(buffers[1].written),
        median(buffers[0].inflated) / median(buffers[1].inflated));
    return 0;
}
