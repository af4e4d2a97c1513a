// The unit's direct writes: the protective MBR, the inflate loop and the FAT32 image it inflates.
#include "espimage.h"
#include "imagefiles.h"
#include "tesk_partition_p.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace diskprep {
namespace {

using test::TempDir;

// Checks PMBRInstall, espInflate and the stored FAT32 image by their results, exact messages and
// the bytes they leave. Two tables of cases drive the first two: a row's Target becomes a path
// through targetPath and targetName, and expand puts that path into the expected message. Scratch
// files are filled with 0xA5 beforehand, so a write outside the intended range shows up. The last
// test inflates the image itself and needs fsck.fat, minfo, mdir and blkid on the machine.
constexpr std::uint64_t kTwoPow32 = 4'294'967'296;

// Compresses bytes into one zlib stream. With a dictionary, its first eight characters are used,
// so it must have at least that many; the stream header then says that a dictionary is needed, and
// inflate stops to ask for it.
std::vector<unsigned char> packed(const std::vector<unsigned char>& bytes, const char* dictionary = nullptr)
{
    // Zeroed allocator fields make zlib use its default allocation.
    z_stream zs {};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    if (dictionary)
        deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary), 8);
    // A buffer of the worst-case size lets the single Z_FINISH call below complete the stream.
    std::vector<unsigned char> out(deflateBound(&zs, bytes.size()));
    zs.next_in = const_cast<Bytef*>(bytes.data());
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Returns void because ASSERT_EQ leaves the function with a plain return. A failed open is caught
// by the write, which then returns -1.
void fill(const std::string& path, std::size_t size, unsigned char value)
{
    const std::vector<unsigned char> bytes(size, value);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Where a row writes: a scratch file, a device with a known failure, or no device at all.
enum class Target { File, Missing, Null, DevFull, DevNull, Empty };

// Null and Empty both give an empty string here; targetName tells them apart.
std::string targetPath(Target t, const TempDir& dir)
{
    switch (t) {
    case Target::File:
        return dir.file("drive.img");
    case Target::Missing:
        return dir.file("absent.img");
    case Target::DevFull:
        return "/dev/full"; // every write fails with ENOSPC
    case Target::DevNull:
        return "/dev/null"; // writes succeed, fsync fails with EINVAL
    case Target::Null:
    case Target::Empty:
        break;
    }
    return "";
}

// The pointer refers to the characters of path, so the string must outlive the call under test.
const char* targetName(Target t, const std::string& path)
{
    return t == Target::Null ? nullptr : path.c_str();
}

// ---- Protective MBR ------------------------------------------------------------------------------

struct PmbrCase
{
    // Also becomes the test's suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    Target target;
    unsigned long long lastBlock;
    bool ok;
    // Compared for File rows only; the failing rows carry 0.
    std::uint32_t sizeField;
    const char* message; // the line printed, with <dev> for the quoted device path
    friend void PrintTo(const PmbrCase& c, std::ostream* os) { *os << c.name; }
};

// Replaces the first mark only, which is enough because no message in the tables has more than
// one.
std::string expand(const char* message, const std::string& path)
{
    std::string text(message);
    const auto at = text.find("<dev>");
    if (at != std::string::npos)
        text.replace(at, 5, "\"" + path + "\"");
    return text;
}

// The size field has 32 bits. 4,294,967,294 still fits as 0xFFFFFFFE, while 4,294,967,296 does not
// and becomes all ones.
const PmbrCase kPmbrCases[] = {
    {"LastBlockFits", Target::File, 8'388'607, true, 8'388'607, ""},
    {"LastBlockTwoPow32LessTwo", Target::File, kTwoPow32 - 2, true, 0xFFFFFFFE, ""},
    {"LastBlockBeyondTwoPow32", Target::File, kTwoPow32, true, 0xFFFFFFFF, ""},
    {"NoName", Target::Null, 8'388'607, false, 0, "No device name supplied to PMBRInstall()\n"},
    {"MissingDevice", Target::Missing, 8'388'607, false, 0, "Could not open <dev> to write Protective MBR\n"},
    {"WriteFails", Target::DevFull, 8'388'607, false, 0, "Write of Protective MBR to <dev> failed\n"},
    {"SyncFails", Target::DevNull, 8'388'607, false, 0, "Could not flush Protective MBR to <dev>\n"},
};

class PmbrInstall : public testing::TestWithParam<PmbrCase>
{
};

TEST_P(PmbrInstall, WritesBlockZeroOnly)
{
    const PmbrCase& c = GetParam();
    TempDir dir;
    const std::string path = targetPath(c.target, dir);
    if (c.target == Target::File)
        fill(path, 4096, 0xA5);
    std::ostringstream out;
    EXPECT_EQ(PMBRInstall(targetName(c.target, path), c.lastBlock, out), c.ok);
    EXPECT_EQ(out.str(), expand(c.message, path));
    if (c.target == Target::Missing) {
        EXPECT_FALSE(std::filesystem::exists(path)) << "a missing device must not be created";
    }
    // The special devices and the missing file have no contents to compare.
    if (c.target != Target::File)
        return;
    const std::vector<unsigned char> bytes = test::readBytes(path, 0, 4096);
    std::array<std::uint8_t, PMBRDataSize> expected = PMBRData;
    // The size field is stored low byte first: 8,388,607 is 0x007FFFFF and becomes FF FF 7F 00 at
    // bytes 458 to 461.
    for (std::size_t i = 0; i < 4; ++i)
        expected[kPMBRSizeOffset + i] = static_cast<std::uint8_t>(c.sizeField >> (8 * i));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    // All 3,584 bytes after block 0 must still hold the fill value.
    EXPECT_EQ(std::count(bytes.begin() + 512, bytes.end(), 0xA5), 4096 - 512) << "only block 0 is written";
    EXPECT_EQ(std::filesystem::file_size(path), 4096u) << "the image is not truncated";
}

INSTANTIATE_TEST_SUITE_P(Pmbr, PmbrInstall, testing::ValuesIn(kPmbrCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PmbrTemplate, HoldsTheProtectiveEntryAndSignature)
{
    const std::uint8_t entry[16] = {0x00, 0xFE, 0xFF, 0xFF, 0xEE, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00,
        0xAF, 0x9E, 0xA1, 0x12}; // size 312,581,807
    EXPECT_TRUE(std::equal(std::begin(entry), std::end(entry), PMBRData.begin() + kPMBREntryOffset));
    EXPECT_EQ(PMBRData[510], 0x55);
    EXPECT_EQ(PMBRData[511], 0xAA);
    // Expects 498 zeros: the 494 bytes outside the entry and the signature, plus four inside the
    // entry. One stray non-zero byte elsewhere in the template would fail this.
    EXPECT_EQ(
        std::count(PMBRData.begin(), PMBRData.end(), 0), 512 - 16 - 2 + 4); // four zero bytes in the entry
}

// ---- The inflate loop ----------------------------------------------------------------------------

enum class Stream { Whole, Truncated, BadHeader, NeedsDictionary };

struct InflateCase
{
    const char* name;
    Target target;
    Stream stream;
    // The most bytes espInflate may write; a stream that yields more must be refused.
    std::uint64_t limit;
    bool ok;
    const char* message;
    friend void PrintTo(const InflateCase& c, std::ostream* os) { *os << c.name; }
};

// Inflating takes four full buffers, 40,960 bytes, and a last one of 9,040, so both full and
// partial writes are exercised.
constexpr std::size_t kPayload = 50'000; // five buffers of 10,240 bytes minus a part
constexpr std::streamoff kOffset = 1024;

// Three different faults must give this one message. zlib itself reports a data error for the bad
// header only; a cut stream and a missing dictionary have to be turned into it by the loop.
const char* const kDataError = "zlib decompress failed, Z_DATA_ERROR (-3) returned\n";

// A failing write or limit must print two lines, its own and then the zlib code that ended the
// loop. TooMuchData sets the limit one byte under the payload. SyncFails expects the same text as
// WriteFails, although there the writes succeed and only the sync does not.
const InflateCase kInflateCases[] = {
    {"WholeStream", Target::File, Stream::Whole, kPayload, true, ""},
    {"Truncated", Target::File, Stream::Truncated, kPayload, false, kDataError},
    {"BadHeader", Target::File, Stream::BadHeader, kPayload, false, kDataError},
    {"NeedsDictionary", Target::File, Stream::NeedsDictionary, kPayload, false, kDataError},
    {"TooMuchData", Target::File, Stream::Whole, kPayload - 1, false,
        "Too much ESP data for <dev>\nzlib decompress failed, Z_MEM_ERROR (-4) returned\n"},
    {"NoName", Target::Empty, Stream::Whole, kPayload, false, "No device name supplied to ESPInstall()\n"},
    {"MissingDevice", Target::Missing, Stream::Whole, kPayload, false,
        "Could not open <dev> to write EFI System Parition\n"},
    {"WriteFails", Target::DevFull, Stream::Whole, kPayload, false,
        "Write of ESP to <dev> failed\nzlib decompress failed, Z_ERRNO (-1) returned\n"},
    {"SyncFails", Target::DevNull, Stream::Whole, kPayload, false,
        "Write of ESP to <dev> failed\nzlib decompress failed, Z_ERRNO (-1) returned\n"},
};

class EspInflate : public testing::TestWithParam<InflateCase>
{
};

TEST_P(EspInflate, WritesTheStreamOrReportsWhyNot)
{
    const InflateCase& c = GetParam();
    TempDir dir;
    const std::string path = targetPath(c.target, dir);
    std::vector<unsigned char> payload(kPayload);
    // The shifted term changes every 256 bytes, so the data does not simply repeat and a buffer
    // written at the wrong place would not match. Byte 0 is 0 and byte 256 is 1.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<unsigned char>((i * 7) ^ (i >> 8));
    std::vector<unsigned char> data
        = packed(payload, c.stream == Stream::NeedsDictionary ? "zlibdict" : nullptr);
    // Half the stream has no end marker, so the input runs out before inflate can finish.
    if (c.stream == Stream::Truncated)
        data.resize(data.size() / 2);
    // The two header bytes, read as one big-endian number, must be a multiple of 31. 0x78DA is 31
    // times 998, and flipping the lowest bit breaks that.
    if (c.stream == Stream::BadHeader)
        data[1] ^= 0x01; // the header check fails
    // Leaves 1,024 filled bytes on each side of the payload, 52,048 bytes in all, to show writes
    // before or after it.
    if (c.target == Target::File)
        fill(path, kOffset + kPayload + 1024, 0xA5);

    std::ostringstream out;
    EXPECT_EQ(
        espInflate(path.c_str(), kOffset, data.data(), data.size(), c.limit, kESPInflateBufferBytes, out),
        c.ok);
    EXPECT_EQ(out.str(), expand(c.message, path));
    // A failing row may have written part of the payload already, so the contents are judged only
    // on success.
    if (c.ok) {
        const std::vector<unsigned char> bytes = test::readBytes(path, 0, kOffset + kPayload + 1024);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin() + kOffset));
        EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + kOffset, 0xA5), kOffset);
        EXPECT_EQ(std::count(bytes.begin() + kOffset + kPayload, bytes.end(), 0xA5), 1024);
    }
}

INSTANTIATE_TEST_SUITE_P(Inflate, EspInflate, testing::ValuesIn(kInflateCases),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The FAT32 image -----------------------------------------------------------------------------

// The stored image, inflated into a sparse file (runs of zeros left as holes), judged by the FAT tools.
TEST(EspImage, IsTheEmptyFat32VolumeOfThePartition)
{
    TempDir dir;
    const std::string path = dir.file("esp.img");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    z_stream zs {};
    ASSERT_EQ(inflateInit(&zs), Z_OK);
    zs.next_in = const_cast<Bytef*>(ESPCompressedData);
    zs.avail_in = static_cast<uInt>(ESPCompressedDataSize);
    std::vector<unsigned char> buffer(1 << 20);
    std::uint64_t total = 0;
    int rc = Z_OK;
    // Ends on Z_STREAM_END or on an error. Input that runs out early gives Z_BUF_ERROR, so the
    // loop cannot spin.
    while (rc == Z_OK) {
        zs.next_out = buffer.data();
        zs.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = buffer.size() - zs.avail_out;
        // An all-zero chunk is not written but still counts in total, and pwrite puts the next
        // chunk at its true offset past the hole.
        if (std::any_of(buffer.begin(), buffer.begin() + produced, [](unsigned char b) { return b != 0; })) {
            ASSERT_EQ(::pwrite(fd, buffer.data(), produced, static_cast<off_t>(total)),
                static_cast<ssize_t>(produced));
        }
        total += produced;
    }
    inflateEnd(&zs);
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(total, kESPImageBytes);
    // Zeros at the end were skipped as well, so the file must be extended to the full size before
    // the tools look at it.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(total)), 0);
    ::close(fd);

    // With -n the tool only reports and changes nothing, so the later tools see the same image.
    const auto [fsckStatus, fsck] = test::shell("fsck.fat -n '" + path + "'");
    EXPECT_EQ(fsckStatus, 0) << fsck;
    // The cluster count follows from the geometry checked below: 409,600 sectors less 32 reserved
    // and two FATs of 3,151 leave 403,266 clusters of one sector. The one in use holds the root
    // directory.
    EXPECT_NE(fsck.find("1 files, 1/403266 clusters"), std::string::npos) << fsck;

    const auto [minfoStatus, minfo] = test::shell("minfo -i '" + path + "' ::");
    EXPECT_EQ(minfoStatus, 0) << minfo;
    // 409,600 sectors of 512 bytes make 209,715,200 bytes, the size the layout gives partition 1.
    for (const char* line : {"sector size: 512 bytes", "cluster size: 1 sectors",
             "reserved (boot) sectors: 32", "fats: 2", "media descriptor byte: 0xf0", "sectors per track: 32",
             "heads: 16", "hidden sectors: 0", "big size: 409600 sectors", "serial number: 5445534B",
             "disk label=\"EFI        \"", "disk type=\"FAT32   \"", "Big fatlen=3151", "rootCluster=2",
             "infoSector location=1", "backup boot sector=6"})
        EXPECT_NE(minfo.find(line), std::string::npos) << line << "\n" << minfo;

    const auto [mdirStatus, mdir] = test::shell("mdir -i '" + path + "' ::");
    EXPECT_NE(mdir.find("No files"), std::string::npos) << mdir;

    // With -p blkid reads the image itself and bypasses its cache.
    const auto [blkidStatus, blkid] = test::shell("blkid -p '" + path + "'");
    EXPECT_NE(blkid.find("LABEL=\"EFI\" UUID=\"5445-534B\" VERSION=\"FAT32\""), std::string::npos) << blkid;
    // The same serial number that minfo and blkid print, tying the constant to the stored image.
    EXPECT_EQ(kESPVolumeSerial, 0x5445534Bu);
}

} // namespace
} // namespace diskprep
