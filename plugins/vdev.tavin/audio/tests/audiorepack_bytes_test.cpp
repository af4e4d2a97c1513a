// Byte-exact results of the unpack and pack converters at each format's edges, and round trips.
#include "audiorepack.h"
#include "repacktestutil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace tavinaudio;
using namespace repacktest;

// ---- unpack: stream bytes into the hardware frame ----

struct UnpackCase
{
    // Becomes the last part of the test's name through the lambda at the instantiation, so it must
    // be unique in the suite and made of letters, digits and underscores.
    const char* name;
    // Channels on the stream side; the hardware side of the call is fixed at 16.
    int chans;
    int format;
    const char* src; // the whole source block
    const char* words; // channels 0..chans-1 of each frame, bytes in memory order; the rest must be 0
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter;
// without it a failure would print the struct as raw bytes.
void PrintTo(const UnpackCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioRepackUnpackBytes : public testing::TestWithParam<UnpackCase>
{
};

// Unpacks the source block and compares whole hardware frames, unused channels included. A word is
// little-endian with the sample at its top: U8 7F is one step below mid-scale, so -1, giving FF in
// the last byte and 000000FF in memory. S24BE 123456 is reversed and gets a zero low byte:
// 00563412.
TEST_P(AudioRepackUnpackBytes, WritesSampleInTopBitsAndZeroElsewhere)
{
    const UnpackCase& c = GetParam();
    const std::vector<unsigned char> src = hexBytes(c.src);
    const std::vector<unsigned char> words = hexBytes(c.words);
    const int frameBytes = c.chans * pcmBytesPerSample(c.format);
    // The frame count is derived from the block's length, so a table row must hold whole frames.
    ASSERT_EQ(src.size() % frameBytes, 0u);
    const int frames = int(src.size()) / frameBytes;
    // Also keeps the copy below inside words. For U24BE_2C_stride, 12 source bytes at 6 per frame
    // make 2 frames, so words must hold 2 * 2 * 4 = 16 bytes.
    ASSERT_EQ(words.size(), std::size_t(frames) * c.chans * 4);

    // Starting from zeros makes the comparison cover the channels that the stream does not have.
    std::vector<unsigned char> expected(std::size_t(frames) * kHardwareFrameBytes, 0);
    // The words in the table are dense, while hardware frames lie kHardwareFrameBytes apart, so
    // each frame is copied to its own stride.
    for (int f = 0; f < frames; ++f)
        std::copy_n(words.begin() + f * c.chans * 4, c.chans * 4, expected.begin() + f * kHardwareFrameBytes);

    // Odd addresses on both sides must give the same bytes as aligned ones.
    for (std::size_t offset : {0, 1}) {
        // The filler byte moves the samples to an odd address when offset is 1; reading from the
        // wrong start would bring EE into the result.
        std::vector<unsigned char> shifted(offset, 0xEE);
        shifted.insert(shifted.end(), src.begin(), src.end());
        GuardedBuffer dst(expected.size(), offset);
        // A refused conversion ends the test here, before the target is compared.
        ASSERT_TRUE(
            audioRepack(c.chans, 16, c.format, PCM_S32LE, shifted.data() + offset, dst.data(), frames));
        EXPECT_EQ(dst.contents(), expected) << "offset " << offset;
        EXPECT_TRUE(dst.untouchedOutside());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, AudioRepackUnpackBytes, testing::Values(
    // Unsigned formats are offset binary: silence (mid-scale) becomes 0, 0 the most negative value.
    UnpackCase{"U8",            1, PCM_U8,    "80 00 FF 7F", "00000000 00000080 0000007F 000000FF"},
    UnpackCase{"S8",            1, PCM_S8,    "80 00 FF 7F", "00000080 00000000 000000FF 0000007F"},
    UnpackCase{"S16LE",         2, PCM_S16LE, "1234 ABCD", "00001234 0000ABCD"},
    UnpackCase{"S16BE",         2, PCM_S16BE, "1234 ABCD", "00003412 0000CDAB"},
    UnpackCase{"U16LE",         2, PCM_U16LE, "0080 0000", "00000000 00000080"},
    UnpackCase{"U16BE",         2, PCM_U16BE, "8000 FFFF", "00000000 0000FF7F"},
    UnpackCase{"S16LE_3C_stride", 3, PCM_S16LE, "0100 0200 0300 0400 0500 0600",
                                               "00000100 00000200 00000300 00000400 00000500 00000600"},
    UnpackCase{"S24LE",         1, PCM_S24LE, "563412", "00563412"},
    UnpackCase{"S24BE",         1, PCM_S24BE, "123456", "00563412"},
    UnpackCase{"S24LE_extremes", 4, PCM_S24LE, "FFFF7F 000080 FFFFFF 010000",
                                               "00FFFF7F 00000080 00FFFFFF 00010000"},
    UnpackCase{"S24BE_extremes", 4, PCM_S24BE, "7FFFFF 800000 FFFFFF 000001",
                                               "00FFFF7F 00000080 00FFFFFF 00010000"},
    UnpackCase{"U24LE",         3, PCM_U24LE, "000080 000000 FFFFFF", "00000000 00000080 00FFFF7F"},
    UnpackCase{"U24BE",         3, PCM_U24BE, "800000 000000 FFFFFF", "00000000 00000080 00FFFF7F"},
    UnpackCase{"U24BE_2C_stride", 2, PCM_U24BE, "800000 800001 810203 800004",
                                               "00000000 00010000 00030201 00040000"},
    UnpackCase{"S32LE",         1, PCM_S32LE, "12345678", "12345678"},
    UnpackCase{"S32BE",         1, PCM_S32BE, "12345678", "78563412"},
    UnpackCase{"U32LE",         2, PCM_U32LE, "00000080 00000000", "00000000 00000080"},
    UnpackCase{"U32BE",         2, PCM_U32BE, "80000000 12345678", "00000000 785634 92"}),
    [](const testing::TestParamInfo<UnpackCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---- pack: the hardware frame into stream bytes ----

struct PackCase
{
    const char* name;
    int chans;
    int format;
    const char* words; // channels 0..chans-1 of each hardware frame, bytes in memory order
    const char* dst; // the whole expected target block
};

// Same role as the overload for UnpackCase: failures show the case by its name.
void PrintTo(const PackCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioRepackPackBytes : public testing::TestWithParam<PackCase>
{
};

// The reverse direction: each word is cut to the format's width from the top, then given its sign
// convention and byte order. For U24BE, 78563412 in memory is 0x12345678; dropping the low 8 bits
// leaves 123456, and flipping the top bit gives 923456.
TEST_P(AudioRepackPackBytes, TakesTopBitsOfEachChannel)
{
    const PackCase& c = GetParam();
    const std::vector<unsigned char> words = hexBytes(c.words);
    const std::vector<unsigned char> expected = hexBytes(c.dst);
    // S24BE_15C_2F has 120 bytes of words at 60 per frame, so 2 frames, and its target must be 2 *
    // 15 * 3 = 90 bytes.
    const int frames = int(words.size()) / (4 * c.chans);
    ASSERT_EQ(expected.size(), std::size_t(frames) * c.chans * pcmBytesPerSample(c.format));

    // Channels the target does not take hold noise: they must not leak into it.
    std::vector<unsigned char> src = randomBytes(std::size_t(frames) * kHardwareFrameBytes, 3);
    // Overwrites only the first chans words of each frame. With 5 channels, bytes 0 to 19 come
    // from the table and the remainder of the frame stays random.
    for (int f = 0; f < frames; ++f)
        std::copy_n(words.begin() + f * c.chans * 4, c.chans * 4, src.begin() + f * kHardwareFrameBytes);

    // Only the target is shifted here; the hardware frames are read from the start of src in both
    // passes.
    for (std::size_t offset : {0, 1}) {
        GuardedBuffer dst(expected.size(), offset);
        ASSERT_TRUE(audioRepack(16, c.chans, PCM_S32LE, c.format, src.data(), dst.data(), frames));
        EXPECT_EQ(dst.contents(), expected) << "offset " << offset;
        EXPECT_TRUE(dst.untouchedOutside());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, AudioRepackPackBytes, testing::Values(
    // Truncation: FFFFFF00 (0x00FFFFFF) keeps its top byte 00; 00FFFFFF (-256) gives -1 at 8 and 16 bits.
    PackCase{"S8",          5, PCM_S8,    "78563412 00000080 FFFFFF7F FFFFFF00 00FFFFFF", "12 80 7F 00 FF"},
    PackCase{"U8",          3, PCM_U8,    "00000080 00000000 FFFFFF7F", "00 80 FF"},
    PackCase{"S16LE",       4, PCM_S16LE, "78563412 FFFFFF00 FFFF0000 00FFFFFF", "3412 FF00 0000 FFFF"},
    PackCase{"S16BE",       2, PCM_S16BE, "78563412 00000080", "1234 8000"},
    PackCase{"U16LE",       2, PCM_U16LE, "00000000 78563412", "0080 3492"},
    PackCase{"U16BE",       2, PCM_U16BE, "00000000 FFFFFF7F", "8000 FFFF"},
    PackCase{"S16LE_2C_2F", 2, PCM_S16LE, "00000100 00000200 00000300 00000400", "0100 0200 0300 0400"},
    PackCase{"S24LE",       1, PCM_S24LE, "78563412", "563412"},
    PackCase{"S24BE",       1, PCM_S24BE, "78563412", "123456"},
    PackCase{"S24LE_extremes", 6, PCM_S24LE, "FFFFFF7F 00000080 FFFFFFFF 80000000 80FFFF7F 80FFFFFF",
                                             "FFFF7F 000080 FFFFFF 000000 FFFF7F FFFFFF"},
    PackCase{"S24BE_extremes", 4, PCM_S24BE, "FFFFFF7F 00000080 FF000000 80FFFFFF", "7FFFFF 800000 000000 FFFFFF"},
    PackCase{"U24LE",       3, PCM_U24LE, "00000000 00000080 FFFFFF7F", "000080 000000 FFFFFF"},
    PackCase{"U24BE",       2, PCM_U24BE, "00000000 78563412", "800000 923456"},
    PackCase{"S32LE",       1, PCM_S32LE, "78563412", "78563412"},
    PackCase{"S32BE",       1, PCM_S32BE, "78563412", "12345678"},
    PackCase{"U32LE",       2, PCM_U32LE, "00000000 78563412", "00000080 78563492"},
    PackCase{"U32BE",       2, PCM_U32BE, "00000000 78563412", "80000000 92345678"},
    PackCase{"S24BE_15C_2F", 15, PCM_S24BE,
        "78563412 78563412 78563412 78563412 78563412 78563412 78563412 78563412 78563412 78563412 78563412 78563412 "
        "78563412 78563412 00000080 "
        "FFFFFF7F FFFFFF7F FFFFFF7F FFFFFF7F FFFFFF7F FFFFFF7F FFFFFF7F FFFFFF7F FFFFFF7F FFFFFF7F FFFFFF7F FFFFFF7F "
        "FFFFFF7F FFFFFF7F 00000000",
        "123456 123456 123456 123456 123456 123456 123456 123456 123456 123456 123456 123456 123456 123456 800000 "
        "7FFFFF 7FFFFF 7FFFFF 7FFFFF 7FFFFF 7FFFFF 7FFFFF 7FFFFF 7FFFFF 7FFFFF 7FFFFF 7FFFFF 7FFFFF 7FFFFF 000000"}),
    [](const testing::TestParamInfo<PackCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---- round trips over every channel count and format ----

class AudioRepackRoundTrip : public testing::TestWithParam<int>
{
};

// The round trip is lossless because no format is wider than the 32-bit word, so any random bytes
// are valid input. The order matters: the zero check on hw must come before the noise is written
// into it, and the pack after.
TEST_P(AudioRepackRoundTrip, UnpackThenPackGivesTheSourceBack)
{
    const int format = GetParam();
    const int bytes = pcmBytesPerSample(format);
    // 37 is odd, so code that converts frames in groups of two, four or more also has a remainder
    // to handle.
    const int frames = 37;
    for (int chans = 1; chans <= 16; ++chans) {
        // The channel counts share one test, so this adds the current one to failure messages.
        SCOPED_TRACE("channels " + std::to_string(chans));
        const std::size_t streamBytes = std::size_t(frames) * chans * bytes;
        // The last argument differs for every pair, since chans stays below 100.
        const std::vector<unsigned char> src = randomBytes(streamBytes, unsigned(format * 100 + chans));

        GuardedBuffer hw(std::size_t(frames) * kHardwareFrameBytes);
        ASSERT_TRUE(audioRepack(chans, 16, format, PCM_S32LE, src.data(), hw.data(), frames));
        ASSERT_TRUE(hw.untouchedOutside());
        // Each word holds its sample in the top bits; the low bits and unused channels are zero.
        for (int f = 0; f < frames; ++f) {
            for (int ch = 0; ch < 16; ++ch) {
                const unsigned char* w = hw.data() + f * kHardwareFrameBytes + 4 * ch;
                // The low bytes come first in memory. A 24-bit sample leaves 4 - 3 = 1 byte to
                // check, a 32-bit one leaves none, and a channel beyond the stream's has all 4
                // checked.
                for (int b = 0; b < 4 - (ch < chans ? bytes : 0); ++b)
                    ASSERT_EQ(w[b], 0) << "frame " << f << " channel " << ch;
            }
        }

        // What a pack must ignore: channels beyond the stream's.
        for (int f = 0; f < frames; ++f) {
            // With 16 channels this loop does nothing, as the stream then fills the frame.
            for (int i = chans * 4; i < kHardwareFrameBytes; ++i)
                hw.data()[f * kHardwareFrameBytes + i] = static_cast<unsigned char>(f + i);
        }
        GuardedBuffer back(streamBytes);
        ASSERT_TRUE(audioRepack(16, chans, PCM_S32LE, format, hw.data(), back.data(), frames));
        EXPECT_EQ(back.contents(), src);
        EXPECT_TRUE(back.untouchedOutside());

        // A count of zero reads and writes nothing.
        GuardedBuffer none(0);
        // Zero frames counts as success, not as a bad argument, so both directions must return
        // true.
        EXPECT_TRUE(audioRepack(chans, 16, format, PCM_S32LE, src.data(), none.data(), 0));
        EXPECT_TRUE(audioRepack(16, chans, PCM_S32LE, format, hw.data(), none.data(), 0));
        EXPECT_TRUE(none.untouchedOutside());
    }
}

// Range leaves out its end value, hence the + 1 to include PCM_S32BE. The formats are walked as
// consecutive integers, and formatName must give each a distinct name usable in a test name.
INSTANTIATE_TEST_SUITE_P(Formats, AudioRepackRoundTrip, testing::Range(int(PCM_U8), int(PCM_S32BE) + 1),
    [](const testing::TestParamInfo<int>& info) { return std::string(formatName(info.param)); });
