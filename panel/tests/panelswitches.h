// The simulated panel's switch register, written as grv4simctl press/release writes it: the big-endian
// half-word at offset 4 of the FPGA window under $ZEL_SYSROOT, changed under the window's lock. For the
// tests and the key benchmark that press keys without starting a process per key. Also the lamps as the
// I2C stand-in's state file shows them, and a key pressed as an operator does.
#pragma once

#include "zel/hw/memwindow.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The nibble of a button lamp in the I2C stand-in's state file (0xF off), -1 when unreadable.
inline int lamp(const std::string& stateFile, int index)
{
    std::ifstream file(stateFile);
    for (std::string line; std::getline(file, line);) {
        std::istringstream in(line);
        std::vector<std::string> fields;
        for (std::string field; in >> field;)
            fields.push_back(field);
        if (fields.size() != 33 || fields[0] != "0x21")
            continue;
        const int reg = std::stoi(fields[1 + 0x10 + index / 2], nullptr, 16);
        return (index % 2 ? reg >> 4 : reg) & 0x0F;
    }
    return -1;
}

// The keys from Select Next on (bits 8 to 13) light their own lamp while the panel reads them down and put
// it out when it reads them up; the others' lamps show a mode or the transport state.
inline bool lampFollowsKey(int bit)
{
    return bit >= 8 && bit <= 13;
}

// Presses a key as an operator does: down until the panel has read it (the key's own lamp lit, for the keys
// that have one) and `done` holds (its effect shows), then up, and the next step waits until the panel has
// read the release (the lamp out). The panel reads its keys when the register changes and sends the changes
// read together in bit order, so a press and release between two reads is lost, and a press read with
// another key's release overtakes it; a release that comes before the press has taken effect can reach a
// menu part that no longer expects it. A loaded machine stretches all of it. A key without its own lamp has
// no visible release (the keys below bit 8 go before any later key read with them). False when a step did
// not come within `limit`; the key is let go always.
inline bool press(const std::string& stateFile, int bit, const std::function<bool()>& done,
    std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto until = [limit](const std::function<bool()>& holds) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!holds()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    };
    const bool own = lampFollowsKey(bit);
    const auto lit = [&] {
        const int nibble = own ? lamp(stateFile, bit) : 0;
        return nibble != 0xF && nibble != -1;
    };
    // The lamp also goes out when the panel reads the register again in the same wake, before its next
    // read of a change: a release seen that way may still be unread when the next press comes, and that
    // press is then no change to the panel. A press not read for a while is let go and made again: the
    // panel reads the release it missed, and the press anew (unread, the release and press are no change).
    const auto end = std::chrono::steady_clock::now() + limit;
    bool read = false;
    while (!read && std::chrono::steady_clock::now() < end) {
        if (!write(0, 1u << bit))
            return false;
        const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!(read = lit()) && std::chrono::steady_clock::now() < std::min(again, end))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!read) {
            write(1u << bit, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const bool taken = read && until([&] { return !done || done(); });
    if (!write(1u << bit, 0) || !taken)
        return false;
    return until([&] { return !own || lamp(stateFile, bit) == 0xF; });
}

} // namespace panelswitches
