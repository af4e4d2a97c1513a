// Which pairs of layouts audioRepack serves, over the whole grid of channel counts and format ids.
#include "audiorepack.h"
#include "repacktestutil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace tavinaudio;
using namespace repacktest;

namespace {

// The plain range test on format works because the integer format ids are contiguous from PCM_U8
// to PCM_S32BE; the float formats fall outside it.
bool isStreamLayout(int chans, int format)
{
    return chans >= 1 && chans <= 16 && format >= PCM_U8 && format <= PCM_S32BE;
}

// One side is the board's layout, the other any integer stream layout.
bool expectServed(int srcChans, int dstChans, int srcFmt, int dstFmt)
{
    // Both the channel count and the format must match: 16 channels of S32BE, or 8 channels of
    // S32LE, do not count as the board's layout.
    bool hwSrc = srcChans == 16 && srcFmt == PCM_S32LE;
    bool hwDst = dstChans == 16 && dstFmt == PCM_S32LE;
    // 16C S32LE on both sides satisfies both halves, so a plain copy is served. 16C S32BE on both
    // sides satisfies neither and is refused.
    return (hwDst && isStreamLayout(srcChans, srcFmt)) || (hwSrc && isStreamLayout(dstChans, dstFmt));
}

} // namespace

TEST(AudioRepackDispatch, ServesExactlyThePairsWithTheBoardLayoutOnOneSide)
{
    // The grid runs past both ends of 1 to 16, so off-by-one bounds and negative table indexes
    // would show up.
    const std::vector<int> chans = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 64};
    // Ids far from the valid run come first, then 399 to 416 cover the integer formats and their
    // neighbours, 21 ids in total.
    std::vector<int> formats = {0, 12, -400};
    for (int f = 399; f <= 416; ++f)
        formats.push_back(f);

    // One 16-channel S32LE frame is 64 bytes, the widest source a served pair reads, so this one
    // block serves the whole grid.
    const std::vector<unsigned char> src = randomBytes(kHardwareFrameBytes, 1);
    int unpack = 0, pack = 0, both16 = 0, refused = 0;
    for (int sc : chans) {
        for (int dc : chans) {
            for (int sf : formats) {
                for (int df : formats) {
                    // A fresh buffer for each pair starts out filled with kGuard, so bytes left by
                    // an earlier served pair cannot hide or fake a write.
                    GuardedBuffer dst(kHardwareFrameBytes);
                    bool served = audioRepack(sc, dc, sf, df, src.data(), dst.data(), 1);
                    ASSERT_EQ(served, expectServed(sc, dc, sf, df))
                        << sc << "C " << sf << " -> " << dc << "C " << df;
                    if (!served) {
                        ++refused;
                        // The block itself must still hold the guard value too, since
                        // untouchedOutside looks only at the bytes around it.
                        ASSERT_TRUE(dst.untouchedOutside() && dst.contents() == std::vector(64, kGuard))
                            << "refused pair wrote: " << sc << "C " << sf << " -> " << dc << "C " << df;
                    } else if (sc < 16) {
                        // Served with fewer than 16 source channels means the target must be the
                        // board's layout.
                        ++unpack;
                    } else if (dc < 16) {
                        ++pack;
                    } else {
                        // With 16 channels on both sides the direction is ambiguous, so these
                        // pairs are counted apart.
                        ++both16;
                    }
                }
            }
        }
    }
    // 15 channel counts below 16 times 14 integer formats.
    EXPECT_EQ(unpack, 210);
    EXPECT_EQ(pack, 210);
    // 14 formats into S32LE plus 14 out of S32LE, less the S32LE to S32LE pair that both sets
    // contain: 27.
    EXPECT_EQ(both16, 27);
    EXPECT_EQ(unpack + pack + both16, 447);
    // The grid has 20 * 20 * 21 * 21 = 176400 pairs, so 175953 must be refused.
    EXPECT_EQ(refused, int(chans.size() * chans.size() * formats.size() * formats.size()) - 447);
}

struct DispatchCase
{
    const char* name;
    int srcChans, dstChans, srcFmt, dstFmt, frames;
    // The expected return value; it also decides how many bytes the call may write.
    bool served;
};

// GoogleTest finds this by argument lookup and prints the case name in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const DispatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioRepackDispatchCases : public testing::TestWithParam<DispatchCase>
{
};

// Served pairs write exactly their block; refused ones write nothing at all.
TEST_P(AudioRepackDispatchCases, ResultAndBytesWritten)
{
    const DispatchCase& c = GetParam();
    // A negative count cast to size_t would ask for an enormous vector, so those cases get a
    // source of 4 frames while the call still receives the negative value.
    const int frames = c.frames < 0 ? 4 : c.frames;
    const std::vector<unsigned char> src = randomBytes(std::size_t(frames) * kHardwareFrameBytes, 2);
    // pack_15C_S24BE may write 2 * 15 * 3 = 90 bytes. A refused case gets an empty block, so a
    // write to its first byte already lands in the guard bytes.
    std::size_t written = c.served ? std::size_t(frames) * c.dstChans * pcmBytesPerSample(c.dstFmt) : 0;
    GuardedBuffer dst(written);
    EXPECT_EQ(
        audioRepack(c.srcChans, c.dstChans, c.srcFmt, c.dstFmt, src.data(), dst.data(), c.frames), c.served);
    EXPECT_TRUE(dst.untouchedOutside());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pairs, AudioRepackDispatchCases, testing::Values(
    DispatchCase{"unpack_2C_S16LE",            2, 16, PCM_S16LE, PCM_S32LE, 3, true},
    DispatchCase{"unpack_to_S32BE_refused",    2, 16, PCM_S16LE, PCM_S32BE, 3, false},
    DispatchCase{"unpack_to_15C_refused",      2, 15, PCM_S16LE, PCM_S32LE, 3, false},
    DispatchCase{"copy_16C_S32LE",            16, 16, PCM_S32LE, PCM_S32LE, 3, true},
    DispatchCase{"swap_16C_S32BE_in",         16, 16, PCM_S32BE, PCM_S32LE, 3, true},
    DispatchCase{"swap_16C_S32BE_out",        16, 16, PCM_S32LE, PCM_S32BE, 3, true},
    DispatchCase{"16C_S32BE_both_refused",    16, 16, PCM_S32BE, PCM_S32BE, 3, false},
    DispatchCase{"8C_to_4C_refused",           8,  4, PCM_S32LE, PCM_S32LE, 3, false},
    DispatchCase{"pack_15C_U8",               16, 15, PCM_S32LE, PCM_U8,    2, true},
    DispatchCase{"pack_15C_S24BE",            16, 15, PCM_S32LE, PCM_S24BE, 2, true},
    DispatchCase{"pack_16C_U16LE",            16, 16, PCM_S32LE, PCM_U16LE, 3, true},
    DispatchCase{"pack_from_S16LE_refused",   16,  2, PCM_S16LE, PCM_S16LE, 3, false},
    DispatchCase{"src_chans_0_refused",        0, 16, PCM_S16LE, PCM_S32LE, 3, false},
    DispatchCase{"src_chans_17_refused",      17, 16, PCM_S16LE, PCM_S32LE, 3, false},
    DispatchCase{"dst_chans_0_refused",       16,  0, PCM_S32LE, PCM_S16LE, 3, false},
    DispatchCase{"dst_chans_17_refused",      16, 17, PCM_S32LE, PCM_S16LE, 3, false},
    DispatchCase{"float_in_refused",           2, 16, PCM_Float32LE, PCM_S32LE, 3, false},
    DispatchCase{"float_out_refused",         16,  2, PCM_S32LE, PCM_Float32BE, 3, false},
    DispatchCase{"float_16C_refused",         16, 16, PCM_Float32LE, PCM_S32LE, 3, false},
    DispatchCase{"zero_frames_served",         2, 16, PCM_S24BE, PCM_S32LE, 0, true},
    DispatchCase{"zero_frames_pack_served",   16,  5, PCM_S32LE, PCM_U24LE, 0, true},
    DispatchCase{"negative_frames_refused",    2, 16, PCM_S16LE, PCM_S32LE, -1, false},
    DispatchCase{"min_int_frames_refused",    16,  2, PCM_S32LE, PCM_S16LE, -2147483647 - 1, false},
    DispatchCase{"negative_copy_refused",     16, 16, PCM_S32LE, PCM_S32LE, -5, false}),
    [](const testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });
// clang-format on
