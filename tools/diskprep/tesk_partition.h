// The partitioning unit: installs the standard layout on a drive and lists a drive's partitions.
#pragma once

#include <cstdint>
#include <list>
#include <ostream>

// One partition as the partitioning library sees it.
struct PartitionEntryInformation
{
    std::uint32_t tableFormat = 1; // 0 for a "gpt" label, 1 for any other
    std::uint32_t bytesPerBlock = 0; // the device's logical sector size
    std::uint16_t ordinal = 0; // position in the library's walk, free space and metadata counted
    bool fsSupported = false; // "hfs+" or "ufs"
    std::uint32_t fsKind = 2; // 0 "hfs+", 1 "ufs", 2 anything else or none
    std::uint64_t start = 0; // first logical block
    std::uint64_t size = 0; // length in logical blocks
    bool writable = false; // false when the library opened the device read-only
};

// Writes the protective MBR, the GPT with the EFI system partition and the HFS+ partition, and the empty
// FAT32 volume; true only when every step succeeded. Every refusal comes before the first write. Progress
// and errors go to out.
bool PartitionTableInstall(const char* device, std::ostream& out);

// The device's active partitions in disk order; an empty list on any failure (reported on standard error).
std::list<PartitionEntryInformation> PartitionListGet(const char* device);

// True when any partition of the device was opened read-only; false when it has none.
bool AnyPartitionWriteProtected(const char* device);

// Installation runs to completion in the caller's thread: there is nothing to abort.
bool PartitionTableInstallAbort();

// No progress is reported.
int PartitionTableInstallProgressGet(const unsigned* done, const unsigned* total);
