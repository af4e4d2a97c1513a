// The converters' rules sample by sample on bytes, right on any processor: what every build must give.
#pragma once

#include "audiorepack.h"

#include <cstdint>

namespace repacktest {

// The sample's bits as an unsigned integer, read in its own byte order.
inline std::uint32_t referenceSample(const unsigned char* p, int bytes, bool bigEndian)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint32_t(p[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return v;
}

inline void referenceStore(unsigned char* p, std::uint32_t v, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i)
        p[bigEndian ? bytes - 1 - i : i] = static_cast<unsigned char>(v >> (8 * i));
}

// chans channels of format into the hardware frame: the sample in the top bits, offset binary flipped.
inline void referenceUnpack(int chans, int format, const unsigned char* src, unsigned char* dst, int frames)
{
    const tavinaudio::PcmFormatInfo f = tavinaudio::pcmFormatInfo(format);
    for (int frame = 0; frame < frames; ++frame) {
        for (int c = 0; c < tavinaudio::kHardwareChannels; ++c) {
            std::uint32_t word = 0;
            if (c < chans) {
                const unsigned char* p = src + (std::size_t(frame) * chans + c) * f.bytes;
                word = referenceSample(p, f.bytes, f.bigEndian) << (32 - 8 * f.bytes);
                if (f.isUnsigned)
                    word ^= 0x80000000u;
            }
            referenceStore(
                dst + std::size_t(frame) * tavinaudio::kHardwareFrameBytes + 4 * c, word, 4, false);
        }
    }
}

// The hardware frame into chans channels of format: the top bits of each word, offset binary flipped.
inline void referencePack(int chans, int format, const unsigned char* src, unsigned char* dst, int frames)
{
    const tavinaudio::PcmFormatInfo f = tavinaudio::pcmFormatInfo(format);
    for (int frame = 0; frame < frames; ++frame) {
        for (int c = 0; c < chans; ++c) {
            std::uint32_t word = referenceSample(
                src + std::size_t(frame) * tavinaudio::kHardwareFrameBytes + 4 * c, 4, false);
            if (f.isUnsigned)
                word ^= 0x80000000u;
            referenceStore(dst + (std::size_t(frame) * chans + c) * f.bytes, word >> (32 - 8 * f.bytes),
                f.bytes, f.bigEndian);
        }
    }
}

} // namespace repacktest
