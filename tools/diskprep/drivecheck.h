// What a device path names, and whether the drive is in use under any name.
#pragma once

#include <string>

namespace diskprep {

enum class NodeKind {
    Missing, // nothing at the path (or it cannot be examined)
    ImageFile, // a regular file, a drive image
    WholeDrive, // a block device that is not a partition
    Partition, // a partition of a block device
    Other, // a directory, character device, socket, pipe
};

// Links are followed: a by-id link to a drive is the drive.
NodeKind nodeKind(const char* path);

// True when a mounted source (a /proc/mounts field, unescaped) is the drive at device or on it: its text
// begins with the device path as given or resolved (so /dev/sdb1 is on /dev/sdb), it is the same block
// device or a partition of it by device numbers, or it is the same image file by inode.
bool sourceOnDrive(const std::string& source, const char* device);

// True when a block device cannot be opened exclusively: it or one of its partitions is mounted, used as
// swap, or held by a RAID set or a device mapper target. False for anything that is not a block device.
bool driveClaimed(const char* device);

// True when the drive cannot be written at all: a block device the kernel marks read-only (BLKROGET), or a
// node on a read-only file system or made immutable. Asked before the first write, which would fail.
bool deviceReadOnly(const char* device);

// True when the image file at device backs a loop device.
bool imageLoopBacked(const char* device);

// The /proc/mounts escapes (\040 for a blank and the like) turned back into their characters.
std::string mountFieldUnescape(const std::string& field);

} // namespace diskprep
