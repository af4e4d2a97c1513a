// A simulated vacuum-fluorescent display module behind two registers of the panel FPGA window: offset 16
// reads the status (bit 7: the input buffer is full, bit 1: busy) and takes the reset line (0 holds the
// module in reset, 1 releases it); offset 18 takes the next byte in its low 8 bits. It records every
// write, can hold its buffer full for a number of status reads or for ever, and counts the bytes a driver
// wrote while the buffer was shown full (a real module would lose them).
//
// Single-threaded, like the driver that uses it.
#pragma once

#include "zel/hw/registerwindow.h"

#include <cstdint>
#include <vector>

namespace zel::hw {

class SimVfdModule final : public RegisterWindow
{
public:
    static constexpr size_t kStatusOffset = 16;
    static constexpr size_t kResetOffset = 16;
    static constexpr size_t kDataOffset = 18;
    static constexpr uint16_t kFifoFull = 0x80;
    static constexpr uint16_t kBusy = 0x02;
    static constexpr int kForever = -1;

    // One register write, in order.
    struct Write
    {
        size_t offset = 0;
        uint16_t value = 0;

        bool operator==(const Write&) const = default;
    };

    uint16_t readBE16(size_t offset) override;
    void writeBE16(size_t offset, uint16_t value) override;

    // The next `reads` status reads show the buffer full (kForever: until this is called again).
    void holdFifoFull(int reads) { _fullReads = reads; }
    void setBusy(bool busy) { _busy = busy; }

    const std::vector<Write>& writes() const { return _writes; }
    // The data bytes alone, in order.
    std::vector<uint8_t> bytes() const;
    int statusReads() const { return _statusReads; }
    int lostBytes() const { return _lostBytes; }
    bool inReset() const { return _inReset; }
    void clearRecord();

private:
    bool fifoFull() const { return _fullReads != 0; }

    std::vector<Write> _writes;
    int _fullReads = 0;
    bool _busy = false;
    bool _inReset = false;
    int _statusReads = 0;
    int _lostBytes = 0;
};

} // namespace zel::hw
