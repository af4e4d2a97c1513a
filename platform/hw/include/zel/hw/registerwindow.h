// 16-bit big-endian registers of a device window, as a driver sees them: the FPGA memory window on the
// board, or a simulated device in the process on a development machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::hw {

class RegisterWindow
{
public:
    virtual ~RegisterWindow() = default;

    // A read may have effects on the device (a status register that counts down), so it is not const.
    virtual uint16_t readBE16(size_t offset) = 0;
    virtual void writeBE16(size_t offset, uint16_t value) = 0;
};

} // namespace zel::hw
