// The layout arithmetic for 512- and 4096-byte blocks, small and huge drives, with and without the marker.
#include "partitionlayout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace diskprep {
namespace {

// Checks the layout computation against tables of drive sizes, with no device or image involved.
// One parameterised test passes a row of kCases to partitionLayoutCompute, compares the result
// field by field, then checks relations that do not depend on the row: partition size, alignment
// and a listing that ends on the drive's last block. A second test passes the rows of kRefusals
// and looks only at the status. The expected numbers live in the tables, so another drive size
// needs a new row and no new code.
constexpr std::uint64_t kTwoPow32 = 4'294'967'296;

// Inputs first, then the expected layout. In B512_2GiB, 4'194'304 blocks less 33 at the end, less
// the reserve of 262'144, less the data start of 409'640 leave 3'522'487; rounded down to a
// multiple of 8 blocks (4096 bytes) that is 3'522'480.
struct Case
{
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::uint64_t blocks;
    std::uint64_t blockBytes;
    bool marker;
    // Block numbers with both ends included: 40 to 409'639 is 409'600 blocks.
    std::uint64_t espFirst, espLast, dataFirst, dataLast;
    std::int64_t dataBlocksUnaligned, dataBlocks;
    // In blocks, and 128 MiB whatever the block size: 262'144 * 512 = 32'768 * 4096 = 16'384 *
    // 8192.
    std::uint64_t reserve;
    // A set marker leads to one or the other. The 64 GiB rows are laid out as if the drive had 50
    // GiB, so the 512-byte one ends its data at 104'595'415 like the 50 GiB row; at 50 GiB or less
    // the marker changes nothing.
    bool reduced, markerIgnored;
    // The last block's number, held at 0xFFFFFFFF when it needs more than 32 bits, as for 2^32 + 1
    // blocks.
    std::uint32_t pmbrSize;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

using S = LayoutStatus;
// clang-format off
const Case kCases[] = {
//   name                       N                  B     marker S1   E1       S2       E2             L2 unaligned    L2             R        reduced ignored pmbr size
    {"B512_2GiB",               4'194'304,         512,  false, 40,  409'639, 409'640, 3'932'119,     3'522'487,      3'522'480,     262'144, false, false, 4'194'303},
    {"B512_4GiB",               8'388'608,         512,  false, 40,  409'639, 409'640, 8'126'423,     7'716'791,      7'716'784,     262'144, false, false, 8'388'607},
    {"B512_4GiB_MarkerIgnored", 8'388'608,         512,  true,  40,  409'639, 409'640, 8'126'423,     7'716'791,      7'716'784,     262'144, false, true,  8'388'607},
    {"B512_50GiB_MarkerIgnored",104'857'600,       512,  true,  40,  409'639, 409'640, 104'595'415,   104'185'783,    104'185'776,   262'144, false, true,  104'857'599},
    {"B512_64GiB_Marker",       134'217'728,       512,  true,  40,  409'639, 409'640, 104'595'415,   104'185'783,    104'185'776,   262'144, true,  false, 134'217'727},
    {"B512_Over2Pow32",         kTwoPow32 + 1,     512,  false, 40,  409'639, 409'640, 4'294'705'119, 4'294'295'480,  4'294'295'480, 262'144, false, false, 0xFFFFFFFF},
    {"B4096_2GiB",              524'288,           4096, false, 34,  51'233,  51'234,  491'486,       440'253,        440'253,       32'768,  false, false, 524'287},
    {"B4096_4GiB",              1'048'576,         4096, false, 34,  51'233,  51'234,  1'015'774,     964'541,        964'541,       32'768,  false, false, 1'048'575},
    {"B4096_64GiB_Marker",      16'777'216,        4096, true,  34,  51'233,  51'234,  13'074'398,    13'023'165,     13'023'165,    32'768,  true,  false, 16'777'215},
    {"B4096_Over2Pow32",        kTwoPow32 + 1,     4096, false, 34,  51'233,  51'234,  4'294'934'495, 4'294'883'262,  4'294'883'262, 32'768,  false, false, 0xFFFFFFFF},
    {"B8192_2GiB",              262'144,           8192, false, 34,  25'633,  25'634,  245'726,       220'093,        220'093,       16'384,  false, false, 262'143},
};
// clang-format on

class PartitionLayoutTable : public testing::TestWithParam<Case>
{
};

TEST_P(PartitionLayoutTable, Computes)
{
    const Case& c = GetParam();
    const PartitionLayout l = partitionLayoutCompute(c.blocks, c.blockBytes, c.marker);
    // Fatal, so that a refused drive does not also report a mismatch for each field below.
    ASSERT_EQ(l.status, S::Ok);
    EXPECT_EQ(l.espFirst, c.espFirst);
    EXPECT_EQ(l.espLast, c.espLast);
    EXPECT_EQ(l.dataFirst, c.dataFirst);
    EXPECT_EQ(l.dataLast, c.dataLast);
    EXPECT_EQ(l.dataBlocksUnaligned, c.dataBlocksUnaligned);
    EXPECT_EQ(l.dataBlocks, c.dataBlocks);
    EXPECT_EQ(l.reserve, c.reserve);
    EXPECT_EQ(l.reduced, c.reduced);
    EXPECT_EQ(l.markerIgnored, c.markerIgnored);
    EXPECT_EQ(pmbrSizeField(c.blocks - 1), c.pmbrSize);

    // Partition 1 is 200 MiB; both partitions start on 4096-byte boundaries.
    EXPECT_EQ((l.espLast - l.espFirst + 1) * c.blockBytes, kESPBytes);
    EXPECT_EQ(l.espFirst * c.blockBytes % 4096, 0u);
    EXPECT_EQ(l.dataFirst * c.blockBytes % 4096, 0u);
    EXPECT_EQ(static_cast<std::uint64_t>(l.dataBlocks) * c.blockBytes % 4096, 0u);

    // The listing walks the drive in order: each row after the one before, the last row on the last block.
    const std::vector<LayoutListingRow> rows = layoutListing(l);
    // Fatal, because the checks below index up to rows[7].
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].first, 0u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(rows[i].last - rows[i].first + 1, rows[i].count);
        if (i > 0) {
            EXPECT_GT(rows[i].first, rows[i - 1].last);
        }
    }
    EXPECT_EQ(rows[3].first, l.espFirst);
    EXPECT_EQ(rows[4].last, l.dataLast);
    EXPECT_EQ(rows[6].first, c.blocks - 33);
    EXPECT_EQ(rows[7].last, c.blocks - 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PartitionLayoutTable, testing::ValuesIn(kCases),
    [](const auto& info) { return std::string(info.param.name); });

// Drives the layout refuses before anything is written.
struct Refusal
{
    const char* name;
    std::uint64_t blocks;
    std::uint64_t blockBytes;
    bool marker;
    LayoutStatus status;
    friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }
};

// The first three rows are one block short of 2 GiB, the smallest size accepted in kCases. B0
// describes a drive of zero bytes yet expects BadBlockSize, so the block size has to be judged
// before the drive size.
const Refusal kRefusals[] = {
    {"B512_2GiBLessOneBlock", 4'194'303, 512, false, S::TooSmall},
    {"B512_2GiBLessOneBlock_Marker", 4'194'303, 512, true, S::TooSmall},
    {"B4096_2GiBLessOneBlock", 524'287, 4096, false, S::TooSmall},
    {"B0", 8'388'608, 0, false, S::BadBlockSize},
    {"B256", 8'388'608, 256, false, S::BadBlockSize},
    {"B1000", 8'388'608, 1000, false, S::BadBlockSize},
    {"B131072", 8'388'608, 131'072, false, S::BadBlockSize},
};

class PartitionLayoutRefusal : public testing::TestWithParam<Refusal>
{
};

TEST_P(PartitionLayoutRefusal, Refuses)
{
    const Refusal& c = GetParam();
    EXPECT_EQ(partitionLayoutCompute(c.blocks, c.blockBytes, c.marker).status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PartitionLayoutRefusal, testing::ValuesIn(kRefusals),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace diskprep
