// The reader on damaged movies: truncated, with bytes changed and with table fields at extreme values.
#include "movietestsupport.h"
#include "readerexercise.h"

#include "movfile/qtfourcc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

using movfile::fourcc;
using namespace movtest;

namespace {

struct Base
{
    const char* name;
    unsigned preallocate; // 64: moov before mdat; 0: after
};

class DamagedMovies : public testing::TestWithParam<Base>
{
protected:
    void SetUp() override
    {
        MovieInput in;
        in.video = videoRecord(fourcc("apch"), 64, 64, 30000, 1001, 1);
        for (unsigned i = 0; i < 40; ++i)
            in.frames.push_back(channelBytes(200 + i, i));
        in.audio = audioRecord(fourcc("in24"), true, 3, 48000);
        in.audioTracks = 2;
        for (unsigned t = 0; t < 2; ++t)
            in.channels.push_back(channelBytes(std::size_t(64064) * 3, t));
        in.video.reelName = "REEL";
        in.preallocate = GetParam().preallocate;
        ASSERT_TRUE(writeMovie(original, in));
        bytes = readFile(original);
        for (const TopAtom& a : topLevelAtoms(original)) {
            if (a.type == "moov") {
                moovStart = a.offset;
                moovEnd = a.offset + a.size;
            }
        }
        ASSERT_LT(moovStart, moovEnd);
        // The damaged copy lives in memory, reached by path through /proc.
        fd = memfd_create("damaged-movie", 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        damaged = "/proc/self/fd/" + std::to_string(fd);
    }

    void TearDown() override
    {
        if (fd >= 0)
            close(fd);
    }

    // Changes bytes of the damaged copy in place, reads it, and puts the bytes back.
    void tryPatch(std::size_t at, const Bytes& patch)
    {
        ASSERT_EQ(pwrite(fd, patch.data(), patch.size(), off_t(at)), ssize_t(patch.size()));
        exerciseReader(damaged);
        ASSERT_EQ(pwrite(fd, bytes.data() + at, patch.size(), off_t(at)), ssize_t(patch.size()));
    }

    TempDir dir;
    std::string original = dir.file("original.mov");
    int fd = -1;
    std::string damaged;
    Bytes bytes;
    std::size_t moovStart = 0, moovEnd = 0;
};

TEST_P(DamagedMovies, Truncated)
{
    exerciseReader(original);
    // Cut shorter and shorter: every 7th length inside the moov, and 300 lengths over the whole file.
    std::vector<std::size_t> lengths;
    for (std::size_t len = moovStart; len < moovEnd; len += 7)
        lengths.push_back(len);
    for (std::size_t len = 0; len < bytes.size(); len += std::max<std::size_t>(1, bytes.size() / 300))
        lengths.push_back(len);
    std::sort(lengths.rbegin(), lengths.rend());
    for (std::size_t len : lengths) {
        ASSERT_EQ(ftruncate(fd, off_t(len)), 0);
        exerciseReader(damaged);
    }
}

TEST_P(DamagedMovies, EveryMoovWordAtExtremes)
{
    for (std::uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        for (std::size_t at = moovStart; at + 4 <= moovEnd; at += 4) {
            Bytes word(4);
            for (int i = 0; i < 4; ++i)
                word[std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
            tryPatch(at, word);
        }
    }
}

TEST_P(DamagedMovies, RandomBytesChanged)
{
    std::mt19937 gen(1234);
    for (int round = 0; round < 6000; ++round) {
        // A few neighbouring bytes at a random place in the moov.
        const std::size_t n = 1 + gen() % 4;
        const std::size_t at = moovStart + gen() % (moovEnd - moovStart - n);
        Bytes patch(n);
        for (auto& v : patch)
            v = std::uint8_t(gen());
        tryPatch(at, patch);
    }
}

INSTANTIATE_TEST_SUITE_P(All, DamagedMovies, testing::Values(Base {"MoovFirst", 64}, Base {"MoovLast", 0}),
    [](const testing::TestParamInfo<Base>& info) { return std::string(info.param.name); });

} // namespace
