// The staged writer with several writes in flight: the file holds every piece in order whichever way a
// piece went (staged, or straight from the caller's memory), a piece lent with an owner is never read
// after the owner is let go, and a piece lent without one may be reused as soon as the call returns.
#include "movietestsupport.h"
#include "stagedfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using movfile::StagedFile;
using namespace movtest;

namespace {

struct AlignedFree
{
    void operator()(unsigned char* p) const { std::free(p); }
};

// A piece of page-aligned memory, as the framework's pool hands it out.
std::shared_ptr<unsigned char> pageAligned(std::size_t bytes)
{
    auto* p = static_cast<unsigned char*>(std::aligned_alloc(StagedFile::kAlign,
        (bytes + StagedFile::kAlign - 1) / StagedFile::kAlign * StagedFile::kAlign));
    return std::shared_ptr<unsigned char>(p, AlignedFree {});
}

enum class Lend { Copy, WithoutOwner, WithOwner };

enum class Unstaged { None, Some, Any };

struct StagedRow
{
    const char* name;
    bool direct;
    Lend lend;
    unsigned sizeStep; // piece sizes: 64 KiB + k x sizeStep, with small pieces between
    Unstaged unstaged; // bytes that go straight from the caller's memory, with direct I/O
};

class StagedWrites : public testing::TestWithParam<StagedRow>
{
};

TEST_P(StagedWrites, TheFileHoldsEveryPieceInOrder)
{
    const StagedRow& row = GetParam();
    TempDir dir;
    const std::string path = dir.file("staged.bin");
    // Small ring buffers, so that the pieces cross many of them.
    StagedFile file(256 * 1024, 3, 2);
    ASSERT_TRUE(file.create(path, row.direct));
    const bool direct = file.isDirect();
    Bytes expected;
    int released = 0;
    auto reused = pageAligned(1 << 20);
    for (unsigned i = 0; i < 60; ++i) {
        // Sound-sized pieces between the pictures put them at every offset.
        const Bytes small = channelBytes(1000 + 37 * i, i);
        ASSERT_TRUE(file.append(small.data(), small.size()));
        expected.insert(expected.end(), small.begin(), small.end());

        const std::size_t size = StagedFile::kMinUnstaged + row.sizeStep * (i % 7);
        const Bytes content = channelBytes(size, 1000 + i);
        expected.insert(expected.end(), content.begin(), content.end());
        if (row.lend == Lend::Copy) {
            ASSERT_TRUE(file.append(content.data(), size));
        } else if (row.lend == Lend::WithoutOwner) {
            // One buffer for every piece, overwritten as soon as the call returns.
            std::memcpy(reused.get(), content.data(), size);
            ASSERT_TRUE(file.appendFrom(reused.get(), size, nullptr));
            std::memset(reused.get(), 0xEE, size);
        } else {
            // Letting go of the owner spoils the bytes: a write after that would put them in the file.
            auto piece = pageAligned(size);
            std::memcpy(piece.get(), content.data(), size);
            std::shared_ptr<const void> owner(piece.get(), [piece, size, &released](const void*) {
                std::memset(piece.get(), 0xEE, size);
                ++released;
            });
            ASSERT_TRUE(file.appendFrom(piece.get(), size, std::move(owner)));
        }
        if (i % 20 == 19) {
            ASSERT_TRUE(file.flush(false));
        }
    }
    ASSERT_EQ(file.position(), expected.size());
    ASSERT_TRUE(file.flush(true));
    ASSERT_TRUE(file.truncate(expected.size()));
    file.close();

    EXPECT_EQ(file.writtenBytes(), expected.size());
    if (row.lend == Lend::WithOwner) {
        EXPECT_EQ(released, 60);
    }
    // Where the file system has no direct I/O, the file was written buffered.
    const Unstaged unstaged = direct || row.lend == Lend::Copy ? row.unstaged : Unstaged::Some;
    if (unstaged == Unstaged::Some) {
        EXPECT_GT(file.unstagedBytes(), 0u);
    } else if (unstaged == Unstaged::None) {
        EXPECT_EQ(file.unstagedBytes(), 0u);
    }
    const Bytes written = readFile(path);
    ASSERT_EQ(written.size(), expected.size());
    for (std::size_t at = 0; at < written.size(); ++at)
        ASSERT_EQ(written[at], expected[at]) << "first difference at byte " << at;
}

// Buffered: every large piece goes straight from the caller's memory (the kernel copies it). Direct: with
// an owner and whole blocks on aligned memory, the blocks go straight out and the odd head and tail are
// staged; anything else is staged.
INSTANTIATE_TEST_SUITE_P(All, StagedWrites,
    testing::Values(StagedRow {"DirectCopied", true, Lend::Copy, 4096, Unstaged::None},
        StagedRow {"DirectWithoutOwnerIsStaged", true, Lend::WithoutOwner, 4096, Unstaged::None},
        StagedRow {"DirectWithOwnerOddSizes", true, Lend::WithOwner, 4097, Unstaged::Any},
        StagedRow {"BufferedCopied", false, Lend::Copy, 4097, Unstaged::None},
        StagedRow {"BufferedWithoutOwner", false, Lend::WithoutOwner, 4097, Unstaged::Some},
        StagedRow {"BufferedWithOwner", false, Lend::WithOwner, 4097, Unstaged::Some}),
    [](const testing::TestParamInfo<StagedRow>& info) { return std::string(info.param.name); });

TEST(StagedWrites, DirectWithOwnerWritesWholeBlocksFromTheCallersMemory)
{
    TempDir dir;
    const std::string path = dir.file("blocks.bin");
    StagedFile file(256 * 1024, 3, 2);
    ASSERT_TRUE(file.create(path, true));
    Bytes expected;
    for (unsigned i = 0; i < 20; ++i) {
        // Whole blocks at block offsets: every byte can go straight out.
        const std::size_t size = StagedFile::kMinUnstaged + StagedFile::kAlign * i;
        auto piece = pageAligned(size);
        const Bytes content = channelBytes(size, i);
        std::memcpy(piece.get(), content.data(), size);
        expected.insert(expected.end(), content.begin(), content.end());
        ASSERT_TRUE(file.appendFrom(piece.get(), size, std::shared_ptr<const void>(piece, piece.get())));
    }
    ASSERT_TRUE(file.flush(true));
    file.close();
    EXPECT_EQ(file.unstagedBytes(), expected.size());
    EXPECT_TRUE(readFile(path) == expected);
}

} // namespace

namespace {

struct RewriteRow
{
    const char* name;
    bool direct;
    std::uint64_t offset; // of the rewritten bytes
    bool flushFirst; // a flush before the rewrite: nothing before the last block is staged any more
};

class StagedRewrite : public testing::TestWithParam<RewriteRow>
{
};

// Bytes rewritten after they were appended land in the file whether they were still staged, already
// written, or both.
TEST_P(StagedRewrite, LandsInTheFile)
{
    const RewriteRow& row = GetParam();
    TempDir dir;
    const std::string path = dir.file("rewrite.bin");
    StagedFile file(64 * 1024, 3, 2);
    ASSERT_TRUE(file.create(path, row.direct));
    Bytes expected = channelBytes(200 * 1024, 3);
    ASSERT_TRUE(file.append(expected.data(), expected.size()));
    if (row.flushFirst) {
        ASSERT_TRUE(file.flush(false));
    }
    const Bytes patch(100, 0xA5);
    ASSERT_TRUE(file.rewrite(patch.data(), patch.size(), row.offset));
    std::copy(patch.begin(), patch.end(), expected.begin() + std::ptrdiff_t(row.offset));
    EXPECT_FALSE(file.rewrite(patch.data(), patch.size(), expected.size() - 50)); // past the end
    ASSERT_TRUE(file.flush(true));
    ASSERT_TRUE(file.truncate(expected.size()));
    file.close();
    EXPECT_TRUE(readFile(path) == expected);
}

// 200 KiB through 64 KiB slots: the last 8 KiB are still staged, the rest written.
INSTANTIATE_TEST_SUITE_P(Places, StagedRewrite,
    testing::Values(RewriteRow {"Staged", true, 200 * 1024 - 1000, false},
        RewriteRow {"Written", true, 1000, false}, RewriteRow {"Across", true, 192 * 1024 - 50, false},
        RewriteRow {"AfterAFlush", true, 1000, true}, RewriteRow {"BufferedWritten", false, 1000, false},
        RewriteRow {"BufferedStaged", false, 200 * 1024 - 1000, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
