// ffmpeg as referee: its raw PCM decoders and encoders, converted to and from s32le, must give the
// samples that audioRepack gives, for every integer format (unsigned ones included) in both directions.
#include "audiorepack.h"
#include "repacktestutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tavinaudio;
using namespace repacktest;

namespace {

namespace fs = std::filesystem;

constexpr int kChans = 6; // one whole group of four and a partial one
// An odd count, so the last frames do not fill a block of 2, 4, 8 or 16 frames.
constexpr int kFrames = 257;

const char* ffmpegFormat(int format)
{
    // Indexed by distance from PCM_U8, so the order must follow the format ids; an id outside the
    // integer formats would read past the table.
    static const char* const names[] = {"u8", "s8", "u16le", "u16be", "s16le", "s16be", "u24le", "u24be",
        "s24le", "s24be", "u32le", "u32be", "s32le", "s32be"};
    return names[format - PCM_U8];
}

// Owns a uniquely named directory for one test and removes it with its contents, also when an
// assertion returns from the test early.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters in place, so the string must be writable, and
        // m_path is taken from it only after the call succeeds.
        std::string pattern = (fs::temp_directory_path() / "tavinaudio_ffmpeg_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~TempDir() { fs::remove_all(m_path); }
    fs::path operator/(const char* name) const { return m_path / name; }

private:
    fs::path m_path;
};

void writeFile(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    // The stream closes on return, which flushes the data before ffmpeg is started on the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<unsigned char> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so missing output shows up as a mismatch
    // in the caller.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Converts a raw kChans-channel file from one raw format to another with ffmpeg; no resampling or remix.
std::vector<unsigned char> ffmpegConvert(
    const TempDir& dir, const std::vector<unsigned char>& input, const char* from, const char* to)
{
    const fs::path in = dir / "in.raw";
    const fs::path out = dir / "out.raw";
    writeFile(in, input);
    // Raw PCM has no header, so format, channel count and rate are given before -i, where they
    // describe the input. With -nostdin ffmpeg leaves the test's standard input alone.
    const std::string cmd = std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f ") + from
        + " -ac " + std::to_string(kChans) + " -ar 48000 -i '" + in.string() + "' -f " + to + " '"
        + out.string() + "'";
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return readFile(out);
}

// Channels 0..kChans-1 of each hardware frame, as a kChans-channel s32le block.
std::vector<unsigned char> firstChannels(const std::vector<unsigned char>& hw)
{
    std::vector<unsigned char> out;
    for (std::size_t f = 0; f < hw.size() / kHardwareFrameBytes; ++f) {
        auto frame = hw.begin() + std::ptrdiff_t(f * kHardwareFrameBytes);
        // Takes the first 24 bytes of each 64-byte frame and skips the other ten channels.
        out.insert(out.end(), frame, frame + 4 * kChans);
    }
    return out;
}

} // namespace

class AudioRepackFfmpeg : public testing::TestWithParam<int>
{
};

// Only the six stream channels are compared here; what the converter puts into channels 6 to 15 is
// dropped by firstChannels.
TEST_P(AudioRepackFfmpeg, UnpackAgreesWithFfmpegDecodeToS32)
{
    const int format = GetParam();
    TempDir dir;
    // For S24LE this is 257 * 6 * 3 = 4626 bytes. The format id is the seed, so a failure repeats
    // with the same data.
    const std::vector<unsigned char> src
        = randomBytes(std::size_t(kFrames) * kChans * pcmBytesPerSample(format), unsigned(format));
    std::vector<unsigned char> hw(std::size_t(kFrames) * kHardwareFrameBytes);
    ASSERT_TRUE(audioRepack(kChans, 16, format, PCM_S32LE, src.data(), hw.data(), kFrames));
    EXPECT_EQ(firstChannels(hw), ffmpegConvert(dir, src, ffmpegFormat(format), "s32le"));
}

// The comparison is byte for byte, so rounding or dithering of the dropped low bits on either side
// would fail it. Channels 6 to 15 hold random data that must not leak into the packed result.
TEST_P(AudioRepackFfmpeg, PackAgreesWithFfmpegEncodeFromS32)
{
    const int format = GetParam();
    TempDir dir;
    const std::vector<unsigned char> hw
        = randomBytes(std::size_t(kFrames) * kHardwareFrameBytes, unsigned(format) + 7);
    std::vector<unsigned char> packed(std::size_t(kFrames) * kChans * pcmBytesPerSample(format));
    ASSERT_TRUE(audioRepack(16, kChans, PCM_S32LE, format, hw.data(), packed.data(), kFrames));
    EXPECT_EQ(packed, ffmpegConvert(dir, firstChannels(hw), "s32le", ffmpegFormat(format)));
}

// The end of Range is exclusive, hence the + 1 that brings in PCM_S32BE.
INSTANTIATE_TEST_SUITE_P(Formats, AudioRepackFfmpeg, testing::Range(int(PCM_U8), int(PCM_S32BE) + 1),
    [](const testing::TestParamInfo<int>& info) { return std::string(formatName(info.param)); });
