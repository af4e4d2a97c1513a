// The card registers of the stand-in: masked and shifted access.
#include "cgrv2card.h"

namespace {

// A shift of the register's width or more moves every bit out.
uint32_t shiftLeft(uint32_t value, uint32_t shift)
{
    return shift < 32 ? value << shift : 0;
}

} // namespace

bool CGRV2Card::WriteRegister(uint32_t reg, uint32_t value, uint32_t mask, uint32_t shift)
{
    _writes.push_back({reg, value, mask, shift});
    uint32_t& word = _registers[reg];
    word = (word & ~mask) | (shiftLeft(value, shift) & mask);
    return true;
}

bool CGRV2Card::ReadRegister(uint32_t reg, uint32_t* value, uint32_t mask, uint32_t shift) const
{
    const auto found = _registers.find(reg);
    const uint32_t word = found == _registers.end() ? 0 : found->second;
    if (value)
        *value = shift < 32 ? (word & mask) >> shift : 0;
    return true;
}
