// Where the standard layout puts the partition tables and the two partitions, in logical blocks.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace diskprep {

constexpr std::uint64_t kESPBytes = 209'715'200; // partition 1, 200 MiB
constexpr std::uint64_t kReserveBytes = 134'217'728; // left free before the backup table, 128 MiB
constexpr std::uint64_t kMinimumBytes = 2'147'483'648; // smallest drive taken, 2 GiB
constexpr std::uint64_t kReducedBytes = 53'687'091'200; // size used with the marker file, 50 GiB
constexpr std::uint64_t kTableBlocks = 34; // protective MBR, GPT header, 32 blocks of entries
constexpr std::uint64_t kMinBlockBytes = 512;
constexpr std::uint64_t kMaxBlockBytes = 65'536;

enum class LayoutStatus {
    Ok,
    BadBlockSize, // 0, not a power of two, or outside 512 .. 65536
    TooSmall, // under 2 GiB, or no room left for partition 2
};

// Every quantity is a count of logical blocks of blockBytes (B) on a drive of blocks (N).
struct PartitionLayout
{
    LayoutStatus status = LayoutStatus::Ok;
    std::uint64_t blockBytes = 0;
    std::uint64_t blocks = 0;
    std::uint64_t alignment = 0; // A
    std::uint64_t espFirst = 0; // S1
    std::uint64_t espLast = 0; // E1
    std::uint64_t dataFirst = 0; // S2
    std::uint64_t dataLast = 0; // E2
    std::int64_t dataBlocksUnaligned = 0;
    std::int64_t dataBlocks = 0; // L2
    std::uint64_t reserve = 0; // R
    std::uint64_t reduction = 0; // C
    bool reduced = false; // the marker file was present and is used
    bool markerIgnored = false; // the marker file was present but the drive is not larger than 50 GiB
};

bool blockSizeSupported(std::uint64_t blockBytes);

// Blocks of the reduced drive the marker file asks for (M); blockBytes must be supported.
std::uint64_t reducedBlocks(std::uint64_t blockBytes);

// The whole layout, checked before anything is written: status is Ok only when every partition fits.
PartitionLayout partitionLayoutCompute(std::uint64_t blocks, std::uint64_t blockBytes, bool marker);

// The protective MBR's size field for a drive whose last block is lastBlock.
std::uint32_t pmbrSizeField(std::uint64_t lastBlock);

struct LayoutListingRow
{
    std::string_view label;
    std::uint64_t first;
    std::uint64_t last;
    std::uint64_t count;
};

// The rows of the layout listing printed before the table is written, in disk order.
std::vector<LayoutListingRow> layoutListing(const PartitionLayout& layout);

} // namespace diskprep
