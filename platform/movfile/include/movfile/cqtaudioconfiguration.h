// Settings shared by every audio track of a movie, in the stream engine's sample-code vocabulary.
#pragma once

#include "movfile/cqtatomconfiguration.h"
#include "movfile/qtfourcc.h"

#include <cstdint>

// sampleType is the engine's code: "u8  ", "s8  ", "u16b", "s16b", "u24b", "in24", "u32b", "in32", "fl32"
// (big-endian float) or "23lf" (little-endian float); with littleEndian set the integer codes of 16 bits
// and more mean their little-endian twin. The library turns these into QuickTime sound descriptions on
// write and back into the same pair on read (see pcmcodes.cpp for the table).
class CQTAudioConfiguration : public CQTAtomConfiguration
{
public:
    int sampleRate = 0;
    std::uint16_t channelsPerTrack = 1;
    std::uint8_t littleEndian = 0;
    unsigned sampleType = 0;
    int bytesPerSample = 0; // bytes of one channel's sample
    unsigned vendor = movfile::fourcc("appl");
    unsigned word24 = 0; // reserved: written as 0, ignored by the library
};
