// The simulated panel's switch register, written as grv4simctl press/release writes it: the big-endian
// half-word at offset 4 of the FPGA window under $ZEL_SYSROOT, changed under the window's lock. For the
// tests and the key benchmark that press keys without starting a process per key. Also the lamps as the
// I2C stand-in's state file shows them, and a key pressed as an operator does.
#pragma once

#include "zel/hw/memwindow.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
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

// How long a press may stay unread before it is taken for lost. The panel lights a key's own lamp in the
// same step that reads the press, so a lamp still dark after this long (hundreds of times the reading's
// usual delay) means the panel saw no change: see press().
constexpr std::chrono::seconds kPressLostAfter {10};

// How a key with its own lamp is let go: once the panel has read it (its effect awaited after the
// release), or once its effect shows (a Next that ends an edit: the editor hands it to the list, which
// waits for the release only once it has landed on the next entry).
enum class Release { OnceRead, AfterEffect };

// Presses a key as an operator does: down until the panel has read it, up, and the next step waits until the
// panel has read the release and `done` holds (its effect shows). A key with its own lamp (lit while the
// panel reads it down) is let go as soon as it is read: the menus repeat a key held 1.2 s (the list a Next,
// the editors an adjust key), so a key held until its effect showed was taken for held on a loaded machine.
// A key without its own lamp shows no read, so it is held until `done` holds, as with AfterEffect. The
// panel reads its keys when the register changes and sends the changes read together in bit order, so a
// press and release between two reads is lost, and a press read with another key's release overtakes it.
// False when a step did not come within `limit`; the key is let go always.
inline bool press(const std::string& stateFile, int bit, const std::function<bool()>& done,
    std::chrono::milliseconds limit = std::chrono::seconds(30), Release release = Release::OnceRead)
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
    // A lamp still lit is a release not read yet: a press now would be no change to the panel.
    if (own && !until([&] { return !lit(); }))
        return false;
    // The panel lights the lamp in the step that reads the press and puts it out in the one that takes the
    // release, so a lamp out means the next press is a change the panel sees. A press that still shows no
    // lamp after kPressLostAfter is let go and made again, a safety net only: made again while the panel
    // may still be reading it (a slow lamp), it would be counted twice.
    const auto end = std::chrono::steady_clock::now() + limit;
    bool read = false;
    while (!read && std::chrono::steady_clock::now() < end) {
        if (!write(0, 1u << bit))
            return false;
        const auto lost = std::min(std::chrono::steady_clock::now() + kPressLostAfter, end);
        while (!(read = lit()) && std::chrono::steady_clock::now() < lost)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!read) {
            std::fprintf(stderr, "panelswitches: key bit %d unread for %lld s: let go and pressed again\n",
                bit, static_cast<long long>(kPressLostAfter.count()));
            write(1u << bit, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const auto effect = [&] { return until([&] { return !done || done(); }); };
    const bool holdForEffect = !own || release == Release::AfterEffect;
    const bool taken = read && (!holdForEffect || effect());
    if (!write(1u << bit, 0) || !taken)
        return false;
    return until([&] { return !own || lamp(stateFile, bit) == 0xF; }) && (holdForEffect || effect());
}

} // namespace panelswitches
