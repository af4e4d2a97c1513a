// The converters' rules sample by sample on bytes, right on any processor: what every build must give.
#pragma once

#include "audiorepack.h"
#include "repacktestutil.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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

// Runs unpack(dst, src, frames) and pack(dst, src, frames) for chans channels of format on random blocks
// that start `srcOffset` and `dstOffset` bytes after an aligned address. Returns what went wrong: null when
// both match the rules and write nothing outside their blocks.
template <class Unpack, class Pack>
const char* referenceMismatch(
    Unpack unpack, Pack pack, int chans, int format, int frames, std::size_t srcOffset, std::size_t dstOffset)
{
    const std::size_t streamBytes = std::size_t(frames) * chans * tavinaudio::pcmBytesPerSample(format);
    const std::size_t hwBytes = std::size_t(frames) * tavinaudio::kHardwareFrameBytes;
    const unsigned seed = unsigned(format * 1000 + chans * 50 + frames);

    const std::vector<unsigned char> stream = randomBytes(streamBytes, seed);
    GuardedBuffer src(streamBytes, srcOffset);
    std::copy(stream.begin(), stream.end(), src.data());
    GuardedBuffer hw(hwBytes, dstOffset);
    std::vector<unsigned char> expectedHw(hwBytes);
    referenceUnpack(chans, format, stream.data(), expectedHw.data(), frames);
    if (!unpack(hw.data(), src.data(), frames) || hw.contents() != expectedHw)
        return "unpack gave other bytes";
    if (!hw.untouchedOutside() || !src.untouchedOutside())
        return "unpack wrote outside its block";

    const std::vector<unsigned char> words = randomBytes(hwBytes, seed + 1);
    GuardedBuffer hwSrc(hwBytes, srcOffset);
    std::copy(words.begin(), words.end(), hwSrc.data());
    GuardedBuffer out(streamBytes, dstOffset);
    std::vector<unsigned char> expectedStream(streamBytes);
    referencePack(chans, format, words.data(), expectedStream.data(), frames);
    if (!pack(out.data(), hwSrc.data(), frames) || out.contents() != expectedStream)
        return "pack gave other bytes";
    if (!out.untouchedOutside() || !hwSrc.untouchedOutside())
        return "pack wrote outside its block";
    return nullptr;
}

} // namespace repacktest
