// The PCM converter family (one instance per channel count and format) and the dispatcher that picks one.
#include "audiorepack.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

using namespace tavinaudio;

namespace {

constexpr bool kNativeBigEndian = std::endian::native == std::endian::big;
constexpr std::uint32_t kSignBit = 0x80000000u;

constexpr bool formatTableInOrder()
{
    for (int i = 0; i < kPcmFormatCount; ++i) {
        if (kPcmFormats[i].format != PCM_U8 + i)
            return false;
    }
    return true;
}
static_assert(formatTableInOrder(), "kPcmFormats is indexed by format id");

// A sample of B bytes as an unsigned 8B-bit integer, read in its own byte order from any address.
template <int Fmt> inline std::uint32_t loadSample(const unsigned char* p)
{
    constexpr PcmFormatInfo f = *pcmFormatInfo(Fmt);
    if constexpr (f.bytes == 1) {
        return p[0];
    } else if constexpr (f.bytes == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        if constexpr (f.bigEndian != kNativeBigEndian)
            v = __builtin_bswap16(v);
        return v;
    } else if constexpr (f.bytes == 3) {
        if constexpr (f.bigEndian)
            return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        else
            return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    } else {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        if constexpr (f.bigEndian != kNativeBigEndian)
            v = __builtin_bswap32(v);
        return v;
    }
}

// Stores the low 8B bits of `v` as one sample in the format's byte order, at any address.
template <int Fmt> inline void storeSample(unsigned char* p, std::uint32_t v)
{
    constexpr PcmFormatInfo f = *pcmFormatInfo(Fmt);
    if constexpr (f.bytes == 1) {
        p[0] = static_cast<unsigned char>(v);
    } else if constexpr (f.bytes == 2) {
        auto s = static_cast<std::uint16_t>(v);
        if constexpr (f.bigEndian != kNativeBigEndian)
            s = __builtin_bswap16(s);
        std::memcpy(p, &s, 2);
    } else if constexpr (f.bytes == 3) {
        constexpr int first = f.bigEndian ? 16 : 0;
        constexpr int step = f.bigEndian ? -8 : 8;
        p[0] = static_cast<unsigned char>(v >> first);
        p[1] = static_cast<unsigned char>(v >> (first + step));
        p[2] = static_cast<unsigned char>(v >> (first + 2 * step));
    } else {
        if constexpr (f.bigEndian != kNativeBigEndian)
            v = __builtin_bswap32(v);
        std::memcpy(p, &v, 4);
    }
}

inline std::uint32_t loadHardwareWord(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (kNativeBigEndian)
        v = __builtin_bswap32(v);
    return v;
}

inline void storeHardwareWord(unsigned char* p, std::uint32_t v)
{
    if constexpr (kNativeBigEndian)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// The sample in the top bits of the hardware word, zero below; offset binary becomes two's complement.
template <int Fmt> inline std::uint32_t toHardware(std::uint32_t sample)
{
    constexpr PcmFormatInfo f = *pcmFormatInfo(Fmt);
    std::uint32_t word = f.bytes == 4 ? sample : sample << (32 - 8 * f.bytes);
    return f.isUnsigned ? word ^ kSignBit : word;
}

// The top 8B bits of the hardware word (truncated, no rounding), back to offset binary when unsigned.
template <int Fmt> inline std::uint32_t fromHardware(std::uint32_t word)
{
    constexpr PcmFormatInfo f = *pcmFormatInfo(Fmt);
    if constexpr (f.isUnsigned)
        word ^= kSignBit;
    return f.bytes == 4 ? word : word >> (32 - 8 * f.bytes);
}

// N channels of Fmt into the hardware frame; channels N to 15 are written as zero. The channel work is
// expanded at compile time, so the frame loop is the only branch.
template <int N, int Fmt> void unpackTo16C(void* dst, const void* src, int frames)
{
    constexpr int bytes = pcmBytesPerSample(Fmt);
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    for (; frames > 0; --frames) {
        [&]<std::size_t... C>(std::index_sequence<C...>)
        {
            (storeHardwareWord(d + 4 * C, toHardware<Fmt>(loadSample<Fmt>(s + bytes * C))), ...);
        }
        (std::make_index_sequence<N> {});
        if constexpr (N < kHardwareChannels)
            std::memset(d + 4 * N, 0, 4 * (kHardwareChannels - N));
        s += bytes * N;
        d += kHardwareFrameBytes;
    }
}

// The hardware frame into M channels of Fmt; channels M to 15 are not read.
template <int M, int Fmt> void packFrom16C(void* dst, const void* src, int frames)
{
    constexpr int bytes = pcmBytesPerSample(Fmt);
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    for (; frames > 0; --frames) {
        [&]<std::size_t... C>(std::index_sequence<C...>)
        {
            (storeSample<Fmt>(d + bytes * C, fromHardware<Fmt>(loadHardwareWord(s + 4 * C))), ...);
        }
        (std::make_index_sequence<M> {});
        s += kHardwareFrameBytes;
        d += bytes * M;
    }
}

// The board's layout on both sides: a plain copy.
void copy16C(void* dst, const void* src, int frames)
{
    if (frames > 0)
        std::memcpy(dst, src, std::size_t(frames) * kHardwareFrameBytes);
}

using Converter = void (*)(void* dst, const void* src, int frames);
using FormatRow = std::array<Converter, kPcmFormatCount>;
using ConverterTable = std::array<FormatRow, kHardwareChannels>;

template <template <int, int> class Kind, int Chans, std::size_t... F>
constexpr FormatRow formatRow(std::index_sequence<F...>)
{
    return {Kind<Chans, PCM_U8 + int(F)>::run...};
}

template <template <int, int> class Kind, std::size_t... C>
constexpr ConverterTable converterTable(std::index_sequence<C...>)
{
    return {formatRow<Kind, int(C) + 1>(std::make_index_sequence<kPcmFormatCount> {})...};
}

template <int N, int Fmt> struct Unpack
{
    static constexpr Converter run = &unpackTo16C<N, Fmt>;
};

template <int M, int Fmt> struct Pack
{
    static constexpr Converter run
        = M == kHardwareChannels && Fmt == kHardwareFormat ? &copy16C : &packFrom16C<M, Fmt>;
};

// Indexed [channels - 1][format - 400].
constexpr ConverterTable kUnpack = converterTable<Unpack>(std::make_index_sequence<kHardwareChannels> {});
constexpr ConverterTable kPack = converterTable<Pack>(std::make_index_sequence<kHardwareChannels> {});

constexpr bool isIntegerFormat(int format)
{
    return pcmFormatInfo(format) != nullptr;
}

Converter selectConverter(int srcChans, int dstChans, int srcFmt, int dstFmt)
{
    if (srcChans < 1 || srcChans > kHardwareChannels)
        return nullptr;
    if (srcChans < kHardwareChannels) {
        if (dstChans != kHardwareChannels || !isIntegerFormat(srcFmt) || dstFmt != kHardwareFormat)
            return nullptr;
        return kUnpack[srcChans - 1][srcFmt - PCM_U8];
    }
    if (dstChans < 1 || dstChans > kHardwareChannels)
        return nullptr;
    if (dstChans < kHardwareChannels) {
        if (srcFmt != kHardwareFormat || !isIntegerFormat(dstFmt))
            return nullptr;
        return kPack[dstChans - 1][dstFmt - PCM_U8];
    }
    if (!isIntegerFormat(srcFmt))
        return nullptr;
    if (srcFmt != kHardwareFormat)
        return dstFmt == kHardwareFormat ? kUnpack[kHardwareChannels - 1][srcFmt - PCM_U8] : nullptr;
    return isIntegerFormat(dstFmt) ? kPack[kHardwareChannels - 1][dstFmt - PCM_U8] : nullptr;
}

} // namespace

bool audioRepack(int srcChans, int dstChans, int srcFmt, int dstFmt, const void* src, void* dst, int frames)
{
    // A negative count is refused rather than run as a huge unsigned one.
    if (frames < 0)
        return false;
    Converter convert = selectConverter(srcChans, dstChans, srcFmt, dstFmt);
    if (!convert)
        return false;
    convert(dst, src, frames);
    return true;
}
