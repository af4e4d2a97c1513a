// diskprep: replaces a drive's partition table with the standard layout. Exits 1 when the table was
// installed and 0 otherwise, the reverse of the usual convention, which the platform's scripts rely on.
#include "drivecheck.h"
#include "librarymessages.h"
#include "tesk_partition.h"
#include "zel/usage.h"

#include <parted/parted.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <list>

// Takes one device name through a chain of checks, lists its partitions, has PartitionTableInstall
// replace the table, then lists the partitions again whatever the outcome. A check that fails
// prints its reason and returns kNotInstalled before anything is written. Both listings are read
// from the device at that moment and go through showPartitionInfoList.
const char* program_name = nullptr;

namespace {

constexpr int kInstalled = 1;
constexpr int kNotInstalled = 0;

// Longer names are refused: cut short, a name could designate another drive.
constexpr std::size_t kDeviceNameMax = 99;

void showPartitionInfoList(std::list<PartitionEntryInformation>& list)
{
    // The last name stands for every fsKind of 2 or more, which keeps the index inside the array.
    static const char* const kFsNames[] = {"HFS+", "UFS", "unknown filesystem"};
    int i = 0;
    for (const PartitionEntryInformation& e : list) {
        // The entries of one list share a device, so the first one's format and block size speak
        // for all. An empty list prints nothing.
        if (i == 0) {
            std::cout << "Partition table format: " << (e.tableFormat == 0 ? "GPT" : "unknown") << std::endl;
            std::cout << "Bytes per LB: " << e.bytesPerBlock << std::endl << std::endl;
        }
        // The two numbers can differ: i counts the entries listed, ordinal also counts the regions
        // PartitionListGet skipped.
        std::cout << i << ": ordinal: " << e.ordinal << ":" << std::endl;
        std::cout << "  " << (e.fsSupported ? "   " : "not ") << "supported, "
                  << kFsNames[e.fsKind < 2 ? e.fsKind : 2] << std::endl;
        std::cout << "  start: " << e.start << "   size : " << e.size << std::endl;
        std::cout << "  " << (e.writable ? "   " : "not ") << "writable" << std::endl;
        ++i;
    }
}

int refuseName(const char* arg)
{
    std::cout << "Device name \"" << arg << "\" not recognized as a valid device name" << std::endl;
    return kNotInstalled;
}

} // namespace

int main(int argc, char** argv)
{
    program_name = argv[0];
    if (argc == 2 && zel::isHelpArgument(argv[1])) {
        return zel::printUsage("usage: diskprep <drive>\n"
                               "  Replaces the drive's partition table (a whole drive or a drive image) with "
                               "the system's layout:\n"
                               "  a protective MBR, a GPT, partition 1 \"EFI System Partition\" (200 MiB, "
                               "FAT32) and partition 2\n"
                               "  \"Untitled\" (Apple HFS+ type). Exit status 1 when the table was "
                               "installed, 0 when it was not.\n");
    }
    if (argc < 2) {
        std::cout << "Device name must be supplied" << std::endl;
        return kNotInstalled;
    }
    const char* device = argv[1];
    if (!*device)
        return refuseName(device);
    std::cout << "Partitioning device: " << device << std::endl;
    // A name of 99 bytes passes and one of 100 is refused.
    if (std::strlen(device) > kDeviceNameMax)
        return refuseName(device);
    // Only a drive or a drive image is probed: never a partition, a directory or a character device.
    const diskprep::NodeKind kind = diskprep::nodeKind(device);
    // A missing node passes here, so that the probe below can report it as not present.
    if (kind == diskprep::NodeKind::Partition || kind == diskprep::NodeKind::Other)
        return refuseName(device);
    {
        // The scope ends the message routing, and the probed device is destroyed at once, because
        // the calls below open the device and set up their own routing.
        const diskprep::LibraryMessages messages(std::cout);
        PedDevice* dev = ped_device_get(device);
        if (!dev) {
            std::cout << "Device \"" << device << "\" not present." << std::endl;
            return kNotInstalled;
        }
        ped_device_destroy(dev);
    }
    if (AnyPartitionWriteProtected(device)) {
        std::cout << "At least one partition on \"" << device
                  << "\" is write protected, new partition table not installed" << std::endl;
        return kNotInstalled;
    }
    // Root is required for an image file too, even one the caller could write.
    if (getuid() != 0) {
        std::cout << "Might not have suffient permissions to write to special "
                  << "device file \"" << device << "\"" << std::endl;
        return kNotInstalled;
    }

    std::list<PartitionEntryInformation> before = PartitionListGet(device);
    std::cout << "Partitions present before new partition installation: " << before.size() << std::endl;
    showPartitionInfoList(before);

    // A false result does not mean an untouched drive: a step after the first commit may have
    // failed, which the second listing then shows.
    const bool installed = PartitionTableInstall(device, std::cout);
    if (installed)
        std::cout << "Standard Tesk partitions installed on \"" << device << "\"." << std::endl << std::endl;
    else
        std::cout << "Could not install partition table on \"" << device << "\"." << std::endl << std::endl;
    std::list<PartitionEntryInformation> after = PartitionListGet(device);
    std::cout << (installed ? "Partitions present after new partition installation: "
                            : "Partitions present after new partition installation attempt: ")
              << after.size() << std::endl;
    showPartitionInfoList(after);
    return installed ? kInstalled : kNotInstalled;
}
