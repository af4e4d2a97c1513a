// The card driver library's register access, standing in for the maker's library: the card's 32-bit
// registers live in the object, so a test reads what a caller wrote, and every write is kept in order.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

class CGRV2Card
{
public:
    // One call of WriteRegister, as given.
    struct Write
    {
        uint32_t reg = 0;
        uint32_t value = 0;
        uint32_t mask = 0;
        uint32_t shift = 0;

        bool operator==(const Write&) const = default;
    };

    // register = (register AND NOT mask) OR ((value << shift) AND mask). Returns true.
    bool WriteRegister(uint32_t reg, uint32_t value, uint32_t mask = 0xFFFFFFFF, uint32_t shift = 0);
    // value = (register AND mask) >> shift. A register never written reads 0. Returns true.
    bool ReadRegister(uint32_t reg, uint32_t* value, uint32_t mask = 0xFFFFFFFF, uint32_t shift = 0) const;

    // For tests: set a register without recording a write, and the writes so far.
    void setRegister(uint32_t reg, uint32_t value) { _registers[reg] = value; }
    const std::vector<Write>& writes() const { return _writes; }

private:
    std::map<uint32_t, uint32_t> _registers;
    std::vector<Write> _writes;
};
