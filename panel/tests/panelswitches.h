// The simulated panel's switch register, written as grv4simctl press/release writes it: the big-endian
// half-word at offset 4 of the FPGA window under $ZEL_SYSROOT, changed under the window's lock. For the
// end-to-end test and the key benchmark, which press keys without starting a process per key.
#pragma once

#include "zel/hw/memwindow.h"

#include <cstdint>
#include <cstring>

namespace panelswitches {

constexpr unsigned kSwitchOffset = 4;

// Clears `clear` and sets `set` (bits of the switch register); false when the window cannot be opened.
inline bool write(unsigned clear, unsigned set)
{
    zel::hw::MemWindow window(zel::hw::kFpgaWindowBase, kSwitchOffset + 4);
    if (!window.valid())
        return false;
    auto word = [](unsigned halfWord) {
        const uint8_t bytes[4] = {uint8_t(halfWord >> 8), uint8_t(halfWord), 0, 0};
        uint32_t value = 0;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    };
    return window.modify32(kSwitchOffset, word(clear), word(set));
}

} // namespace panelswitches
