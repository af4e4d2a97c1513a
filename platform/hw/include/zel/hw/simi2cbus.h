// The simulated I2C bus 0 of a development machine, with the panel's seven chips: the two MAX7313 LED
// expanders (0x20 audio, 0x21 buttons), the AD5301 fan DAC (0x0C), the DS1338 clock with its 64-byte space
// (0x68), the MIC280 (0x48) and LM80 (0x28) monitors and the MAX11647 ADC (0x36). It lives in the process
// and comes up at the first open of "/dev/i2c-0" (zel/hw/i2c.h). Tests read the chips' registers and the
// transfers, and fail a chip on demand.
//
// Other processes see the lamps: after each transfer that changes an expander, the registers 0x00-0x1F of
// both expanders are published to $ZEL_SYSROOT/var/run/i2c-0.state (temporary file and rename), one line
// per expander: "0x20" or "0x21" and 32 bytes in hexadecimal. Without ZEL_SYSROOT nothing is published.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::hw {

// One message on the bus: a write (bytes sent) or a read (bytes received).
struct I2cTransfer
{
    uint16_t address = 0;
    bool read = false;
    std::vector<uint8_t> bytes;
    bool combined = false; // one message of an I2C_RDWR request
    int error = 0; // errno of a failed transfer, 0 when the chip answered

    bool operator==(const I2cTransfer&) const = default;
};

enum class I2cFault {
    None,
    NoAck, // the chip does not answer: transfers fail with EREMOTEIO
    Busy, // a kernel driver holds the address: I2C_SLAVE fails with EBUSY (I2C_SLAVE_FORCE still binds)
};

class SimI2cBus
{
public:
    struct State;
    using Registers = std::array<uint8_t, 64>;

    static constexpr const char* kStatePath = "/var/run/i2c-0.state";

    static SimI2cBus& instance();

    // Chips back to their power-on registers, transfers and faults cleared, the bus present. Open
    // descriptors stay open and bound.
    void reset();
    // Opening "/dev/i2c-0" fails with ENOENT while the bus is absent.
    void setPresent(bool present);
    void setFault(uint16_t address, I2cFault fault);

    std::vector<I2cTransfer> transfers() const;
    void clearTransfers();

    // A chip's register space (64 bytes; the expanders use 0x00-0x1F, the AD5301's word is in 0-1);
    // false when no chip answers at the address.
    bool registers(uint16_t address, Registers& out) const;
    bool setRegister(uint16_t address, uint8_t reg, uint8_t value);
    // The MAX11647's conversion result of channel 0 or 1 (10 bits).
    void setAdcValue(int channel, uint16_t value);

    // Reads what another process published at `path`: the 32 registers of expander `address`.
    static bool readPublished(const std::string& path, uint16_t address, std::array<uint8_t, 32>& out);
    // The intensity nibble of an expander port (0-15) in its registers: 0xF is off.
    static int portIntensity(const uint8_t* registers, int port)
    {
        const uint8_t byte = registers[0x10 + port / 2];
        return port % 2 ? byte >> 4 : byte & 0x0F;
    }

    // The seam's calls (zel/hw/i2c.h) on a development machine.
    int open(const char* path);
    int close(int fd);
    int ioctl(int fd, unsigned long request, long arg);
    int ioctl(int fd, unsigned long request, void* arg);
    long write(int fd, const void* buffer, size_t bytes);
    long read(int fd, void* buffer, size_t bytes);

private:
    SimI2cBus();
    ~SimI2cBus();
    std::unique_ptr<State> _state;
};

} // namespace zel::hw
