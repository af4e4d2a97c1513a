// Device kind and in-use checks, from the kernel's device numbers, exclusive opens and loop status.
#include "drivecheck.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace diskprep {

namespace {

// The kernel's own view of the devices opened here; like the device path, it is never redirected.
const fs::path kSysDevBlock = "/sys/dev/block";
const fs::path kSysBlock = "/sys/block";

fs::path sysEntry(dev_t dev)
{
    return kSysDevBlock / (std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
}

bool isPartition(dev_t dev)
{
    std::error_code ec;
    return fs::exists(sysEntry(dev) / "partition", ec);
}

// The drive a partition belongs to; a device that is not a partition is its own drive.
dev_t wholeDrive(dev_t dev)
{
    if (!isPartition(dev))
        return dev;
    std::error_code ec;
    const fs::path entry = fs::canonical(sysEntry(dev), ec);
    if (ec)
        return dev;
    std::ifstream in(entry.parent_path() / "dev");
    unsigned maj = 0;
    unsigned min = 0;
    char colon = 0;
    if (in >> maj >> colon >> min && colon == ':')
        return makedev(maj, min);
    return dev;
}

std::optional<struct stat> statOf(const char* path)
{
    struct stat st = {};
    if (::stat(path, &st) != 0)
        return std::nullopt;
    return st;
}

std::string resolved(const char* path)
{
    char* real = ::realpath(path, nullptr);
    if (!real)
        return {};
    std::string r(real);
    std::free(real);
    return r;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

NodeKind nodeKind(const char* path)
{
    const auto st = statOf(path);
    if (!st)
        return NodeKind::Missing;
    if (S_ISREG(st->st_mode))
        return NodeKind::ImageFile;
    if (S_ISBLK(st->st_mode))
        return isPartition(st->st_rdev) ? NodeKind::Partition : NodeKind::WholeDrive;
    return NodeKind::Other;
}

bool sourceOnDrive(const std::string& source, const char* device)
{
    if (startsWith(source, device) || startsWith(source, resolved(device)))
        return true;
    if (source.empty() || source.front() != '/')
        return false; // "proc", "tmpfs" and the like name no file
    const auto src = statOf(source.c_str());
    const auto dev = statOf(device);
    if (!src || !dev)
        return false;
    if (S_ISBLK(src->st_mode) && S_ISBLK(dev->st_mode))
        return src->st_rdev == dev->st_rdev || wholeDrive(src->st_rdev) == dev->st_rdev;
    if (S_ISREG(src->st_mode) && S_ISREG(dev->st_mode))
        return src->st_dev == dev->st_dev && src->st_ino == dev->st_ino;
    return false;
}

bool driveClaimed(const char* device)
{
    const auto st = statOf(device);
    if (!st || !S_ISBLK(st->st_mode))
        return false;
    // Opening a whole drive exclusively fails while any holder claims it or one of its partitions.
    const int fd = ::open(device, O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    ::close(fd);
    return false;
}

bool deviceReadOnly(const char* device)
{
    const auto st = statOf(device);
    if (!st)
        return false;
    if (S_ISBLK(st->st_mode)) {
        const int fd = ::open(device, O_RDONLY | O_CLOEXEC);
        int readOnly = 0;
        const bool marked = fd >= 0 && ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
        if (fd >= 0)
            ::close(fd);
        if (marked)
            return true;
    }
    // Without opening it for writing: closing a written-to drive makes the system read its table again.
    return ::access(device, W_OK) != 0 && (errno == EROFS || errno == EPERM);
}

bool imageLoopBacked(const char* device)
{
    const auto image = statOf(device);
    if (!image || !S_ISREG(image->st_mode))
        return false;
    const std::string imagePath = resolved(device);
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(kSysBlock, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("loop", 0) != 0 || !fs::exists(entry.path() / "loop", ec))
            continue; // not a loop device, or one with nothing bound
        const int fd = ::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            loop_info64 info {};
            const bool bound = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
            ::close(fd);
            if (bound && info.lo_device == image->st_dev && info.lo_inode == image->st_ino)
                return true;
            continue;
        }
        // No node to ask: the backing file's path is the next best thing.
        std::ifstream in(entry.path() / "loop" / "backing_file");
        std::string backing;
        if (std::getline(in, backing) && backing == imagePath)
            return true;
    }
    return false;
}

std::string mountFieldUnescape(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>(
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace diskprep
