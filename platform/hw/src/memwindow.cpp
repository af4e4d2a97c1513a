// The memory window: one mapping of the memory device, refused on a development machine's real device.
#include "zel/hw/memwindow.h"

#include "zel/sysroot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zel::hw {

namespace {

#ifdef ZEL_APPLIANCE
// A constant rather than a second #ifdef, so the device check in openMemDevice is compiled in both
// builds.
constexpr bool kAppliance = true;
#else
constexpr bool kAppliance = false;
#endif

// Reads errno at the time of the call, so it has to run before any cleanup such as close, which
// may overwrite it.
std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Held for the life of a read-modify-write. A lock that cannot be taken (its folder missing, say) is an
// error: going on unlocked would let two writers lose each other's bits.
class WindowLock
{
public:
    // Each lock opens the file anew, and flock belongs to that open, so two threads of one process
    // exclude each other just as two processes do. The wait has no time limit.
    WindowLock()
    {
        const std::string path = zel::sysPath(kFpgaWindowLock);
        _fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        bool locked = false;
        if (_fd >= 0) {
            int status = 0;
            // A signal can interrupt the wait; only that case is tried again.
            while ((status = ::flock(_fd, LOCK_EX)) != 0 && errno == EINTR) { }
            locked = status == 0;
        }
        if (!locked) {
            _error = errnoText("cannot take the window lock " + path);
            if (_fd >= 0)
                ::close(_fd);
            _fd = -1;
        }
    }
    ~WindowLock()
    {
        if (_fd >= 0)
            ::close(_fd);  // releases the lock
    }
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;

    bool held() const { return _fd >= 0; }
    const std::string& error() const { return _error; }

private:
    int _fd = -1;
    std::string _error;
};

} // namespace

// On success the caller owns the descriptor. The type check uses fstat on the open descriptor, so
// it judges the very file that was opened.
int openMemDevice(int flags, std::string* error)
{
    const std::string path = zel::sysPath("/dev/mem");
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errnoText("cannot open " + path);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (error)
            *error = errnoText("cannot stat " + path);
        ::close(fd);
        return -1;
    }
    if (S_ISCHR(st.st_mode) && !kAppliance) {
        if (error)
            *error = path + " is a character device: physical memory is only mapped in an appliance build"
                            " (set ZEL_SYSROOT to a root laid out by scripts/sysroot.sh)";
        ::close(fd);
        return -1;
    }
    return fd;
}

// mmap needs a page-aligned file offset, so the mapping starts at the page below and _base is
// moved up by the difference. With 4096-byte pages, 8 bytes at 0xD0000010 map 0x18 bytes from
// 0xD0000000, and _base lies 0x10 into them.
MemWindow::MemWindow(uint64_t physical, size_t length, bool readOnly)
{
    const int fd = openMemDevice(readOnly ? O_RDONLY : (O_RDWR | O_SYNC), &_error);
    if (fd < 0) {
        _failure = Failure::Open;
        return;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    const uint64_t start = physical & ~uint64_t(page - 1);
    const size_t lead = size_t(physical - start);
    struct stat st {};
    // A file shorter than the window would fault on access instead of failing here.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) < physical + length) {
        char text[48];
        std::snprintf(text, sizeof text, " is shorter than the window at 0x%llX",
                      static_cast<unsigned long long>(physical));
        _error = zel::sysPath("/dev/mem") + text;
        _failure = Failure::Map;
        ::close(fd);
        return;
    }
    _mapLength = lead + length;
    // MAP_SHARED carries writes to the other programs using the device. The mapping outlives the
    // descriptor, which can be closed at once.
    _map = ::mmap(nullptr, _mapLength, readOnly ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(start));
    ::close(fd);
    if (_map == MAP_FAILED) {
        // MAP_FAILED is not null, so it is replaced to keep the destructor from unmapping it.
        _map = nullptr;
        _failure = Failure::Map;
        _error = errnoText("mmap of the memory window failed");
        return;
    }
    _base = static_cast<volatile uint8_t*>(_map) + lead;
    _length = length;
}

MemWindow::~MemWindow()
{
    if (_map)
        ::munmap(_map, _mapLength);
}

uint32_t MemWindow::read32(size_t offset) const
{
    if (!inside(offset, 4))
        return 0;
    return *reinterpret_cast<volatile const uint32_t*>(_base + offset);
}

void MemWindow::write32(size_t offset, uint32_t value)
{
    if (inside(offset, 4))
        *reinterpret_cast<volatile uint32_t*>(_base + offset) = value;
}

// Joins single bytes, so the result does not depend on the processor's order: 0x12 then 0x34 gives
// 0x1234.
uint16_t MemWindow::readBE16(size_t offset) const
{
    if (!inside(offset, 2))
        return 0;
    return uint16_t((unsigned(_base[offset]) << 8) | _base[offset + 1]);
}

void MemWindow::writeBE16(size_t offset, uint16_t value)
{
    if (!inside(offset, 2))
        return;
    _base[offset] = uint8_t(value >> 8);
    _base[offset + 1] = uint8_t(value);
}

// Clearing comes before setting, so a bit in both masks ends up set: 0x0F with clear 0x03 and set
// 0x01 becomes 0x0D. The lock is held until return.
bool MemWindow::modify32(size_t offset, uint32_t clear, uint32_t set, uint32_t* result)
{
    if (!inside(offset, 4))
        return false;
    WindowLock lock;
    if (!lock.held()) {
        _error = lock.error();
        return false;
    }
    volatile uint32_t* word = reinterpret_cast<volatile uint32_t*>(_base + offset);
    const uint32_t value = (*word & ~clear) | set;
    *word = value;
    if (result)
        *result = value;
    return true;
}

} // namespace zel::hw
