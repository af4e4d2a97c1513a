// The simulated I2C bus 0 with the panel's chips, and the descriptors the seam hands out for it.
#include "zel/hw/simi2cbus.h"

#include "zel/sysroot.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace zel::hw {

namespace {

constexpr size_t kTransferLimit = 65536; // records kept; the oldest half goes when it is reached
constexpr size_t kMaxMessage = 8192; // the kernel's limit for one message

enum class Kind { Max7313, Ad5301, Ds1338, Mic280, Lm80, Max11647 };

// Chip takes every pointer modulo size and indexes its register array with the result unchecked,
// so size must be above zero and no larger than that array.
struct ChipRow
{
    uint16_t address;
    Kind kind;
    unsigned size; // register space, the pointer wraps there
};

// clang-format off
constexpr ChipRow kChips[] = {
    {0x20, Kind::Max7313,  32},
    {0x21, Kind::Max7313,  32},
    {0x0C, Kind::Ad5301,    2},
    {0x68, Kind::Ds1338,   64},
    {0x48, Kind::Mic280,   16},
    {0x28, Kind::Lm80,     64},
    {0x36, Kind::Max11647,  2},
};
// clang-format on

uint8_t bcd(int value)
{
    // Packs two decimal digits into one byte, so 37 becomes 3 << 4 | 7 = 0x37. It holds for 0 to
    // 99 only.
    return uint8_t((value / 10) << 4 | value % 10);
}

// One chip's state. row must point at its table entry before anything else is called, since the
// methods branch on row->kind.
struct Chip
{
    const ChipRow* row = nullptr;
    SimI2cBus::Registers regs {};
    // Shared by both directions: the first byte of a write sets it and a later read carries on
    // from there, which is how a register is selected.
    unsigned pointer = 0;
    // NoAck makes each transfer fail, while Busy only refuses a plain I2C_SLAVE bind.
    I2cFault fault = I2cFault::None;
    std::array<uint16_t, 2> adc {0x2A3, 0x155};

    // Also drops an injected fault and restores the default samples, so a test's changes don't
    // survive it.
    void powerOn()
    {
        regs.fill(0);
        pointer = 0;
        fault = I2cFault::None;
        adc = {0x2A3, 0x155};
        switch (row->kind) {
        case Kind::Max7313:
            // Inputs pulled up, ports inputs, no blinking, every output off.
            for (uint8_t r : {0x00, 0x01, 0x02, 0x03, 0x06, 0x07, 0x0A, 0x0B})
                regs[r] = 0xFF;
            for (unsigned r = 0x10; r <= 0x17; ++r)
                regs[r] = 0xFF;
            break;
        case Kind::Ds1338: {
            const std::time_t now = std::time(nullptr);
            std::tm tm {};
            ::gmtime_r(&now, &tm);
            // UTC at power-on; the registers don't advance afterwards. The tm fields need
            // shifting: Sunday is 0 there and 1 here, January 0 becomes 1, and the year counts
            // from 1900, so 125 % 100 gives 25.
            const uint8_t clock[] = {bcd(tm.tm_sec), bcd(tm.tm_min), bcd(tm.tm_hour), uint8_t(tm.tm_wday + 1),
                bcd(tm.tm_mday), bcd(tm.tm_mon + 1), bcd(tm.tm_year % 100), 0x03};
            std::memcpy(regs.data(), clock, sizeof clock);
            break;
        }
        case Kind::Mic280:
            regs[0x00] = 38; // internal temperature, degrees C
            regs[0x01] = 45; // remote diode
            break;
        case Kind::Lm80: {
            regs[0x00] = 0x08;
            // Ten bytes fill 0x20 to 0x29, the same range writable() protects; change both
            // together.
            const uint8_t readings[] = {0xC0, 0xA8, 0xBF, 0x9B, 0xC5, 0x80, 0x60, 40, 0x78, 0x7A};
            std::memcpy(regs.data() + 0x20, readings, sizeof readings); // IN0-IN6, temperature, fans
            break;
        }
        case Kind::Ad5301:
        case Kind::Max11647:
            break;
        }
    }

    // Asked only for writes over the bus. setRegister() goes past it, so a test can still change a
    // reading.
    bool writable(unsigned reg) const
    {
        switch (row->kind) {
        case Kind::Max7313:
            return reg > 0x01;
        case Kind::Mic280:
            return reg > 0x01;
        case Kind::Lm80:
            return reg < 0x20 || reg > 0x29;
        default:
            return true;
        }
    }

    void write(const uint8_t* bytes, size_t n)
    {
        // This chip has no register byte in front: the first two bytes are the data themselves and
        // further ones are dropped.
        if (row->kind == Kind::Ad5301) {
            for (size_t i = 0; i < n && i < 2; ++i)
                regs[i] = bytes[i];
            return;
        }
        if (row->kind == Kind::Max11647) {
            // The top bit tells the two kinds of byte apart. 0x03 has it clear and lands in
            // regs[1], where read() finds channel (0x03 >> 1) & 1 = 1.
            for (size_t i = 0; i < n; ++i)
                regs[bytes[i] & 0x80 ? 0 : 1] = bytes[i]; // setup byte, configuration byte
            return;
        }
        if (n == 0)
            return;
        // A write of one byte stops after this and merely selects a register. With size 64, the
        // bytes 3F AA 55 put AA in 0x3F and, after the wrap, 55 in 0x00.
        pointer = bytes[0] % row->size;
        for (size_t i = 1; i < n; ++i) {
            // A read-only register swallows its byte, but the pointer still moves on, so the bytes
            // after it reach their own registers.
            if (writable(pointer))
                regs[pointer] = bytes[i];
            pointer = (pointer + 1) % row->size;
        }
    }

    void read(uint8_t* bytes, size_t n)
    {
        if (row->kind == Kind::Max11647) {
            // The ten bits go out high byte first with the upper six bits set: 0x3A5 is sent as FF
            // A5. A longer read repeats the pair.
            const uint16_t value = adc[(regs[1] >> 1) & 1] & 0x3FF; // channel from CS0
            for (size_t i = 0; i < n; ++i)
                bytes[i] = i % 2 ? uint8_t(value) : uint8_t(0xFC | value >> 8);
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            bytes[i] = regs[pointer];
            pointer = (pointer + 1) % row->size;
        }
    }
};

struct Handle
{
    int address = -1; // not bound yet
};

} // namespace

// Everything behind the bus. After construction its methods expect the caller to hold the mutex;
// they don't take it themselves, and it isn't recursive.
struct SimI2cBus::State
{
    mutable std::mutex mutex;
    bool present = true;
    std::map<uint16_t, Chip> chips;
    std::map<int, Handle> handles;
    std::vector<I2cTransfer> transfers;
    std::string published; // last text written to the state file
    // Set at the first failure and cleared only by reset(), so a folder that stays unwritable
    // gives one line on stderr, not one for each lamp change.
    bool publishFailed = false;

    Chip* chip(uint16_t address)
    {
        auto it = chips.find(address);
        return it == chips.end() ? nullptr : &it->second;
    }

    void record(I2cTransfer transfer)
    {
        // Dropping 32768 records at once keeps the costly shift of the vector rare; dropping one
        // at a time would shift it on every further transfer.
        if (transfers.size() >= kTransferLimit)
            transfers.erase(transfers.begin(), transfers.begin() + kTransferLimit / 2);
        transfers.push_back(std::move(transfer));
    }

    // One message: false with errno set when no chip answers.
    bool transfer(uint16_t address, bool isRead, uint8_t* bytes, size_t n, bool combined)
    {
        Chip* c = chip(address);
        I2cTransfer t {address, isRead, {}, combined, 0};
        // A failed write keeps the bytes that were offered. A failed read is recorded without
        // bytes, as the buffer was never filled.
        if (!c || c->fault == I2cFault::NoAck) {
            t.error = ENXIO;
            if (!isRead)
                t.bytes.assign(bytes, bytes + n);
            record(std::move(t));
            errno = ENXIO;
            return false;
        }
        if (isRead)
            c->read(bytes, n);
        else
            c->write(bytes, n);
        // Has to follow the chip's read, which fills the buffer; before it, the record would hold
        // the caller's old contents.
        t.bytes.assign(bytes, bytes + n);
        record(std::move(t));
        // The state file holds the two expanders' registers only, so writes to other chips can't
        // change it.
        if (!isRead && c->row->kind == Kind::Max7313)
            publish();
        return true;
    }

    // Writes one line for each expander, its address and then 32 register values in hex, which
    // readPublished() parses. Without a system root nothing is written.
    void publish()
    {
        if (zel::sysRoot().empty())
            return;
        std::ostringstream text;
        for (uint16_t address : {0x20, 0x21}) {
            char line[8];
            std::snprintf(line, sizeof line, "0x%02X", address);
            text << line;
            for (unsigned r = 0; r < 32; ++r) {
                std::snprintf(line, sizeof line, " %02X", chips[address].regs[r]);
                text << line;
            }
            text << '\n';
        }
        // A write that left the registers as they were doesn't touch the file.
        if (text.str() == published)
            return;
        const std::string path = zel::sysPath(kStatePath);
        // The temporary sits beside the target so that rename() stays within one file system and
        // replaces it in one step; a reader sees the old text or the new, never half. The process
        // number keeps two processes off the same temporary.
        const std::string temporary = path + ".tmp" + std::to_string(::getpid());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string& body = text.str();
        // A short write counts as a failure too, so a truncated file isn't renamed into place.
        const bool written = fd >= 0 && ::write(fd, body.data(), body.size()) == ssize_t(body.size());
        if (fd >= 0)
            ::close(fd);
        if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
            ::unlink(temporary.c_str());
            if (!publishFailed)
                std::fprintf(stderr, "i2c simulation: cannot publish the lamps to %s: %s\n", path.c_str(),
                    std::strerror(errno));
            // published keeps its old text, so the next call with different text tries again.
            publishFailed = true;
            return;
        }
        published = body;
    }

    void powerOn()
    {
        for (const ChipRow& row : kChips) {
            // The first call creates the entry and later calls reuse it. Entries are never erased,
            // so pointers from chip() stay valid, and publish() can index both expanders.
            Chip& c = chips[row.address];
            c.row = &row;
            c.powerOn();
        }
    }
};

SimI2cBus::SimI2cBus()
    : _state(std::make_unique<State>())
{
    _state->powerOn();
}

SimI2cBus::~SimI2cBus() = default;

SimI2cBus& SimI2cBus::instance()
{
    static SimI2cBus bus;
    return bus;
}

// Open handles stay usable and keep their bound addresses.
void SimI2cBus::reset()
{
    std::lock_guard lock(_state->mutex);
    _state->powerOn();
    _state->present = true;
    _state->transfers.clear();
    // Empty makes the next open() publish again, even when the text is the same, as needed after
    // the system root has changed.
    _state->published.clear();
    _state->publishFailed = false;
}

// Looked at only by open(); descriptors already handed out go on working.
void SimI2cBus::setPresent(bool present)
{
    std::lock_guard lock(_state->mutex);
    _state->present = present;
}

// An address without a chip is ignored. The fault stays until the next call for that chip or a
// reset().
void SimI2cBus::setFault(uint16_t address, I2cFault fault)
{
    std::lock_guard lock(_state->mutex);
    if (Chip* c = _state->chip(address))
        c->fault = fault;
}

std::vector<I2cTransfer> SimI2cBus::transfers() const
{
    std::lock_guard lock(_state->mutex);
    return _state->transfers;
}

void SimI2cBus::clearTransfers()
{
    std::lock_guard lock(_state->mutex);
    _state->transfers.clear();
}

bool SimI2cBus::registers(uint16_t address, Registers& out) const
{
    std::lock_guard lock(_state->mutex);
    const Chip* c = _state->chip(address);
    if (!c)
        return false;
    out = c->regs;
    return true;
}

// Reaches registers that are read-only on the bus. The change is neither recorded nor published;
// it reaches the state file with a later publish(). reg is checked against the array, not the
// chip's own size.
bool SimI2cBus::setRegister(uint16_t address, uint8_t reg, uint8_t value)
{
    std::lock_guard lock(_state->mutex);
    Chip* c = _state->chip(address);
    if (!c || reg >= c->regs.size())
        return false;
    c->regs[reg] = value;
    return true;
}

void SimI2cBus::setAdcValue(int channel, uint16_t value)
{
    std::lock_guard lock(_state->mutex);
    // Other channels are ignored. The lookup needs no null check because the table holds 0x36 and
    // powerOn() has created it.
    if (channel == 0 || channel == 1)
        _state->chip(0x36)->adc[size_t(channel)] = value & 0x3FF;
}

bool SimI2cBus::readPublished(const std::string& path, uint16_t address, std::array<uint8_t, 32>& out)
{
    std::ifstream file(path);
    std::string line;
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, "0x%02X", address);
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string name;
        if (!(in >> name) || name != wanted)
            continue;
        // All 32 values must be there and fit a byte. On false, out may already hold the values
        // read before the bad one.
        for (uint8_t& byte : out) {
            unsigned value = 0;
            if (!(in >> std::hex >> value) || value > 0xFF)
                return false;
            byte = uint8_t(value);
        }
        return true;
    }
    return false;
}

// ---- the seam's calls

int SimI2cBus::open(const char* path)
{
    // "/dev/i2c-<n>", also below a system root.
    const char* name = path ? std::strstr(path, "/dev/i2c-") : nullptr;
    char* end = nullptr;
    const long bus = name ? std::strtol(name + 9, &end, 10) : -1;
    std::lock_guard lock(_state->mutex);
    // The order matters: end is null when there is no name, so !name must come first. "/dev/i2c-"
    // leaves end at name + 9, and "/dev/i2c-0x" stops at the x; both are refused.
    if (!name || end == name + 9 || *end != '\0' || bus != 0 || !_state->present) {
        errno = ENOENT;
        return -1;
    }
    // A real descriptor keeps the number unique in the process; nothing is ever done on it.
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    _state->handles[fd] = Handle {};
    // Gives a reader the power-on state before the first lamp write. After a failure published is
    // still empty, so each open tries again.
    if (_state->published.empty())
        _state->publish();
    return fd;
}

int SimI2cBus::close(int fd)
{
    std::lock_guard lock(_state->mutex);
    // Only numbers open() handed out are closed; any other is left alone. The entry goes first,
    // under the lock, so a number the system gives out again is no longer listed.
    if (_state->handles.erase(fd) == 0) {
        errno = EBADF;
        return -1;
    }
    return ::close(fd);
}

int SimI2cBus::ioctl(int fd, unsigned long request, long arg)
{
    std::lock_guard lock(_state->mutex);
    auto it = _state->handles.find(fd);
    if (it == _state->handles.end()) {
        errno = EBADF;
        return -1;
    }
    if (request != I2C_SLAVE && request != I2C_SLAVE_FORCE) {
        errno = ENOTTY;
        return -1;
    }
    if (arg < 0 || arg > 0x7F) {
        errno = EINVAL;
        return -1;
    }
    // Binding to an address without a chip succeeds; the transfer is what fails, with ENXIO.
    // I2C_SLAVE_FORCE skips the busy check.
    const Chip* c = _state->chip(uint16_t(arg));
    if (request == I2C_SLAVE && c && c->fault == I2cFault::Busy) {
        errno = EBUSY;
        return -1;
    }
    it->second.address = int(arg);
    return 0;
}

int SimI2cBus::ioctl(int fd, unsigned long request, void* arg)
{
    std::lock_guard lock(_state->mutex);
    if (!_state->handles.count(fd)) {
        errno = EBADF;
        return -1;
    }
    if (request == I2C_FUNCS) {
        if (!arg) {
            errno = EFAULT;
            return -1;
        }
        *static_cast<unsigned long*>(arg) = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
        return 0;
    }
    if (request != I2C_RDWR) {
        errno = ENOTTY;
        return -1;
    }
    auto* data = static_cast<i2c_rdwr_ioctl_data*>(arg);
    if (!data || !data->msgs) {
        errno = EFAULT;
        return -1;
    }
    if (data->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) {
        errno = EINVAL;
        return -1;
    }
    // The whole list is checked before the first message runs, so a bad one at the end doesn't
    // leave earlier ones carried out.
    for (unsigned i = 0; i < data->nmsgs; ++i) {
        const i2c_msg& m = data->msgs[i];
        if (m.len > kMaxMessage || (m.len > 0 && !m.buf)) {
            errno = m.buf ? EINVAL : EFAULT;
            return -1;
        }
    }
    for (unsigned i = 0; i < data->nmsgs; ++i) {
        const i2c_msg& m = data->msgs[i];
        // Each message goes to its own address, not the one bound to fd. At a failure the earlier
        // messages have taken effect, and errno is the one transfer() set.
        if (!_state->transfer(m.addr, (m.flags & I2C_M_RD) != 0, m.buf, m.len, true))
            return -1;
    }
    return int(data->nmsgs);
}

long SimI2cBus::write(int fd, const void* buffer, size_t bytes)
{
    std::lock_guard lock(_state->mutex);
    auto it = _state->handles.find(fd);
    if (it == _state->handles.end()) {
        errno = EBADF;
        return -1;
    }
    if (bytes > kMaxMessage) {
        errno = EINVAL;
        return -1;
    }
    // transfer() takes one writable pointer for both directions, so the caller's const bytes are
    // copied.
    std::vector<uint8_t> copy(
        static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + bytes);
    // An unbound handle fails before transfer() and leaves no record; a chip that doesn't answer
    // leaves one with its error.
    if (it->second.address < 0
        || !_state->transfer(uint16_t(it->second.address), false, copy.data(), bytes, false)) {
        errno = ENXIO;
        return -1;
    }
    return long(bytes);
}

long SimI2cBus::read(int fd, void* buffer, size_t bytes)
{
    std::lock_guard lock(_state->mutex);
    auto it = _state->handles.find(fd);
    if (it == _state->handles.end()) {
        errno = EBADF;
        return -1;
    }
    if (bytes > kMaxMessage) {
        errno = EINVAL;
        return -1;
    }
    // The chip fills the caller's buffer directly; on failure the buffer is untouched.
    if (it->second.address < 0
        || !_state->transfer(
            uint16_t(it->second.address), true, static_cast<uint8_t*>(buffer), bytes, false)) {
        errno = ENXIO;
        return -1;
    }
    return long(bytes);
}

} // namespace zel::hw
