// The seven I2C devices of the panel and the transfers on them.
#include "cteski2c.h"

#include "cfrontpanelleds.h"

#include "productid/cproductid.h"
#include "zel/hw/i2c.h"

#include <fcntl.h>
#include <iterator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace i2c = zel::hw::i2c;

namespace {

// The fixed data of a device. The Device at the same index in gDevices holds its state.
struct DeviceRow
{
    uint8_t address;
    const char* openName; // as the open and bind messages name the device
    const char* bindName;
    // I2C_SLAVE refuses an address that a kernel driver has claimed; I2C_SLAVE_FORCE, used for the
    // clock, binds it all the same.
    unsigned long bindRequest;
};

// In the order they are opened.
// clang-format off
constexpr DeviceRow kDevices[] = {
    {CTeskI2C::PANEL_ADDR,                 "i2c_panel_file",      "i2c_panel_file",      I2C_SLAVE},
    {CTeskI2C::AUDIO_ADDR,                 "_i2c_audio_file",     "i2c_audio_file",      I2C_SLAVE},
    {CTeskI2C::FAN_ADDR,                   "_i2c_fan_file",       "i2c_fan_file",        I2C_SLAVE},
    {CTeskI2C::RTC_I2C_SLAVE_ADDRESS,      "_i2c_rtc_file",       "i2c_rtc_file",        I2C_SLAVE_FORCE},
    {CTeskI2C::MIC280_I2C_SLAVE_ADDRESS,   "_i2c_mic280_file",    "i2c_mic280_file",     I2C_SLAVE},
    {CTeskI2C::LM80_I2C_SLAVE_ADDRESS,     "_i2c_lm80_file",      "i2c_lm80_file",       I2C_SLAVE},
    {CTeskI2C::MAX11647_I2C_SLAVE_ADDRESS, "_i2c_max11647_file",  "_i2c_max11647_file",  I2C_SLAVE},
};
// clang-format on
constexpr size_t kDeviceCount = std::size(kDevices);

// A device whose open worked but whose bind failed has a descriptor and is not usable, so the two
// are kept apart.
struct Device
{
    int fd = 0; // 0: not open
    bool opened = false; // opening was tried
    bool usable = false; // opened and bound
    bool reported = false; // a failed transfer was reported and none has succeeded since
};

Device gDevices[kDeviceCount];

// Null for an address that is not in the table.
Device* deviceAt(uint8_t address)
{
    for (size_t i = 0; i < kDeviceCount; ++i)
        if (kDevices[i].address == address)
            return &gDevices[i];
    return nullptr;
}

// The test for fd > 0 matters because 0 stands for not open: without it a lookup of 0 would match
// the first device that failed to open.
Device* deviceOf(int fd)
{
    for (Device& d : gDevices)
        if (fd > 0 && d.fd == fd)
            return &d;
    return nullptr;
}

uint8_t addressOf(int fd)
{
    for (size_t i = 0; i < kDeviceCount; ++i)
        if (fd > 0 && gDevices[i].fd == fd)
            return kDevices[i].address;
    return 0;
}

// A transfer on `fd` may go ahead: the descriptor belongs to a usable device.
bool ready(int fd)
{
    // Turns away descriptor 0 too, so callers may pass the result of descriptorFor without a check
    // of their own.
    const Device* d = deviceOf(fd);
    return d && d->usable;
}

// Reports a failed transfer the first time in a row; true when the caller should print its message.
bool firstFailure(int fd)
{
    // Three failures in a row print one message; after a success the next failure prints again.
    // This keeps a device that does not answer from filling the log at each poll.
    Device* d = deviceOf(fd);
    if (!d || d->reported)
        return false;
    d->reported = true;
    return true;
}

// Called after each good transfer, to arm the message for the next failure.
void succeeded(int fd)
{
    if (Device* d = deviceOf(fd))
        d->reported = false;
}

int descriptorFor(uint8_t address)
{
    const Device* d = deviceAt(address);
    return d ? d->fd : 0;
}

} // namespace

bool CTeskI2C::_bInitialized = false;
int CTeskI2C::_refCount = 0;

// The flag and the count cover the objects, not the descriptors: an object made after the last one
// is gone runs Init again, which then skips the devices already tried.
CTeskI2C::CTeskI2C()
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    if (!_bInitialized) {
        Init();
        _bInitialized = true;
    }
    ++_refCount;
}

CTeskI2C::~CTeskI2C()
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    if (--_refCount == 0)
        _bInitialized = false; // the descriptors stay open for the life of the process
}

// Opens the same bus node once per device and binds each descriptor to one address, so plain reads
// and writes need no new bind before a transfer. Returns 0 even when devices fail; callers learn
// that from usable or from a transfer that returns -1.
int CTeskI2C::Init()
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    char path[32];
    std::snprintf(path, sizeof path, "/dev/i2c-%d", 0);
    for (size_t i = 0; i < kDeviceCount; ++i) {
        const DeviceRow& row = kDevices[i];
        Device& d = gDevices[i];
        if (d.opened)
            continue;
        // Set before the open, so a device that fails is not tried or reported again by a later
        // Init.
        d.opened = true;
        const int fd = i2c::open(path, O_RDWR);
        if (fd < 0) {
            // Reported once; no bind and no transfer is tried on a device that did not open.
            std::fprintf(
                stderr, "Error opening %s %s : error %s\n", row.openName, path, std::strerror(errno));
            continue;
        }
        // Stored before the bind, so after a failed bind descriptor gives a number above 0 while
        // usable is false.
        d.fd = fd;
        if (i2c::ioctl(fd, row.bindRequest, long(row.address)) < 0) {
            std::fprintf(stderr, "%s %s set slave i2c address %d ioctl error %s\n", row.bindName, path,
                row.address, std::strerror(errno));
            continue;
        }
        d.usable = true;
        // This check only reports. The clock stays usable when it fails, and either one of the two
        // capability bits is enough to pass.
        if (row.address == RTC_I2C_SLAVE_ADDRESS) {
            unsigned long funcs = 0;
            if (i2c::ioctl(fd, I2C_FUNCS, &funcs) < 0)
                std::fprintf(
                    stderr, "i2c_rtc_file %s i2c functionality ioctl error %s\n", path, std::strerror(errno));
            else if (!(funcs & (I2C_FUNC_I2C | I2C_FUNC_SMBUS_WRITE_BYTE_DATA)))
                std::fprintf(stderr, "i2c_rtc_file %s not capable of i2c functionality\n", path);
        }
        // Must follow the setting of d.usable, because writeLM80 goes through ready and would
        // otherwise return -1 without a transfer.
        if (row.address == LM80_I2C_SLAVE_ADDRESS && CProductID().isPellam())
            writeLM80(0x00, 0x01);
    }
    return 0;
}

// 0 means the device is not open or the address is unknown.
int CTeskI2C::descriptor(uint8_t address)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    return descriptorFor(address);
}

bool CTeskI2C::usable(uint8_t address)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    const Device* d = deviceAt(address);
    return d && d->usable;
}

// Accepts the two lamp expanders and returns 0 on success or -1; a wrong address is reported each
// time, a failed transfer once in a row.
int CTeskI2C::writeMAX7313(uint8_t dev, uint8_t reg, uint8_t value)
{
    if (dev != PANEL_ADDR && dev != AUDIO_ADDR) {
        std::fprintf(stderr, "ERROR in CTeskI2C::writeMAX7313: no dev defined (dev == 0x%0x\n", dev);
        return -1;
    }
    const auto lock = CFrontPanelLEDs::lockLamps();
    const int fd = descriptorFor(dev);
    if (fd == 0)
        return -1;
    return i2c_write_byte_data(fd, reg, value);
}

int CTeskI2C::readMAX7313(uint8_t dev, uint8_t reg, uint8_t* value)
{
    // The audio expander is refused without a message, and other wrong addresses with one.
    if (dev == AUDIO_ADDR)
        return -1;
    if (dev != PANEL_ADDR) {
        std::fprintf(stderr, "ERROR in CTeskI2C::writeMAX7313: no dev defined (dev == 0x%0x\n", dev);
        return -1;
    }
    const auto lock = CFrontPanelLEDs::lockLamps();
    const int fd = descriptorFor(dev);
    if (fd == 0)
        return -1;
    return i2c_read_byte_data(fd, reg, value);
}

// The device takes no register number; the two bytes sent are the value itself, high byte first.
int CTeskI2C::writeAD5301(uint8_t dev, uint16_t value)
{
    if (dev != FAN_ADDR) {
        std::fprintf(stderr, "ERROR in CTeskI2C::writeMAX7313: no dev defined (dev == 0x%0x\n", dev);
        return -1;
    }
    const auto lock = CFrontPanelLEDs::lockLamps();
    const int fd = descriptorFor(dev);
    if (fd == 0)
        return -1;
    return i2c_write_word_data(fd, value);
}

int CTeskI2C::writeLM80(uint8_t reg, uint8_t value)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    return i2c_write_byte_data(descriptorFor(LM80_I2C_SLAVE_ADDRESS), reg, value);
}

// Returns n on success and -1 on failure, like the other reads that go through
// i2c_read_from_register.
int CTeskI2C::readLM80(uint8_t reg, uint8_t* buf, int n)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    return i2c_read_from_register(descriptorFor(LM80_I2C_SLAVE_ADDRESS), LM80_I2C_SLAVE_ADDRESS, reg, buf, n);
}

int CTeskI2C::readMIC280(uint8_t reg, uint8_t* buf, int n)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    return i2c_read_from_register(
        descriptorFor(MIC280_I2C_SLAVE_ADDRESS), MIC280_I2C_SLAVE_ADDRESS, reg, buf, n);
}

int CTeskI2C::readDS1338(uint8_t reg, uint8_t* buf, int n)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    return i2c_read_from_register(descriptorFor(RTC_I2C_SLAVE_ADDRESS), RTC_I2C_SLAVE_ADDRESS, reg, buf, n);
}

// Sends the register number and the data as one write, and the result counts both: 7 data bytes
// give 8. Longer data is cut without a message, so n = 100 sends 63 data bytes. With null data
// only the register number goes out.
int CTeskI2C::writeDS1338(uint8_t reg, uint8_t* data, int n)
{
    n = std::clamp(n, 0, 63);
    uint8_t buffer[64];
    buffer[0] = reg;
    if (n > 0 && data)
        std::memcpy(buffer + 1, data, size_t(n));
    else
        n = 0;
    const auto lock = CFrontPanelLEDs::lockLamps();
    return i2c_write(descriptorFor(RTC_I2C_SLAVE_ADDRESS), buffer, n + 1);
}

// Sends the bare value with no register byte in front; success returns 1.
int CTeskI2C::writeMAX11647(uint8_t value)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    return i2c_write(descriptorFor(MAX11647_I2C_SLAVE_ADDRESS), &value, 1);
}

int CTeskI2C::readMAX11647(uint16_t* value)
{
    uint8_t bytes[2] = {};
    const auto lock = CFrontPanelLEDs::lockLamps();
    const int result = i2c_read(descriptorFor(MAX11647_I2C_SLAVE_ADDRESS), bytes, 2);
    // Keeps ten bits: the bytes 0xFE and 0x34 give 2 << 8 | 0x34 = 0x234, or 564. The value is
    // stored after a failure too, as 0 when the device is not ready, so the result has to be
    // checked first.
    if (value)
        *value = uint16_t((bytes[0] & 3) << 8 | bytes[1]);
    return result;
}

// Returns 0 on success, where i2c_write returns the byte count. A write that takes fewer than both
// bytes counts as failed.
int CTeskI2C::i2c_write_byte_data(int fd, uint8_t reg, uint8_t value)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    if (!ready(fd))
        return -1;
    const uint8_t bytes[2] = {reg, value};
    if (i2c::write(fd, bytes, 2) != 2) {
        if (firstFailure(fd))
            std::fprintf(
                stderr, "ERROR: i2c transaction failed 0x%0x,  0x%0x,  0x%0x\n", unsigned(fd), reg, value);
        return -1;
    }
    succeeded(fd);
    return 0;
}

int CTeskI2C::i2c_write_word_data(int fd, uint16_t value)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    if (!ready(fd))
        return -1;
    // High byte first: 0x0ABC goes out as 0x0A, 0xBC.
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    if (i2c::write(fd, bytes, 2) != 2) {
        if (firstFailure(fd))
            std::fprintf(stderr, "ERROR: i2c i2c_write_word_datat ransaction failed 0x%0x,  0x%0x\n",
                unsigned(fd), value);
        return -1;
    }
    succeeded(fd);
    return 0;
}

int CTeskI2C::i2c_read_byte_data(int fd, uint8_t reg, uint8_t* value)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    if (!ready(fd) || !value)
        return -1;
    // One byte serves both messages: it carries the register number out and is then overwritten by
    // the answer.
    uint8_t byte = reg;
    // I2C_RDWR takes the address from each message and not from the bind, hence addressOf. Both
    // messages form one transaction, so no other transfer comes between choosing the register and
    // reading it. Success is the number of messages done, 2; *value is written only then.
    i2c_msg messages[2] = {{addressOf(fd), 0, 1, &byte}, {addressOf(fd), I2C_M_RD, 1, &byte}};
    i2c_rdwr_ioctl_data data {messages, 2};
    if (i2c::ioctl(fd, I2C_RDWR, &data) != 2) {
        if (firstFailure(fd))
            std::fprintf(stderr, "ERROR: i2c transaction failed 0x%0x,  0x%0x,  0x%0x\n", unsigned(fd), reg,
                unsigned(reinterpret_cast<uintptr_t>(value)));
        return -1;
    }
    succeeded(fd);
    *value = byte;
    return 0;
}

// A length of 0 is allowed, even with a null buffer. Success returns n, and a short write is a
// failure.
int CTeskI2C::i2c_write(int fd, uint8_t* buf, int n)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    if (!ready(fd) || n < 0 || (n > 0 && !buf))
        return -1;
    if (i2c::write(fd, buf, size_t(n)) != n) {
        if (firstFailure(fd))
            std::fprintf(stderr, "CTeskI2C::i2c_write() error %s\n", std::strerror(errno));
        return -1;
    }
    succeeded(fd);
    return n;
}

// Reads from wherever the device stands, with no register number sent; a short read is a failure.
int CTeskI2C::i2c_read(int fd, uint8_t* buf, int n)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    if (!ready(fd) || n < 0 || (n > 0 && !buf))
        return -1;
    if (i2c::read(fd, buf, size_t(n)) != n) {
        if (firstFailure(fd))
            std::fprintf(stderr, "CTeskI2C::i2c_read() error %s\n", std::strerror(errno));
        return -1;
    }
    succeeded(fd);
    return n;
}

int CTeskI2C::i2c_read_from_register(int fd, uint8_t addr, uint8_t reg, uint8_t* buf, int n)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    // i2c-dev accepts at most 8192 bytes per message, and that also keeps n within the 16-bit
    // length field. The lower limit guarantees room for the register number in buf.
    if (!ready(fd) || n < 1 || n > 8192 || !buf)
        return -1;
    // The caller's buffer carries the register number out and then receives the data, so after a
    // failed transfer buf[0] may hold that number and not data.
    buf[0] = reg;
    i2c_msg messages[2] = {{addr, 0, 1, buf}, {addr, I2C_M_RD, uint16_t(n), buf}};
    i2c_rdwr_ioctl_data data {messages, 2};
    if (i2c::ioctl(fd, I2C_RDWR, &data) < 0) {
        if (firstFailure(fd))
            std::fprintf(
                stderr, "CTeskI2C::i2c_read_from_register() ioctl I2C_RDWR error %s\n", std::strerror(errno));
        return -1;
    }
    succeeded(fd);
    return n;
}
