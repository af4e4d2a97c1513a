// The simulated display module: status answers, the reset line and the byte record.
#include "zel/hw/simvfdmodule.h"

namespace zel::hw {

uint16_t SimVfdModule::readBE16(size_t offset)
{
    if (offset != kStatusOffset)
        return 0;
    ++_statusReads;
    uint16_t status = _busy ? kBusy : 0;
    // The flag goes into this answer before the count drops, so the read that uses up a count
    // still reports full.
    if (fifoFull()) {
        status |= kFifoFull;
        if (_fullReads > 0)
            --_fullReads;
    }
    return status;
}

void SimVfdModule::writeBE16(size_t offset, uint16_t value)
{
    if (offset != kResetOffset && offset != kDataOffset)
        return;
    _writes.push_back({offset, value});
    // Bit 0 clear means held in reset. A data byte written while the queue is full is counted as
    // lost, yet stays in the record.
    if (offset == kResetOffset)
        _inReset = (value & 1) == 0;
    else if (fifoFull())
        ++_lostBytes;
}

std::vector<uint8_t> SimVfdModule::bytes() const
{
    std::vector<uint8_t> out;
    for (const Write& write : _writes)
        if (write.offset == kDataOffset)
            out.push_back(uint8_t(write.value));
    return out;
}

// Clears the counts but leaves the reset, busy and full states as they are.
void SimVfdModule::clearRecord()
{
    _writes.clear();
    _statusReads = 0;
    _lostBytes = 0;
}

} // namespace zel::hw
