// Every build of the converters against the sample-by-sample rules: every channel count and format, both
// directions, odd frame counts and unaligned blocks, nothing written outside the block.
#include "audiorepack.h"
#include "repackreference.h"
#include "repacktables.h"
#include "repacktestutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavinaudio;
using namespace tavinaudio::detail;
using namespace repacktest;

namespace {

struct Build
{
    const char* name;
    const RepackTables* tables;
    bool runsHere;
};

std::vector<Build> builds()
{
    std::vector<Build> all = {{"portable", &kPortableTables, true}};
#if defined(TAVINAUDIO_HAVE_SSSE3)
    all.push_back({"ssse3", &kSsse3Tables, bool(__builtin_cpu_supports("ssse3"))});
#endif
    return all;
}

// Frame counts around the converters' block sizes: the last frames of a block take other code.
const int kFrameCounts[] = {1, 2, 3, 4, 5, 7, 16, 33};
// Source and target offsets from an aligned address.
const std::size_t kOffsets[][2] = {{0, 0}, {1, 3}, {3, 1}, {2, 6}};

} // namespace

class AudioRepackReference : public testing::TestWithParam<int>
{
};

TEST_P(AudioRepackReference, EveryBuildMatchesTheRulesSampleBySample)
{
    const int format = GetParam();
    for (const Build& build : builds()) {
        if (!build.runsHere)
            continue;
        for (int chans = 1; chans <= kHardwareChannels; ++chans) {
            // A 16-channel S32LE source has no unpack cell: the copy in the pack table serves it.
            const Converter unpackCell = chans == kHardwareChannels && format == kHardwareFormat
                ? build.tables->pack[chans - 1][format - PCM_U8]
                : build.tables->unpack[chans - 1][format - PCM_U8];
            const Converter packCell = build.tables->pack[chans - 1][format - PCM_U8];
            const auto unpack = [&](void* dst, const void* src, int frames) {
                unpackCell(dst, src, frames);
                return true;
            };
            const auto pack = [&](void* dst, const void* src, int frames) {
                packCell(dst, src, frames);
                return true;
            };
            for (int frames : kFrameCounts) {
                for (const auto& offset : kOffsets) {
                    const char* fault
                        = referenceMismatch(unpack, pack, chans, format, frames, offset[0], offset[1]);
                    ASSERT_EQ(fault, nullptr)
                        << fault << ": " << build.name << ", " << chans << " channels, " << frames
                        << " frames, offsets " << offset[0] << "/" << offset[1];
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioRepackReference, testing::Range(int(PCM_U8), int(PCM_S32BE) + 1),
    [](const testing::TestParamInfo<int>& info) { return std::string(formatName(info.param)); });
