// The layout arithmetic: pure functions of the drive's size and block size.
#include "partitionlayout.h"

#include <bit>
#include <limits>

namespace diskprep {

bool blockSizeSupported(std::uint64_t blockBytes)
{
    return std::has_single_bit(blockBytes) && blockBytes >= kMinBlockBytes && blockBytes <= kMaxBlockBytes;
}

std::uint64_t reducedBlocks(std::uint64_t blockBytes)
{
    return kReducedBytes / blockBytes;
}

PartitionLayout partitionLayoutCompute(std::uint64_t blocks, std::uint64_t blockBytes, bool marker)
{
    PartitionLayout l;
    l.blockBytes = blockBytes;
    l.blocks = blocks;
    if (!blockSizeSupported(blockBytes)) {
        l.status = LayoutStatus::BadBlockSize;
        return l;
    }
    if (blocks < kMinimumBytes / blockBytes) {
        l.status = LayoutStatus::TooSmall;
        return l;
    }
    // Partitions start on 4096-byte boundaries; blocks of 4096 bytes or more are aligned already.
    l.alignment = blockBytes < 4096 ? 4096 / blockBytes : 1;
    const std::uint64_t a = l.alignment;
    l.espFirst = ((kTableBlocks - 1 + a) / a) * a;
    l.espLast = l.espFirst + kESPBytes / blockBytes - 1;
    l.dataFirst = ((l.espLast + 1 + a - 1) / a) * a;
    l.reserve = kReserveBytes / blockBytes;
    if (marker) {
        // A drive no larger than the reduced size would put partition 2 past its end.
        const std::uint64_t m = reducedBlocks(blockBytes);
        l.reduced = blocks > m;
        l.markerIgnored = !l.reduced;
        l.reduction = l.reduced ? blocks - m : 0;
    }
    // Below 2^63 blocks for every supported block size, so the signed arithmetic cannot overflow.
    const std::int64_t n = static_cast<std::int64_t>(blocks);
    l.dataBlocksUnaligned = n - static_cast<std::int64_t>(kTableBlocks + l.reserve + l.reduction) + 1
        - static_cast<std::int64_t>(l.dataFirst);
    l.dataBlocks = l.dataBlocksUnaligned > 0
        ? l.dataBlocksUnaligned / static_cast<std::int64_t>(a) * static_cast<std::int64_t>(a)
        : l.dataBlocksUnaligned;
    if (l.dataBlocks <= 0) {
        l.status = LayoutStatus::TooSmall;
        return l;
    }
    l.dataLast = l.dataFirst + static_cast<std::uint64_t>(l.dataBlocks) - 1;
    if (l.espFirst < kTableBlocks || l.dataFirst <= l.espLast
        || l.dataLast > blocks - kTableBlocks - l.reserve)
        l.status = LayoutStatus::TooSmall;
    return l;
}

std::uint32_t pmbrSizeField(std::uint64_t lastBlock)
{
    // A drive too large for the field gets all ones, as UEFI asks.
    return lastBlock > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                 : static_cast<std::uint32_t>(lastBlock);
}

std::vector<LayoutListingRow> layoutListing(const PartitionLayout& l)
{
    const std::uint64_t n = l.blocks;
    return {
        {"  PMBR : ", 0, 0, 1},
        {"   PTH : ", 1, 1, 1},
        {"   PEA : ", 2, 33, 32},
        {"ESP  1 : ", l.espFirst, l.espLast, l.espLast - l.espFirst + 1},
        {"HFS+ 2 : ", l.dataFirst, l.dataLast, static_cast<std::uint64_t>(l.dataBlocks)},
        {"unused : ", l.dataLast + 1, l.dataLast + l.reserve, l.reserve},
        {"bk PEA : ", n - 33, n - 2, 32},
        {"bk PTH : ", n - 1, n - 1, 1},
    };
}

} // namespace diskprep
