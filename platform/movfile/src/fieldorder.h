// Which field of an interlaced picture comes first: the 'fiel' atom's codes and the ProRes frame header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace movfile {

// The 'fiel' detail code written for a field dominance of 1 (top field first) or 2 (bottom field first):
// 9 or 14, the codes of frames whose two fields are woven line by line, as every frame this library
// stores is; 0 for any other dominance.
std::uint8_t fielDetailFor(int fieldDominance);

// The field dominance of a 'fiel' atom with two fields: 1 for 9 and 1 (top field first, woven or stored
// one field after the other), 2 for 14 and 6 (bottom field first); any other code is taken as 1.
int dominanceOfFielDetail(std::uint8_t detail);

// Bytes of a ProRes frame that hold its interlace mode.
constexpr std::size_t kProResHeadBytes = 21;

// The interlace mode of a ProRes frame from its first bytes (frame size, 'icpf', frame header): 0
// progressive, 1 top field first, 2 bottom field first; -1 when the bytes are no ProRes frame header.
int proResInterlaceMode(const unsigned char* data, std::size_t size);

} // namespace movfile
