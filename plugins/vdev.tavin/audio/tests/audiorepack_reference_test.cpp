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
    const int bytes = pcmBytesPerSample(format);
    for (const Build& build : builds()) {
        if (!build.runsHere)
            continue;
        for (int chans = 1; chans <= kHardwareChannels; ++chans) {
            for (int frames : kFrameCounts) {
                for (const auto& offset : kOffsets) {
                    SCOPED_TRACE(std::string(build.name) + ", " + std::to_string(chans) + " channels, "
                        + std::to_string(frames) + " frames, offsets " + std::to_string(offset[0]) + "/"
                        + std::to_string(offset[1]));
                    const std::size_t streamBytes = std::size_t(frames) * chans * bytes;
                    const std::size_t hwBytes = std::size_t(frames) * kHardwareFrameBytes;
                    const unsigned seed = unsigned(format * 1000 + chans * 50 + frames);

                    // Unpack: the table's cell for a 16-channel S32LE source is the copy in the pack table.
                    const Converter unpack = chans == kHardwareChannels && format == kHardwareFormat
                        ? build.tables->pack[chans - 1][format - PCM_U8]
                        : build.tables->unpack[chans - 1][format - PCM_U8];
                    GuardedBuffer src(streamBytes, offset[0]);
                    const std::vector<unsigned char> stream = randomBytes(streamBytes, seed);
                    std::copy(stream.begin(), stream.end(), src.data());
                    GuardedBuffer hw(hwBytes, offset[1]);
                    std::vector<unsigned char> expectedHw(hwBytes);
                    referenceUnpack(chans, format, stream.data(), expectedHw.data(), frames);
                    unpack(hw.data(), src.data(), frames);
                    ASSERT_EQ(hw.contents(), expectedHw) << "unpack";
                    ASSERT_TRUE(hw.untouchedOutside()) << "unpack";

                    GuardedBuffer hwSrc(hwBytes, offset[0]);
                    const std::vector<unsigned char> words = randomBytes(hwBytes, seed + 1);
                    std::copy(words.begin(), words.end(), hwSrc.data());
                    GuardedBuffer out(streamBytes, offset[1]);
                    std::vector<unsigned char> expectedStream(streamBytes);
                    referencePack(chans, format, words.data(), expectedStream.data(), frames);
                    build.tables->pack[chans - 1][format - PCM_U8](out.data(), hwSrc.data(), frames);
                    ASSERT_EQ(out.contents(), expectedStream) << "pack";
                    ASSERT_TRUE(out.untouchedOutside()) << "pack";
                    ASSERT_TRUE(src.untouchedOutside() && hwSrc.untouchedOutside());
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioRepackReference, testing::Range(int(PCM_U8), int(PCM_S32BE) + 1),
    [](const testing::TestParamInfo<int>& info) { return std::string(formatName(info.param)); });
