// The PCM converter family: one function per channel count and format, generated from templates so that
// each frame is straight-line code. Included by one kernel unit per instruction set; everything here has
// internal linkage, so the units' copies stay apart.
#pragma once

#include "repacktables.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace tavinaudio::detail {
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
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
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
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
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
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    std::uint32_t word = f.bytes == 4 ? sample : sample << (32 - 8 * f.bytes);
    return f.isUnsigned ? word ^ kSignBit : word;
}

// The top 8B bits of the hardware word (truncated, no rounding), back to offset binary when unsigned.
template <int Fmt> inline std::uint32_t fromHardware(std::uint32_t word)
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    if constexpr (f.isUnsigned)
        word ^= kSignBit;
    return f.bytes == 4 ? word : word >> (32 - 8 * f.bytes);
}

// Four channels at a time: one 16-byte group of the hardware frame.
using Word4 = std::uint32_t __attribute__((vector_size(16)));
constexpr int kGroup = 4;

#if defined(__SSSE3__)

// x86 (little-endian): a group is one load of 4B bytes, one byte shuffle, a sign flip for offset binary
// and one store.

using ShuffleMask = std::array<std::int8_t, 16>;

// Byte j of the hardware group takes source byte mask[j] (counted from `lead` bytes before the group);
// -1 gives zero.
template <int Fmt, int lead> constexpr ShuffleMask unpackMask()
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    ShuffleMask m {};
    for (int k = 0; k < kGroup; ++k) {
        for (int b = 0; b < 4; ++b) {
            const int valueByte = b - (4 - f.bytes); // below zero: a low byte that stays zero
            const int memoryByte = f.bigEndian ? f.bytes - 1 - valueByte : valueByte;
            m[4 * k + b] = std::int8_t(valueByte < 0 ? -1 : lead + f.bytes * k + memoryByte);
        }
    }
    return m;
}

// Byte j of the packed samples takes hardware byte mask[j]; the bytes after 4B are not stored.
template <int Fmt> constexpr ShuffleMask packMask()
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    ShuffleMask m {};
    m.fill(-1);
    for (int k = 0; k < kGroup; ++k) {
        for (int j = 0; j < f.bytes; ++j) {
            const int valueByte = f.bigEndian ? f.bytes - 1 - j : j;
            m[f.bytes * k + j] = std::int8_t(4 * k + (4 - f.bytes) + valueByte);
        }
    }
    return m;
}

template <int Fmt> constexpr bool isHardwareByteOrder()
{
    return pcmFormatInfo(Fmt).bytes == 4 && !pcmFormatInfo(Fmt).bigEndian;
}

inline __m128i maskVector(const ShuffleMask& m)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data()));
}

inline void store32(unsigned char* p, __m128i x)
{
    std::int32_t v = _mm_cvtsi128_si32(x);
    std::memcpy(p, &v, 4);
}

// Exactly the 4B bytes of four samples: nothing before or after them is read or written.
template <int Bytes> inline __m128i loadSamples(const unsigned char* p)
{
    if constexpr (Bytes == 1) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    } else if constexpr (Bytes == 2) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else if constexpr (Bytes == 3) {
        std::int32_t tail;
        std::memcpy(&tail, p + 8, 4);
        return _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(tail));
    } else {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
}

template <int Bytes> inline void storeSamples(unsigned char* p, __m128i x)
{
    if constexpr (Bytes == 1) {
        store32(p, x);
    } else if constexpr (Bytes == 2) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
    } else if constexpr (Bytes == 3) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
        store32(p + 8, _mm_srli_si128(x, 8));
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
    }
}

// Four samples at p; `before` and `after` are the bytes of the same frame around them. Packed 24-bit
// samples are loaded with one 16-byte load that reaches into those bytes when they are there.
template <int Fmt, int before, int after> inline Word4 unpackGroup(const unsigned char* p)
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    constexpr int lead = f.bytes == 3 && before >= 4 ? 4 : 0;
    static constexpr ShuffleMask mask = unpackMask<Fmt, lead>();
    __m128i v;
    if constexpr (f.bytes == 3 && (lead > 0 || after >= 4))
        v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - lead));
    else
        v = loadSamples<f.bytes>(p);
    if constexpr (!isHardwareByteOrder<Fmt>())
        v = _mm_shuffle_epi8(v, maskVector(mask));
    if constexpr (f.isUnsigned)
        v = _mm_xor_si128(v, _mm_set1_epi32(std::int32_t(kSignBit)));
    return Word4(v);
}

// Four samples to p; `after` bytes of the same frame follow and are written later, so packed 24-bit
// samples may go out as one 16-byte store whose last four bytes are overwritten then.
template <int Fmt, int after> inline void packGroup(unsigned char* p, Word4 words)
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    static constexpr ShuffleMask mask = packMask<Fmt>();
    __m128i v = __m128i(words);
    if constexpr (f.isUnsigned)
        v = _mm_xor_si128(v, _mm_set1_epi32(std::int32_t(kSignBit)));
    if constexpr (!isHardwareByteOrder<Fmt>())
        v = _mm_shuffle_epi8(v, maskVector(mask));
    if constexpr (f.bytes == 3 && after >= 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        storeSamples<f.bytes>(p, v);
}

#else

// Any other processor: word code that is right whatever its byte order.

template <int Fmt, int, int> inline Word4 unpackGroup(const unsigned char* p)
{
    constexpr int bytes = pcmBytesPerSample(Fmt);
    return Word4 {toHardware<Fmt>(loadSample<Fmt>(p)), toHardware<Fmt>(loadSample<Fmt>(p + bytes)),
        toHardware<Fmt>(loadSample<Fmt>(p + 2 * bytes)), toHardware<Fmt>(loadSample<Fmt>(p + 3 * bytes))};
}

template <int Fmt, int> inline void packGroup(unsigned char* p, Word4 v)
{
    for (int c = 0; c < kGroup; ++c)
        storeSample<Fmt>(p + c * pcmBytesPerSample(Fmt), fromHardware<Fmt>(v[c]));
}

#endif

inline Word4 loadHardwareGroup(const unsigned char* p)
{
    Word4 v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (kNativeBigEndian)
        v = (v << 24) | ((v << 8) & 0xFF0000u) | ((v >> 8) & 0xFF00u) | (v >> 24);
    return v;
}

inline void storeHardwareGroup(unsigned char* p, Word4 v)
{
    if constexpr (kNativeBigEndian)
        v = (v << 24) | ((v << 8) & 0xFF0000u) | ((v >> 8) & 0xFF00u) | (v >> 24);
    std::memcpy(p, &v, sizeof v);
}

// Group G of an N-channel frame: whole groups go four at a time, a group cut by N sample by sample,
// groups past N are zero.
template <int Fmt, int N, int G> inline void unpackFrameGroup(unsigned char* d, const unsigned char* s)
{
    constexpr int bytes = pcmBytesPerSample(Fmt);
    constexpr int first = G * kGroup;
    if constexpr (first + kGroup <= N) {
        constexpr int after = bytes * (N - first - kGroup);
        storeHardwareGroup(d + 4 * first, unpackGroup<Fmt, bytes * first, after>(s + bytes * first));
    } else if constexpr (first < N) {
        Word4 v {};
        for (int c = first; c < N; ++c)
            v[c - first] = toHardware<Fmt>(loadSample<Fmt>(s + bytes * c));
        storeHardwareGroup(d + 4 * first, v);
    } else {
        storeHardwareGroup(d + 4 * first, Word4 {});
    }
}

template <int Fmt, int M, int G> inline void packFrameGroup(unsigned char* d, const unsigned char* s)
{
    constexpr int bytes = pcmBytesPerSample(Fmt);
    constexpr int first = G * kGroup;
    if constexpr (first + kGroup <= M) {
        constexpr int after = bytes * (M - first - kGroup);
        packGroup<Fmt, after>(d + bytes * first, loadHardwareGroup(s + 4 * first));
    } else if constexpr (first < M) {
        for (int c = first; c < M; ++c)
            storeSample<Fmt>(d + bytes * c, fromHardware<Fmt>(loadHardwareWord(s + 4 * c)));
    }
}

template <int Fmt, int N, std::size_t... G>
inline void unpackFrame(unsigned char* d, const unsigned char* s, std::index_sequence<G...>)
{
    (unpackFrameGroup<Fmt, N, int(G)>(d, s), ...);
}

template <int Fmt, int M, std::size_t... G>
inline void packFrame(unsigned char* d, const unsigned char* s, std::index_sequence<G...>)
{
    (packFrameGroup<Fmt, M, int(G)>(d, s), ...);
}

using FrameGroups = std::make_index_sequence<kHardwareChannels / kGroup>;

// N channels of Fmt into the hardware frame; channels N to 15 are written as zero. Channel count and
// format are template arguments, so each frame is straight-line code and the frame loop the only branch.
template <int N, int Fmt> void unpackTo16C(void* dst, const void* src, int frames)
{
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    for (; frames > 0; --frames) {
        unpackFrame<Fmt, N>(d, s, FrameGroups {});
        s += pcmBytesPerSample(Fmt) * N;
        d += kHardwareFrameBytes;
    }
}

// The hardware frame into M channels of Fmt; channels M to 15 are not read.
template <int M, int Fmt> void packFrom16C(void* dst, const void* src, int frames)
{
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    for (; frames > 0; --frames) {
        packFrame<Fmt, M>(d, s, FrameGroups {});
        s += kHardwareFrameBytes;
        d += pcmBytesPerSample(Fmt) * M;
    }
}

// Table cells. unpackTo16C<2, PCM_S16LE> is the converter _2C_S16LE_to_16C_S32LE, packFrom16C<2, PCM_S16BE>
// is _16C_S32LE_to_2C_S16BE, and so on for every channel count and format.
template <int N, int Fmt> struct Unpack
{
    static constexpr Converter run = &unpackTo16C<N, Fmt>;
};

// 16 channels of PCM_S32LE on both sides is a copy, word by word.
template <int M, int Fmt> struct Pack
{
    static constexpr Converter run = &packFrom16C<M, Fmt>;
};

template <template <int, int> class Kind, std::size_t... Index>
constexpr void fillTable(
    Converter (&table)[kHardwareChannels][kPcmFormatCount], std::index_sequence<Index...>)
{
    ((table[Index / kPcmFormatCount][Index % kPcmFormatCount]
         = Kind<int(Index / kPcmFormatCount) + 1, PCM_U8 + int(Index % kPcmFormatCount)>::run),
        ...);
}

constexpr RepackTables buildTables()
{
    using Cells = std::make_index_sequence<kHardwareChannels * kPcmFormatCount>;
    RepackTables tables {};
    fillTable<Unpack>(tables.unpack, Cells {});
    fillTable<Pack>(tables.pack, Cells {});
    return tables;
}

} // namespace
} // namespace tavinaudio::detail
