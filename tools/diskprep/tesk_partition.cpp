// The partitioning unit: the checks made before the first write, the GPT through libparted, the listings.
#include "tesk_partition.h"
#include "tesk_partition_p.h"

#include "drivecheck.h"
#include "librarymessages.h"
#include "partitionlayout.h"
#include "zel/sysroot.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <parted/parted.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace diskprep {

namespace {

// Replaces a drive's partition table and lists the partitions a drive has. PartitionTableInstall
// first runs the refusals, then computes the layout and tries it on a label held in memory. After
// that it commits an empty GPT, commits the two partitions, and has PMBRInstall and ESPInstall
// write block 0 and the start of partition 1 directly. PartitionListGet does the reading, and the
// write-protection check is built on it. The block size cache and libparted's exception handler
// are process-wide and unlocked, so calls belong on one thread at a time.
constexpr const char* kMarkerFile = "/etc/force_tiny_partition";
constexpr const char* kMountsFile = "/proc/mounts";

// libparted returns the same registered PedDevice for a path it already knows, so two live handles
// on one path would destroy it twice. Let one handle end before the next is made.
struct DeviceRelease
{
    void operator()(PedDevice* dev) const { ped_device_destroy(dev); }
};
// A PedDisk refers to its PedDevice, so a DiskHandle must be declared after its DeviceHandle and
// is then destroyed first.
struct DiskRelease
{
    void operator()(PedDisk* disk) const { ped_disk_destroy(disk); }
};
using DeviceHandle = std::unique_ptr<PedDevice, DeviceRelease>;
using DiskHandle = std::unique_ptr<PedDisk, DiskRelease>;

// The block size is asked once per device and kept for the rest of the process.
struct BlockSizeCache
{
    std::string device;
    unsigned long long size = 0;
    bool set = false;
};
// Holds the last device asked about, keyed by the path text: another path, even a link to the same
// drive, asks again and replaces it.
BlockSizeCache gBlockSize;

unsigned long long logicalBlockSizeGet(const char* device, std::ostream& out)
{
    if (gBlockSize.set && gBlockSize.device == device)
        return gBlockSize.size;
    const Fd fd(::open(device, O_RDONLY | O_CLOEXEC));
    struct stat st = {};
    unsigned long long size = 0;
    // BLKSSZGET fills an int, hence the signed variable and the test for a positive value before
    // it is widened.
    int sectorSize = 0;
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
        size = 512; // an image file: libparted's file devices use 512-byte sectors too
    else if (fd.get() >= 0 && ::ioctl(fd.get(), BLKSSZGET, &sectorSize) == 0 && sectorSize > 0)
        size = static_cast<unsigned long long>(sectorSize);
    else
        out << "logicalBlockSizeGet(): ioctl failed" << std::endl;
    // Zero means failure and is not kept, so a later call asks again. The layout check turns a
    // zero into BadBlockSize.
    if (size != 0)
        gBlockSize = {device, size, true};
    return size;
}

// The drive's size in logical blocks: from the file size for an image, from the byte size for a block
// device (the 512-byte count would be wrong on drives of larger blocks).
unsigned long long deviceBlocksGet(const char* device, unsigned long long blockBytes, std::ostream& out)
{
    const Fd fd(::open(device, O_RDONLY | O_CLOEXEC));
    struct stat st = {};
    unsigned long long bytes = 0;
    bool known = false;
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        bytes = static_cast<unsigned long long>(st.st_size);
        known = true;
    } else if (fd.get() >= 0) {
        std::uint64_t size = 0;
        known = ::ioctl(fd.get(), BLKGETSIZE64, &size) == 0;
        bytes = size;
    }
    if (!known)
        out << "deviceBlocksGet(): ioctl) failed" << std::endl;
    // A block size of zero gives zero blocks instead of a division by zero. A partial last block
    // is dropped: an image of 2,147,484,000 bytes has 4,194,304 blocks of 512 bytes, and its last
    // 352 bytes are not counted.
    return blockBytes != 0 ? bytes / blockBytes : 0;
}

// Mounted under its own name, under another name, claimed by a holder, or an image behind a loop device.
bool anyPartitionMounted(const char* device)
{
    std::ifstream mounts(zel::sysPath(kMountsFile));
    std::string line;
    while (std::getline(mounts, line)) {
        // The source is cut at the first blank before it is unescaped. In the other order, a blank
        // written as \040 inside a path would end the field early.
        if (sourceOnDrive(mountFieldUnescape(line.substr(0, line.find(' '))), device))
            return true;
    }
    // The mount table does not show swap, RAID or mapper holders, and driveClaimed answers false
    // for image files, so both questions are needed.
    return driveClaimed(device) || imageLoopBacked(device);
}

bool markerPresent()
{
    std::error_code ec;
    // The link itself is examined, so a dangling symbolic link counts as the marker too. The
    // error_code overload reports a failure without throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(zel::sysPath(kMarkerFile), ec));
}

// Adds part to disk at exactly its own geometry. On true the disk owns part; on false the caller
// still does and must destroy it. A null part, from a failed ped_partition_new, is accepted and
// gives false.
bool partitionEntryInstall(PedDisk* disk, PedPartition* part, const char* name, std::ostream& out)
{
    if (!disk || !part)
        return false;
    // The exact constraint keeps libparted from shifting the start or end to an alignment of its
    // own, so the partition lands on the blocks the layout computed.
    PedConstraint* exact = ped_constraint_exact(&part->geom);
    const bool added = exact && ped_disk_add_partition(disk, part, exact);
    if (exact)
        ped_constraint_destroy(exact);
    if (!added)
        return false;
    // A name that cannot be set is reported, but the partition stays and the result is still true.
    if (name && *name && !ped_partition_set_name(part, name))
        out << "Could not set partition name to " << Quoted {name} << std::endl;
    return true;
}

// Both partitions on a fresh label; false when either cannot be created or added (the library says why).
bool partitionsAdd(PedDisk* disk, const PartitionLayout& l, std::ostream& out)
{
    // A failure on the first partition is remembered while the second is still tried, so one run
    // reports the refusals of both.
    bool ok = true;
    // No file-system type: the boot flag gives the EFI system partition's type GUID on a GPT.
    PedPartition* esp = ped_partition_new(disk, PED_PARTITION_NORMAL, ped_file_system_type_get(""),
        static_cast<PedSector>(l.espFirst), static_cast<PedSector>(l.espLast));
    if (!partitionEntryInstall(disk, esp, "EFI System Partition", out)) {
        if (esp)
            ped_partition_destroy(esp);
        ok = false;
    } else if (!ped_partition_set_flag(esp, PED_PARTITION_BOOT, 1)) {
        out << "Unable to set partition BOOT flag, EFI partition has wrong GUID" << std::endl;
    }
    // The hfs+ type only marks the table entry; no file system is made in this partition.
    PedPartition* data = ped_partition_new(disk, PED_PARTITION_NORMAL, ped_file_system_type_get("hfs+"),
        static_cast<PedSector>(l.dataFirst), static_cast<PedSector>(l.dataLast));
    if (!partitionEntryInstall(disk, data, "Untitled", out)) {
        if (data)
            ped_partition_destroy(data);
        return false;
    }
    return ok;
}

// The layout tried on a label that is never written, so the library's refusals come before the first write.
bool layoutAccepted(PedDevice* dev, const PedDiskType* gpt, const PartitionLayout& l)
{
    DiskHandle trial(ped_disk_new_fresh(dev, gpt));
    // Only the lines partitionsAdd prints itself are dropped. Library exceptions still reach the
    // stream of the LibraryMessages in force.
    std::ostringstream quiet; // its messages would repeat those of the real pass
    return trial && partitionsAdd(trial.get(), l, quiet);
}

void shDeb(std::ostream& out, const LayoutListingRow& row)
{
    // The width applies to one insertion, so it is set again for each number. The columns end at
    // characters 18, 36 and 54; a number of more than nine digits is printed whole and pushes the
    // rest right.
    out << row.label << std::setw(9) << row.first << std::string(9, ' ') << std::setw(9) << row.last
        << std::string(9, ' ') << std::setw(9) << row.count << std::endl;
}

void layoutPrint(std::ostream& out, const char* device, const PartitionLayout& l)
{
    if (l.reduced)
        out << "Formatting with Reduced Size (" << reducedBlocks(l.blockBytes) << " blocks) for DEBUG ONLY!"
            << std::endl;
    if (l.markerIgnored)
        out << "Ignoring " << kMarkerFile << ": " << Quoted {device}
            << " is not larger than the Reduced Size (" << reducedBlocks(l.blockBytes) << " blocks)"
            << std::endl;
    // The two lines show the rounding down to the alignment. A 4 GiB drive of 512-byte blocks
    // prints 7,716,791 and then 7,716,784, a multiple of 8 blocks.
    out << "Before size constraint, numBlocks2: " << l.dataBlocksUnaligned << std::endl;
    out << "After size constraint, numBlocks2 : " << l.dataBlocks << std::endl;
    out << std::endl << std::endl;
    out << "             first             last             num" << std::endl;
    out << "             block             block            blocks" << std::endl;
    for (const LayoutListingRow& row : layoutListing(l))
        shDeb(out, row);
}

} // namespace

} // namespace diskprep

using namespace diskprep;

// Returning false before the first ped_disk_commit leaves the drive as it was. After it, false can
// leave an empty GPT, or a complete one whose protective MBR or FAT32 volume was not fully
// written.
bool PartitionTableInstall(const char* device, std::ostream& out)
{
    if (!device || !*device) {
        out << "No device name passed to PartitionTableInstall()" << std::endl;
        return false;
    }
    // Lives until the return, so library messages from each step go to out. PartitionListGet nests
    // its own on standard error and gives this one back.
    const LibraryMessages messages(out);
    // A table written inside a partition, or onto something that is no drive, is never right.
    const NodeKind kind = nodeKind(device);
    if (kind == NodeKind::Partition || kind == NodeKind::Other) {
        out << "Device " << Quoted {device} << " is not a whole drive." << std::endl;
        return false;
    }
    // Only presence is asked. The temporary handle ends with the condition, before the steps below
    // open the same path again.
    if (!DeviceHandle(ped_device_get(device))) {
        out << "Device " << Quoted {device} << " not present." << std::endl;
        return false;
    }
    if (anyPartitionMounted(device)) {
        out << "At least one partition mounted on " << Quoted {device} << "." << std::endl;
        return false;
    }
    if (AnyPartitionWriteProtected(device)) {
        out << "At least one partition on " << Quoted {device}
            << " is write protected, new partition table not installed" << std::endl;
        return false;
    }
    // A blank read-only drive lists no partition to say so; its first write would fail.
    if (deviceReadOnly(device)) {
        out << "Device " << Quoted {device} << " is read-only, new partition table not installed"
            << std::endl;
        return false;
    }

    // A failure here needs no test of its own: it leaves zero, which makes blocks zero as well and
    // is refused as an unsupported block size.
    const unsigned long long blockBytes = logicalBlockSizeGet(device, out);
    const unsigned long long blocks = deviceBlocksGet(device, blockBytes, out);
    out << Quoted {device} << " has " << blocks << " " << blockBytes << " byte blocks" << std::endl;
    const PartitionLayout layout = partitionLayoutCompute(blocks, blockBytes, markerPresent());
    if (layout.status == LayoutStatus::BadBlockSize) {
        out << "Device " << Quoted {device} << " has an unsupported logical block size of " << blockBytes
            << " bytes." << std::endl;
        return false;
    }
    if (layout.status != LayoutStatus::Ok) {
        out << "Device " << Quoted {device} << " is too small for standard partitioning." << std::endl;
        return false;
    }

    const DeviceHandle dev(ped_device_get(device));
    const PedDiskType* gpt = ped_disk_type_get("gpt");
    if (!dev || !gpt) {
        out << "Could not create disk device data structure for " << Quoted {device} << "." << std::endl;
        return false;
    }
    // Builds the label in memory only; nothing reaches the drive until the commit.
    const DiskHandle disk(ped_disk_new_fresh(dev.get(), gpt));
    if (!disk) {
        out << "Could not create a generic partition table data structure for " << Quoted {device} << "."
            << std::endl;
        return false;
    }
    // Printed ahead of the trial, so a listing can appear for an installation that is then
    // refused.
    layoutPrint(out, device, layout);
    if (!layoutAccepted(dev.get(), gpt, layout))
        return false;

    // The first write: the old partition table is gone from here on.
    if (!ped_disk_commit(disk.get())) {
        out << "Could not write generic partition table to device for " << Quoted {device} << "."
            << std::endl;
        return false;
    }
    // The partitions go onto the label just committed and exist in memory until the second commit
    // writes them.
    if (!partitionsAdd(disk.get(), layout, out))
        return false;
    if (!ped_disk_commit(disk.get())) {
        out << "Could not write actual partition table to device for " << Quoted {device} << "." << std::endl;
        return false;
    }
    // Has to follow the commits, because libparted writes a protective MBR of its own with each
    // GPT and would overwrite this one. The argument is the number of the last block: 8,388,607 on
    // a drive of 8,388,608.
    if (!PMBRInstall(device, blocks - 1, out)) {
        out << "Could not write Protective MBR to device for " << Quoted {device} << "." << std::endl;
        return false;
    }
    // The offset is in bytes: block 40 of 512 bytes gives 20,480, and block 34 of 4096 bytes gives
    // 139,264.
    if (!ESPInstall(device, static_cast<std::streamoff>(layout.espFirst * blockBytes), out)) {
        out << "Could not write EFI System Partition data to device for " << Quoted {device} << "."
            << std::endl;
        return false;
    }
    return true;
}

// An empty list stands both for a failure and for a drive without partitions; the caller cannot
// tell them apart from the result.
std::list<PartitionEntryInformation> PartitionListGet(const char* device)
{
    std::list<PartitionEntryInformation> list;
    if (!device || !*device) {
        std::cerr << "No device name passed to PartitionListGet()" << std::endl;
        return list;
    }
    const LibraryMessages messages(std::cerr);
    const DeviceHandle dev(ped_device_get(device));
    if (!dev) {
        std::cerr << "Device " << Quoted {device} << " not present." << std::endl;
        return list;
    }
    const PedDiskType* type = ped_disk_probe(dev.get());
    if (!type) {
        std::cerr << "Could not get partition table type information for " << Quoted {device} << " on probe."
                  << std::endl;
        return list;
    }
    const DiskHandle disk(ped_disk_new(dev.get()));
    if (!disk) {
        std::cerr << "Could not get parition table type information from " << Quoted {device} << " on new."
                  << std::endl;
        return list;
    }
    const bool gpt = std::string_view(type->name) == "gpt";
    std::uint16_t ordinal = 0;
    // The ordinal advances in the loop header, so a skipped region still counts: with one free
    // region ahead of it, the first partition gets ordinal 1.
    for (PedPartition* p = ped_disk_next_partition(disk.get(), nullptr); p;
         p = ped_disk_next_partition(disk.get(), p), ++ordinal) {
        if (!ped_partition_is_active(p) || (p->type & (PED_PARTITION_FREESPACE | PED_PARTITION_METADATA)))
            continue;
        PartitionEntryInformation e;
        e.tableFormat = gpt ? 0 : 1;
        e.bytesPerBlock = static_cast<std::uint32_t>(dev->sector_size);
        e.ordinal = ordinal;
        // fs_type is null when no file system was recognised, and must not be followed then.
        const std::string_view fs = p->fs_type ? p->fs_type->name : "";
        e.fsKind = fs == "hfs+" ? 0 : fs == "ufs" ? 1 : 2;
        e.fsSupported = e.fsKind != 2;
        e.start = static_cast<std::uint64_t>(p->geom.start);
        e.size = static_cast<std::uint64_t>(p->geom.length);
        // The flag belongs to the device, so the entries of one list all agree on it.
        e.writable = !dev->read_only;
        list.push_back(e);
    }
    return list;
}

// Probes the device again on each call. A device that cannot be read also gives false, so callers
// check presence and read-only state separately.
bool AnyPartitionWriteProtected(const char* device)
{
    const auto list = PartitionListGet(device);
    return std::any_of(
        list.begin(), list.end(), [](const PartitionEntryInformation& e) { return !e.writable; });
}

bool PartitionTableInstallAbort()
{
    return true;
}

// Neither counter is written, so a caller must not read them as results.
int PartitionTableInstallProgressGet(const unsigned* /*done*/, const unsigned* /*total*/)
{
    return 0;
}
