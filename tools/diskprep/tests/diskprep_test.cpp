// The diskprep program on drive images: a full installation judged by sgdisk and the FAT tools, the
// refusals (each leaves the image byte for byte as it was), and a 4096-byte-block drive on a loop device.
#include "imagefiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace diskprep {
namespace {

using test::RunResult;
using test::TempDir;

const std::string kProgram = ZEL_BUILD_DIR "/bin/diskprep";
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr uid_t kNobody = 65534;

// An appliance root for ZEL_SYSROOT with its own /proc/mounts, and drive images beside it.
class Bench final
{
public:
    Bench()
    {
        std::filesystem::create_directories(root() + "/proc");
        std::filesystem::create_directories(root() + "/etc");
        mounts("");
    }
    TempDir dir;
    std::string root() const { return dir.file("root"); }
    std::vector<std::string> env() const { return {"ZEL_SYSROOT=" + root()}; }
    void mounts(const std::string& text) const { std::ofstream(root() + "/proc/mounts") << text; }
    void marker() const { std::ofstream(root() + "/etc/force_tiny_partition"); }
    RunResult run(const std::vector<std::string>& args, std::optional<uid_t> uid = {}) const
    {
        return test::runProgram(kProgram, args, env(), dir, uid);
    }
};

std::string sh(const std::string& command)
{
    return test::shell(command).second;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The protective MBR's entry and signature as they must read on a drive of the given last block.
void expectProtectiveMbr(const std::string& image, std::uint32_t sizeField)
{
    const std::vector<unsigned char> mbr = test::readBytes(image, 0, 512);
    const std::vector<unsigned char> entry(mbr.begin() + 446, mbr.begin() + 458);
    EXPECT_EQ(
        entry, (std::vector<unsigned char> {0x00, 0xFE, 0xFF, 0xFF, 0xEE, 0xFE, 0xFF, 0xFF, 1, 0, 0, 0}));
    EXPECT_EQ(le32(mbr, 458), sizeField);
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
}

struct PartitionView
{
    const char* typeGuid;
    const char* name;
    std::uint64_t first;
    std::uint64_t last;
};

void expectPartition(const std::string& drive, int number, const PartitionView& p)
{
    const std::string info = sh("sgdisk -i " + std::to_string(number) + " " + drive);
    SCOPED_TRACE(info);
    EXPECT_TRUE(has(info, std::string("Partition GUID code: ") + p.typeGuid));
    EXPECT_TRUE(has(info, std::string("Partition name: '") + p.name + "'"));
    EXPECT_TRUE(has(info, "First sector: " + std::to_string(p.first) + " "));
    EXPECT_TRUE(has(info, "Last sector: " + std::to_string(p.last) + " "));
}

const char* const kEspGuid = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
const char* const kHfsGuid = "48465300-0000-11AA-AA11-00306543ECAC";

void expectSgdiskClean(const std::string& drive)
{
    const auto [status, text] = test::shell("sgdisk -v " + drive);
    EXPECT_EQ(status, 0) << text;
    EXPECT_TRUE(has(text, "No problems found.")) << text;
}

void expectEfiVolume(const std::string& drive, std::uint64_t offset)
{
    const std::string blkid = sh("blkid -p -O " + std::to_string(offset) + " " + drive);
    EXPECT_TRUE(has(blkid, "LABEL=\"EFI\" UUID=\"5445-534B\" VERSION=\"FAT32\"")) << blkid;
}

TEST(Diskprep, RunsAsRoot)
{
    ASSERT_EQ(::geteuid(), 0u) << "diskprep's tests run as root, as scripts/test.sh does";
}

// ---- A full installation -------------------------------------------------------------------------

// Standard output of a run on a blank 4 GiB image with the marker file present; <img> is the image path.
const char* const kFullRunOutput = R"(Partitioning device: <img>
Partitions present before new partition installation: 0
"<img>" has 8388608 512 byte blocks
Ignoring /etc/force_tiny_partition: "<img>" is not larger than the Reduced Size (104857600 blocks)
Before size constraint, numBlocks2: 7716791
After size constraint, numBlocks2 : 7716784


             first             last             num
             block             block            blocks
  PMBR :         0                 0                 1
   PTH :         1                 1                 1
   PEA :         2                33                32
ESP  1 :        40            409639            409600
HFS+ 2 :    409640           8126423           7716784
unused :   8126424           8388567            262144
bk PEA :   8388575           8388606                32
bk PTH :   8388607           8388607                 1
Standard Tesk partitions installed on "<img>".

Partitions present after new partition installation: 2
Partition table format: GPT
Bytes per LB: 512

0: ordinal: 2:
  not supported, unknown filesystem
  start: 40   size : 409600
     writable
1: ordinal: 3:
  not supported, unknown filesystem
  start: 409640   size : 7716784
     writable
)";

std::string withPath(std::string text, const std::string& path)
{
    for (auto at = text.find("<img>"); at != std::string::npos; at = text.find("<img>", at + path.size()))
        text.replace(at, 5, path);
    return text;
}

TEST(Diskprep, InstallsTheStandardLayoutOnA4GiBImage)
{
    Bench bench;
    bench.marker(); // a 4 GiB drive is not larger than the reduced size: the marker is ignored
    const std::string image = bench.dir.file("drive.img");
    test::makeSparse(image, 4 * kGiB);

    const RunResult r = bench.run({image});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string q = "\"" + image + "\"";
    EXPECT_EQ(r.out, withPath(kFullRunOutput, image));
    EXPECT_TRUE(has(r.err, "Could not get partition table type information for " + q + " on probe.\n"))
        << r.err;

    expectSgdiskClean(image);
    expectPartition(image, 1, {kEspGuid, "EFI System Partition", 40, 409'639});
    expectPartition(image, 2, {kHfsGuid, "Untitled", 409'640, 8'126'423});
    expectProtectiveMbr(image, 8'388'607);

    const auto [minfoStatus, minfo] = test::shell("minfo -i '" + image + "'@@20480 ::");
    EXPECT_EQ(minfoStatus, 0) << minfo;
    EXPECT_TRUE(has(minfo, "serial number: 5445534B")) << minfo;
    EXPECT_TRUE(has(minfo, "big size: 409600 sectors")) << minfo;
    EXPECT_TRUE(has(sh("mdir -i '" + image + "'@@20480 ::"), "No files"));
    expectEfiVolume(image, 20480);
}

// ---- Refusals ------------------------------------------------------------------------------------

enum class Setup {
    None, // no image is needed (the others make a 2 GiB image holding an old table)
    LongName, // that image reached through a path of more than 99 characters
    Missing, // a path with nothing behind it
    Directory, // the test's directory
    MountedByName, // the image's first partition in /proc/mounts under the image's own path
    MountedOtherName, // the image in /proc/mounts under a link of another name
    WriteProtected, // the image made immutable
    BlankWriteProtected, // an image without any table made immutable
    TooSmall, // one block under 2 GiB
    OpenToAll, // the image writable by any user, so only the user check refuses
};

struct Refusal
{
    const char* name;
    Setup setup;
    std::vector<std::string> args; // "<dev>" is replaced by the setup's path
    const char* line; // a line of the output, "<dev>" replaced likewise
    bool asNobody;
    friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }
};

const Refusal kRefusals[] = {
    {"NoArgument", Setup::None, {}, "Device name must be supplied", false},
    {"EmptyArgument", Setup::None, {""}, "Device name \"\" not recognized as a valid device name", false},
    {"NameOverTheBuffer", Setup::LongName, {"<dev>"},
        "Device name \"<dev>\" not recognized as a valid device name", false},
    {"MissingPath", Setup::Missing, {"<dev>"}, "Device \"<dev>\" not present.", false},
    {"CharacterDevice", Setup::None, {"/dev/null"},
        "Device name \"/dev/null\" not recognized as a valid device name", false},
    {"Directory", Setup::Directory, {"<dev>"}, "Device name \"<dev>\" not recognized as a valid device name",
        false},
    {"MountedByName", Setup::MountedByName, {"<dev>"}, "At least one partition mounted on \"<dev>\".", false},
    {"MountedUnderAnotherName", Setup::MountedOtherName, {"<dev>"},
        "At least one partition mounted on \"<dev>\".", false},
    {"WriteProtected", Setup::WriteProtected, {"<dev>"},
        "At least one partition on \"<dev>\" is write protected, new partition table not installed", false},
    {"BlankWriteProtected", Setup::BlankWriteProtected, {"<dev>"},
        "Device \"<dev>\" is read-only, new partition table not installed", false},
    {"OneBlockUnder2GiB", Setup::TooSmall, {"<dev>"},
        "Device \"<dev>\" is too small for standard partitioning.", false},
    {"NotRoot", Setup::OpenToAll, {"<dev>"},
        "Might not have suffient permissions to write to special device file \"<dev>\"", true},
};

class DiskprepRefusal : public testing::TestWithParam<Refusal>
{
};

// Undoes chattr +i, so the directory can be removed.
struct Immutable
{
    std::string path;
    ~Immutable()
    {
        if (!path.empty())
            test::shell("chattr -i '" + path + "'");
    }
};

TEST_P(DiskprepRefusal, EndsWithItsMessageAndLeavesTheImageAsItWas)
{
    const Refusal& c = GetParam();
    Bench bench;
    std::string image = bench.dir.file("drive.img");
    if (c.setup != Setup::None && c.setup != Setup::Missing && c.setup != Setup::Directory) {
        test::makeSparse(image, c.setup == Setup::TooSmall ? 2 * kGiB - 512 : 2 * kGiB);
        if (c.setup != Setup::BlankWriteProtected) {
            const auto [status, text] = test::shell("sgdisk -o -n 1:2048:+64M -c 1:old '" + image + "'");
            ASSERT_EQ(status, 0) << text;
        }
    }
    std::string device = image;
    Immutable immutable;
    switch (c.setup) {
    case Setup::LongName: {
        const std::string deep = bench.dir.file(std::string(60, 'd') + "/" + std::string(40, 'e'));
        std::filesystem::create_directories(deep);
        device = deep + "/drive.img";
        std::filesystem::rename(image, device);
        image = device;
        ASSERT_GT(device.size(), 99u);
        break;
    }
    case Setup::Missing:
        device = bench.dir.file("absent.img");
        break;
    case Setup::Directory:
        device = bench.dir.path();
        break;
    case Setup::MountedByName:
        bench.mounts(image + "1 /media/drive hfsplus rw,relatime 0 0\n");
        break;
    case Setup::MountedOtherName:
        std::filesystem::create_directories(bench.dir.file("by-id"));
        std::filesystem::create_symlink(image, bench.dir.file("by-id/usb-Tesk_Drive"));
        bench.mounts("sysfs /sys sysfs rw 0 0\n" + bench.dir.file("by-id/usb-Tesk_Drive")
            + " /media/drive hfsplus rw 0 0\n");
        break;
    case Setup::WriteProtected:
    case Setup::BlankWriteProtected: {
        const auto [status, text] = test::shell("chattr +i '" + image + "'");
        ASSERT_EQ(status, 0) << "chattr +i: " << text;
        immutable.path = image;
        break;
    }
    case Setup::OpenToAll:
        ASSERT_EQ(::chmod(bench.dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(image.c_str(), 0666), 0);
        break;
    default:
        break;
    }
    const bool hasImage = std::filesystem::exists(image);
    const test::Snapshot before = hasImage ? test::snapshotOf(image) : test::Snapshot {};

    std::vector<std::string> args = c.args;
    for (std::string& a : args)
        if (a == "<dev>")
            a = device;
    std::string line = c.line;
    if (const auto at = line.find("<dev>"); at != std::string::npos)
        line.replace(at, 5, device);

    const RunResult r = bench.run(args, c.asNobody ? std::optional<uid_t>(kNobody) : std::nullopt);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, line + "\n")) << r.out << r.err;
    EXPECT_FALSE(has(r.out, "Standard Tesk partitions installed")) << r.out;
    if (hasImage) {
        EXPECT_EQ(test::snapshotOf(image), before) << "the image changed";
    }
    if (c.setup == Setup::Missing) {
        EXPECT_FALSE(std::filesystem::exists(device));
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, DiskprepRefusal, testing::ValuesIn(kRefusals),
    [](const auto& info) { return std::string(info.param.name); });

// A blank drive the kernel marks read-only lists no partition that could say so: it is refused before the
// first write, not by the write's failure.
TEST(DiskprepLoop, RefusesABlankReadOnlyDriveBeforeWriting)
{
    Bench bench;
    const std::string image = bench.dir.file("readonly.img");
    test::makeSparse(image, 2 * kGiB);
    const test::LoopDevice loop(image, 512, true);
    if (loop.path().empty())
        GTEST_SKIP() << "no loop device could be set up (losetup --find --read-only)";
    const test::Snapshot before = test::snapshotOf(image);
    const RunResult r = bench.run({loop.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(
        has(r.out, "Device \"" + loop.path() + "\" is read-only, new partition table not installed\n"))
        << r.out << r.err;
    EXPECT_FALSE(has(r.out, "Could not write generic partition table")) << r.out;
    EXPECT_EQ(test::snapshotOf(image), before) << "the image changed";
}

// ---- A drive of 4096-byte blocks -----------------------------------------------------------------

// A loop device with 4096-byte logical blocks stands for a 4Kn drive; the refusals that need a real block
// device (a partition node, a claimed partition, an image behind a loop device) run on it afterwards.
TEST(DiskprepLoop, InstallsOnA4KnDriveAndRefusesItInUse)
{
    Bench bench;
    const std::string image = bench.dir.file("drive4k.img");
    test::makeSparse(image, 4 * kGiB);
    const test::LoopDevice loop(image, 4096);
    if (loop.path().empty())
        GTEST_SKIP() << "no loop device could be set up (losetup --find --sector-size 4096)";
    const std::string drive = loop.path();
    const std::string q = "\"" + drive + "\"";

    const RunResult r = bench.run({drive});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, q + " has 1048576 4096 byte blocks\n")) << r.out;
    EXPECT_TRUE(has(r.out, "ESP  1 :        34             51233             51200\n")) << r.out;
    EXPECT_TRUE(has(r.out, "HFS+ 2 :     51234           1015774            964541\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Bytes per LB: 4096\n")) << r.out;
    expectSgdiskClean(drive);
    expectPartition(drive, 1, {kEspGuid, "EFI System Partition", 34, 51'233});
    expectPartition(drive, 2, {kHfsGuid, "Untitled", 51'234, 1'015'774});
    expectProtectiveMbr(image, 1'048'575);
    expectEfiVolume(drive, 34 * 4096);

    const std::string partition = drive + "p1";
    ASSERT_TRUE(std::filesystem::exists(partition)) << "the kernel was not told of the new partitions";
    const auto [fsckStatus, fsck] = test::shell("fsck.fat -n " + partition);
    EXPECT_EQ(fsckStatus, 0) << fsck;
    const std::string link = bench.dir.file("usb-Tesk_Drive-part1");
    std::filesystem::create_symlink(partition, link);
    const test::Snapshot before = test::snapshotOf(image);
    enum class Use { None, Claimed, MountedUnderAnotherName };
    struct Row
    {
        const char* name;
        std::string device;
        std::string line;
        Use use;
    };
    const std::string mounted = "At least one partition mounted on " + q + ".";
    const Row rows[] = {
        {"PartitionNode", partition,
            "Device name \"" + partition + "\" not recognized as a valid device name", Use::None},
        {"PartitionClaimed", drive, mounted, Use::Claimed},
        {"PartitionMountedUnderAnotherName", drive, mounted, Use::MountedUnderAnotherName},
        {"ImageBehindALoopDevice", image, "At least one partition mounted on \"" + image + "\".", Use::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An exclusive open claims the partition as a mount, a swap or a device mapper target would; a link
        // in /proc/mounts is found by the device numbers it leads to.
        const int claim
            = row.use == Use::Claimed ? ::open(partition.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC) : -1;
        if (row.use == Use::Claimed) {
            ASSERT_GE(claim, 0);
        }
        bench.mounts(row.use == Use::MountedUnderAnotherName ? link + " /media/drive vfat rw 0 0\n" : "");
        const RunResult refused = bench.run({row.device});
        if (claim >= 0)
            ::close(claim);
        EXPECT_EQ(refused.status, 0) << refused.out << refused.err;
        EXPECT_TRUE(has(refused.out, row.line + "\n")) << refused.out << refused.err;
        EXPECT_EQ(test::snapshotOf(image), before) << "the drive changed";
    }
}

} // namespace
} // namespace diskprep
