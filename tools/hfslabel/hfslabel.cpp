// hfslabel: prints the volume name of an HFS+ (or HFSX) volume on a block device or in an image file, read
// from the volume header and the first key of the catalog B-tree's root node. The drive is never written.
// Every field taken from the drive is checked before it is used: anything that is not a sound HFS+ volume
// ends with status 1.
#include <err.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zel/usage.h"

namespace {

char progname[128] = "hfslabel";

constexpr int kExitUsage = 255;
constexpr int64_t kSector = 512;

// Volume header, 512 bytes at byte 1024.
constexpr int64_t kHeaderSector = 2;
constexpr size_t kSignature = 0;
constexpr size_t kVersion = 2;
constexpr size_t kBlockSize = 40;
constexpr size_t kCatalogExtents = 288; // eight {start block, block count}
constexpr int kForkExtents = 8;
// B-tree header node and catalog node.
constexpr size_t kRootNode = 16;
constexpr size_t kNodeSize = 32;
constexpr size_t kNameLength = 20;
constexpr size_t kName = 22;
constexpr unsigned kMaxNameUnits = 255;

struct Format
{
    uint16_t signature;
    uint16_t version;
};

// clang-format off
const Format kFormats[] = {
    {0x482B, 4},  // "H+"
    {0x4858, 5},  // "HX"
};
// clang-format on

constexpr uint32_t kMinBlockSize = 512, kMaxBlockSize = 1u << 20;
constexpr uint32_t kMinNodeSize = 512, kMaxNodeSize = 32768;

[[noreturn]] __attribute__((format(printf, 1, 2))) void fatal(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (::fcntl(STDERR_FILENO, F_GETFD) == -1) {
        ::openlog(progname, LOG_CONS, LOG_DAEMON);
        ::vsyslog(LOG_ERR, format, args);
        ::closelog();
    } else {
        ::vwarnx(format, args);
    }
    va_end(args);
    std::exit(1);
}

uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16
        | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool powerOfTwoWithin(uint32_t value, uint32_t low, uint32_t high)
{
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

int openDevice(const char* path)
{
    const int fd = ::open64(path, O_RDONLY | O_NONBLOCK | O_LARGEFILE);
    if (fd < 0)
        fatal("%s: %s", path, std::strerror(errno));
    struct stat64 st;
    if (::fstat64(fd, &st) != 0)
        fatal("%s: %s", path, std::strerror(errno));
    if (S_ISREG(st.st_mode))
        return fd;
    if (!S_ISBLK(st.st_mode))
        fatal("%s: is not a block device", path);
    uint64_t bytes = 0;
    unsigned long sectors = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0 && ::ioctl(fd, BLKGETSIZE, &sectors) != 0)
        fatal("%s: %s", path, std::strerror(errno));
    return fd;
}

void closeDevice(int fd)
{
    if (fd < 0 || ::close(fd) != 0)
        fatal("%s: %s", "close", std::strerror(errno));
}

// Reads `size` bytes at 512-byte sector `sector`; any failure or short read ends the program.
void ReadSector(int fd, int64_t size, int64_t sector, void* buffer)
{
    const long long block = sector;
    if (::lseek64(fd, sector * kSector, SEEK_SET) < 0)
        err(1, "seek (block %lld)", block);
    const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
    if (n < 0)
        err(1, "read (block %lld, %lli bytes)", block, static_cast<long long>(size));
    if (n != size)
        errx(1, "read (block %lld, %lli bytes): short read", block, static_cast<long long>(size));
}

// Where a catalog node lies on the drive: the byte of node `node` through the catalog file's extents, or -1
// when the node is not wholly inside one of them.
int64_t catalogNodeOffset(const uint8_t* header, uint32_t blockSize, uint32_t nodeSize, uint32_t node)
{
    const uint64_t want = static_cast<uint64_t>(node) * nodeSize;
    uint64_t forkStart = 0;
    for (int i = 0; i < kForkExtents; ++i) {
        const uint8_t* extent = header + kCatalogExtents + 8 * i;
        const uint64_t start = static_cast<uint64_t>(be32(extent)) * blockSize;
        const uint64_t bytes = static_cast<uint64_t>(be32(extent + 4)) * blockSize;
        if (bytes == 0)
            break;
        if (want >= forkStart && want + nodeSize <= forkStart + bytes)
            return static_cast<int64_t>(start + (want - forkStart));
        forkStart += bytes;
    }
    return -1;
}

// The name of the first key of a catalog node, UTF-16 big-endian, as UTF-8 (an unpaired surrogate becomes
// U+FFFD).
std::string getVolumeName(const uint8_t* node, unsigned units)
{
    std::string name;
    auto put = [&name](uint32_t c) {
        if (c < 0x80) {
            name += static_cast<char>(c);
        } else if (c < 0x800) {
            name += static_cast<char>(0xC0 | c >> 6);
            name += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            name += static_cast<char>(0xE0 | c >> 12);
            name += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            name += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            name += static_cast<char>(0xF0 | c >> 18);
            name += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            name += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            name += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    const uint8_t* text = node + kName;
    for (unsigned i = 0; i < units; ++i) {
        const uint32_t unit = be16(text + 2 * i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const uint32_t low = be16(text + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        put(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && zel::isHelpArgument(argv[1])) {
        std::printf("%s <device> [name]\n", progname);
        std::printf("to read volume name: %s /dev/sda2\n", progname);
        return 0;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "%s <device> [name]\n", progname);
        std::fprintf(stderr, "to read volume name: %s /dev/sda2\n", progname);
        return kExitUsage;
    }
    const char* path = argv[1];
    const int fd = openDevice(path);

    uint8_t header[kSector];
    ReadSector(fd, kSector, kHeaderSector, header);
    bool known = false;
    for (const Format& format : kFormats)
        known = known
            || (be16(header + kSignature) == format.signature && be16(header + kVersion) == format.version);
    if (!known)
        fatal("%s: not an HFS+ volume", path);
    const uint32_t blockSize = be32(header + kBlockSize);
    if (!powerOfTwoWithin(blockSize, kMinBlockSize, kMaxBlockSize))
        fatal("%s: bad allocation block size %u", path, blockSize);
    const uint32_t catalogStart = be32(header + kCatalogExtents);
    if (be32(header + kCatalogExtents + 4) == 0)
        fatal("%s: the catalog file is empty", path);

    // The B-tree header record lies in the first 512 bytes of the header node, whatever the node size.
    uint8_t headerNode[kSector];
    ReadSector(fd, kSector, static_cast<int64_t>(catalogStart) * (blockSize / kSector), headerNode);
    const uint32_t nodeSize = be16(headerNode + kNodeSize);
    const uint32_t rootNode = be32(headerNode + kRootNode);
    if (!powerOfTwoWithin(nodeSize, kMinNodeSize, kMaxNodeSize))
        fatal("%s: bad catalog node size %u", path, nodeSize);
    const int64_t rootOffset = rootNode == 0 ? -1 : catalogNodeOffset(header, blockSize, nodeSize, rootNode);
    if (rootOffset < 0)
        fatal("%s: catalog root node %u is outside the catalog file", path, rootNode);

    std::vector<uint8_t> root(nodeSize);
    ReadSector(fd, nodeSize, rootOffset / kSector, root.data());
    closeDevice(fd);

    const unsigned units = be16(root.data() + kNameLength);
    if (units > kMaxNameUnits || kName + 2 * units > nodeSize)
        fatal("%s: volume name of %u characters does not fit its node", path, units);
    std::printf("Volume name: %s\n", getVolumeName(root.data(), units).c_str());
    return 0;
}
