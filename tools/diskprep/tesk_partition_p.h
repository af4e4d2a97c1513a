// Internals of the partitioning unit, open to its tests and benchmark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <ostream>

#include <unistd.h>

constexpr std::size_t PMBRDataSize = 512;

// The protective MBR: zero but for partition entry 1 at byte 446 and the signature.
extern const std::array<std::uint8_t, PMBRDataSize> PMBRData;

namespace diskprep {

// A device path or name, printed between the double quotes the messages carry.
struct Quoted
{
    const char* text;
};

inline std::ostream& operator<<(std::ostream& os, Quoted q)
{
    return os << '"' << q.text << '"';
}

// A file descriptor closed at the end of its scope.
class Fd final
{
public:
    explicit Fd(int fd)
        : fd_(fd)
    {
    }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

constexpr std::size_t kPMBREntryOffset = 446;
constexpr std::size_t kPMBRSizeOffset = 458;

// Output buffer of the FAT32 image's inflate loop: the image is never held whole in memory.
constexpr std::size_t kESPInflateBufferBytes = 10'240;

// Writes the protective MBR to block 0, its size field from lastBlock; synced to the device.
bool PMBRInstall(const char* device, unsigned long long lastBlock, std::ostream& out);

// Writes the FAT32 image at offset (the first byte of partition 1); synced to the device.
bool ESPInstall(const char* device, std::streampos offset, std::ostream& out);

// ESPInstall's loop over any zlib stream: inflates data through a buffer of bufferBytes into the device
// at offset, refusing to write more than limit bytes.
bool espInflate(const char* device, std::streampos offset, const unsigned char* data, std::size_t size,
    std::uint64_t limit, std::size_t bufferBytes, std::ostream& out);

} // namespace diskprep
