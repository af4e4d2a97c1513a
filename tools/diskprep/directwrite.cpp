// The writes the unit makes itself: the protective MBR and the FAT32 image of the EFI system partition.
#include "tesk_partition_p.h"

#include "espimage.h"
#include "partitionlayout.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <vector>

// Puts raw bytes on a device or image file: a boot sector at its start, or an inflated stream at a
// given offset. PMBRInstall patches a copy of the constant sector, while ESPInstall passes the
// built-in data to espInflate, which streams it through one buffer. Each write opens the path for
// itself and returns true only after fsync succeeds. A failure is reported on the given stream and
// returns false, and bytes written before it stay on the target.
const std::array<std::uint8_t, PMBRDataSize> PMBRData = [] {
    std::array<std::uint8_t, PMBRDataSize> sector {};
    // Entry 1: status 0, CHS FE FF FF, type EE (GPT protective), CHS FE FF FF, first LBA 1, size in blocks
    // (the template's 312,581,807 is replaced on every write).
    constexpr std::uint8_t entry[16]
        = {0x00, 0xFE, 0xFF, 0xFF, 0xEE, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xAF, 0x9E, 0xA1, 0x12};
    std::copy(std::begin(entry), std::end(entry), sector.begin() + diskprep::kPMBREntryOffset);
    // The boot signature in the last two bytes of a 512-byte sector, without which it is not
    // recognised as an MBR.
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}();

namespace diskprep {

namespace {

// A write may take only part of the data, so the loop resumes where it stopped: if 4,096 of 10,240
// bytes are taken, 6,144 remain. A result of 0 counts as failure, because repeating it might never
// end.
bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Besides zlib's own results this also reports codes picked by the caller: Z_ERRNO for a failed
// write or sync, Z_MEM_ERROR for output over the limit.
void zlibLine(std::ostream& out, int code)
{
    const char* name = code == Z_MEM_ERROR ? "Z_MEM_ERROR"
        : code == Z_DATA_ERROR             ? "Z_DATA_ERROR"
        : code == Z_VERSION_ERROR          ? "Z_VERSION_ERROR"
        : code == Z_ERRNO                  ? "Z_ERRNO"
                                           : "unknown error code";
    out << "zlib decompress failed, " << name << " (" << code << ") returned" << std::endl;
}

} // namespace

bool PMBRInstall(const char* device, unsigned long long lastBlock, std::ostream& out)
{
    if (!device) {
        out << "No device name supplied to PMBRInstall()" << std::endl;
        return false;
    }
    const Fd fd(::open(device, O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        out << "Could not open " << Quoted {device} << " to write Protective MBR" << std::endl;
        return false;
    }
    std::array<std::uint8_t, PMBRDataSize> sector = PMBRData;
    const std::uint32_t size = pmbrSizeField(lastBlock);
    // Stored lowest byte first whatever the host's byte order: 0x12A19EAF becomes AF 9E A1 12.
    for (std::size_t i = 0; i < 4; ++i)
        sector[kPMBRSizeOffset + i] = static_cast<std::uint8_t>(size >> (8 * i));
    if (::lseek(fd.get(), 0, SEEK_SET) != 0 || !writeAll(fd.get(), sector.data(), sector.size())) {
        out << "Write of Protective MBR to " << Quoted {device} << " failed" << std::endl;
        return false;
    }
    // Synced, not only flushed: success is not reported while the write may still fail.
    if (::fsync(fd.get()) != 0) {
        out << "Could not flush Protective MBR to " << Quoted {device} << std::endl;
        return false;
    }
    return true;
}

// The buffer size must be above zero, or no pass could produce output and the loop would not end.
// It and the input size must also fit zlib's uInt counters.
bool espInflate(const char* device, std::streampos offset, const unsigned char* data, std::size_t size,
    std::uint64_t limit, std::size_t bufferBytes, std::ostream& out)
{
    if (!device || !*device) {
        out << "No device name supplied to ESPInstall()" << std::endl;
        return false;
    }
    std::vector<unsigned char> buffer(bufferBytes);
    const Fd fd(::open(device, O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        out << "Could not open " << Quoted {device} << " to write EFI System Parition" << std::endl;
        return false;
    }
    if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        out << "Could not seek to ESP for " << Quoted {device} << std::endl;
        return false;
    }
    z_stream zs {};
    // inflateInit expects the input and allocator fields to be set already, so this comes before
    // it.
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    if (inflateInit(&zs) != Z_OK) {
        out << "inflateInit() failed for " << Quoted {device} << std::endl;
        return false;
    }
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        zs.next_out = buffer.data();
        zs.avail_out = static_cast<uInt>(bufferBytes);
        int rc = inflate(&zs, Z_NO_FLUSH);
        // No dictionary is ever supplied, so a stream that asks for one cannot continue. The code
        // is positive and would otherwise pass the error test below.
        if (rc == Z_NEED_DICT)
            rc = Z_DATA_ERROR;
        if (rc == Z_STREAM_ERROR || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR) {
            zlibLine(out, rc);
            ok = false;
            break;
        }
        // Z_BUF_ERROR only says no progress was possible this call: the checks below decide.
        const std::size_t produced = bufferBytes - zs.avail_out;
        total += produced;
        // Checked before writing, so nothing past the limit reaches the device. With a limit of
        // 25,000 and full buffers of 10,240, the third pass makes 30,720 and is refused whole,
        // leaving 20,480 bytes written.
        if (total > limit) {
            out << "Too much ESP data for " << Quoted {device} << std::endl;
            zlibLine(out, Z_MEM_ERROR);
            ok = false;
            break;
        }
        if (produced > 0 && !writeAll(fd.get(), buffer.data(), produced)) {
            out << "Write of ESP to " << Quoted {device} << " failed" << std::endl;
            zlibLine(out, Z_ERRNO);
            ok = false;
            break;
        }
        // Tested after the write because the final call can still deliver bytes. A stream that
        // ends below the limit is accepted.
        if (rc == Z_STREAM_END)
            break;
        // Used-up input alone is no error, since zlib may still hold output that did not fit the
        // buffer; only a pass that also produces nothing is.
        if (produced == 0 && zs.avail_in == 0) {
            zlibLine(out, Z_DATA_ERROR); // input used up before the end of the stream
            ok = false;
            break;
        }
    }
    // The loop leaves by break, not return, so zlib's memory is released on failure too.
    inflateEnd(&zs);
    if (ok && ::fsync(fd.get()) != 0) {
        out << "Write of ESP to " << Quoted {device} << " failed" << std::endl;
        zlibLine(out, Z_ERRNO);
        ok = false;
    }
    return ok;
}

bool ESPInstall(const char* device, std::streampos offset, std::ostream& out)
{
    return espInflate(device, offset, ESPCompressedData, ESPCompressedDataSize, kESPImageBytes,
        kESPInflateBufferBytes, out);
}

} // namespace diskprep
