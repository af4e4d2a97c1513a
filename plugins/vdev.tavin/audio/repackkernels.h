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

// The channels of group G that an N-channel stream has: 0 to 4.
template <int N, int G> constexpr int groupChannels()
{
    return N - G * kGroup >= kGroup ? kGroup : N - G * kGroup > 0 ? N - G * kGroup : 0;
}

// Sample by sample: a group of any size, reading and writing exactly its own bytes.
template <int Fmt, int rem> inline Word4 unpackSamples(const unsigned char* p)
{
    Word4 v {};
    for (int c = 0; c < rem; ++c)
        v[c] = toHardware<Fmt>(loadSample<Fmt>(p + c * pcmBytesPerSample(Fmt)));
    return v;
}

template <int Fmt, int rem> inline void packSamples(unsigned char* p, Word4 v)
{
    for (int c = 0; c < rem; ++c)
        storeSample<Fmt>(p + c * pcmBytesPerSample(Fmt), fromHardware<Fmt>(v[c]));
}

#if defined(__SSSE3__)

// x86 (little-endian): sound moves in 16-byte vectors, each output vector assembled from one or two input
// vectors by byte shuffles, with a sign flip for offset binary. While later frames follow in the block
// (`wide` frames), a frame is read and written in whole 16-byte chunks, reaching into the next frames'
// bytes, which are read anyway and written afterwards. The last frames go group by group, and reach no
// further than `reach` bytes from their start.
constexpr bool kWideGroups = true;

using ShuffleMask = std::array<std::int8_t, 16>;

// Hardware byte j of a group of `rem` samples takes byte mask[j] of a vector whose byte `off` is the
// group's first byte; -1 (a low byte, an absent channel or a byte outside the vector) gives zero.
template <int Fmt, int rem, int off> constexpr ShuffleMask unpackMask()
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    ShuffleMask m {};
    m.fill(-1);
    for (int k = 0; k < rem; ++k) {
        for (int valueByte = 0; valueByte < f.bytes; ++valueByte) {
            const int memoryByte = f.bigEndian ? f.bytes - 1 - valueByte : valueByte;
            const int from = off + f.bytes * k + memoryByte;
            if (from >= 0 && from < 16)
                m[4 * k + 4 - f.bytes + valueByte] = std::int8_t(from);
        }
    }
    return m;
}

// Byte j of an output vector whose byte `off` is the first byte of a group of `rem` packed samples takes
// hardware byte mask[j] of that group; -1 (bytes of other groups) gives zero.
template <int Fmt, int rem, int off> constexpr ShuffleMask packMask()
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    ShuffleMask m {};
    m.fill(-1);
    for (int k = 0; k < rem; ++k) {
        for (int j = 0; j < f.bytes; ++j) {
            const int valueByte = f.bigEndian ? f.bytes - 1 - j : j;
            const int to = off + f.bytes * k + j;
            if (to >= 0 && to < 16)
                m[to] = std::int8_t(4 * k + 4 - f.bytes + valueByte);
        }
    }
    return m;
}

constexpr bool isIdentity(const ShuffleMask& m)
{
    for (int j = 0; j < 16; ++j) {
        if (m[j] != j)
            return false;
    }
    return true;
}

template <int Fmt, int rem, int off> struct UnpackMask
{
    static constexpr ShuffleMask value = unpackMask<Fmt, rem, off>();
};

template <int Fmt, int rem, int off> struct PackMask
{
    static constexpr ShuffleMask value = packMask<Fmt, rem, off>();
};

template <const ShuffleMask& mask> inline __m128i shuffle(__m128i v)
{
    if constexpr (isIdentity(mask))
        return v;
    else
        return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask.data())));
}

// Offset binary flips the sign bit of the samples that are there; absent channels stay zero.
template <int Fmt, int rem> inline __m128i flipSigns(__m128i v)
{
    if constexpr (!pcmFormatInfo(Fmt).isUnsigned)
        return v;
    constexpr std::int32_t sign = std::int32_t(kSignBit);
    return _mm_xor_si128(v, _mm_setr_epi32(sign, rem > 1 ? sign : 0, rem > 2 ? sign : 0, rem > 3 ? sign : 0));
}

inline __m128i load16(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store16(unsigned char* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <int Fmt, int rem, int off> inline Word4 unpackLoaded(__m128i v)
{
    return Word4(flipSigns<Fmt, rem>(shuffle<UnpackMask<Fmt, rem, off>::value>(v)));
}

// A wide frame: the source frame as 16-byte chunks; a hardware group comes from the chunk that holds its
// samples, or from a load of its own when they straddle two.
template <int Fmt, int N, int G, std::size_t chunks>
inline void unpackWideGroup(unsigned char* d, const unsigned char* s, const __m128i (&in)[chunks])
{
    constexpr int rem = groupChannels<N, G>();
    constexpr int at = pcmBytesPerSample(Fmt) * G * kGroup;
    constexpr int last = at + pcmBytesPerSample(Fmt) * rem - 1;
    if constexpr (rem == 0)
        store16(d + 16 * G, _mm_setzero_si128());
    else if constexpr (last / 16 == at / 16)
        store16(d + 16 * G, __m128i(unpackLoaded<Fmt, rem, at % 16>(in[at / 16])));
    else
        store16(d + 16 * G, __m128i(unpackLoaded<Fmt, rem, 0>(load16(s + at))));
}

template <int Fmt, int N, std::size_t... C, std::size_t... G>
inline void unpackWideFrame(
    unsigned char* d, const unsigned char* s, std::index_sequence<C...>, std::index_sequence<G...>)
{
    const __m128i in[] = {load16(s + 16 * C)...};
    (unpackWideGroup<Fmt, N, int(G)>(d, s, in), ...);
}

// The part of output chunk `c` that hardware group G gives, or zero when it gives none.
template <int Fmt, int M, int c, int G> inline __m128i packWidePart(__m128i group)
{
    constexpr int rem = groupChannels<M, G>();
    constexpr int at = pcmBytesPerSample(Fmt) * G * kGroup;
    constexpr int end = at + pcmBytesPerSample(Fmt) * rem;
    if constexpr (rem == 0 || end <= 16 * c || at >= 16 * (c + 1))
        return _mm_setzero_si128();
    else
        return shuffle<PackMask<Fmt, rem, at - 16 * c>::value>(group);
}

template <int Fmt, int M, int c, std::size_t... G> inline __m128i packWideChunk(const __m128i (&hw)[kGroup])
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    if constexpr (f.bytes == 2 && !f.bigEndian && groupChannels<M, 2 * c + 1>() == kGroup) {
        // Two whole groups of 16-bit samples: shifting down arithmetically makes the saturating pack exact.
        return _mm_packs_epi32(_mm_srai_epi32(hw[2 * c], 16), _mm_srai_epi32(hw[2 * c + 1], 16));
    }
    __m128i out = _mm_setzero_si128();
    ((out = _mm_or_si128(out, packWidePart<Fmt, M, c, int(G)>(hw[G]))), ...);
    return out;
}

// Samples of 1, 2 or 4 bytes fill whole chunks from one or more groups; packed 24-bit groups, which
// straddle chunks, are stored one after another, each 16-byte store's tail overwritten by the next.
template <int Fmt, int M, std::size_t... C, std::size_t... G>
inline void packWideFrame(
    unsigned char* d, const unsigned char* s, std::index_sequence<C...>, std::index_sequence<G...>)
{
    const __m128i hw[] = {flipSigns<Fmt, kGroup>(load16(s + 16 * G))...};
    if constexpr (pcmBytesPerSample(Fmt) == 3) {
        constexpr int bytes = pcmBytesPerSample(Fmt);
        ((groupChannels<M, int(G)>() > 0
                 ? store16(d + bytes * kGroup * G, shuffle<PackMask<Fmt, kGroup, 0>::value>(hw[G]))
                 : void()),
            ...);
    } else {
        (store16(d + 16 * C, packWideChunk<Fmt, M, int(C), G...>(hw)), ...);
    }
}

// The last frames, group by group.
template <int Fmt, int N, int G, int reach>
inline void unpackFrameGroup(unsigned char* d, const unsigned char* s)
{
    constexpr int bytes = pcmBytesPerSample(Fmt);
    constexpr int rem = groupChannels<N, G>();
    constexpr int at = bytes * G * kGroup;
    constexpr int size = bytes * rem;
    Word4 v {};
    if constexpr (rem == 0)
        ;
    else if constexpr (at + 16 <= reach)
        v = unpackLoaded<Fmt, rem, 0>(load16(s + at));
    else if constexpr (at + size >= 16)
        v = unpackLoaded<Fmt, rem, 16 - size>(load16(s + at + size - 16));
    else if constexpr (rem == kGroup && bytes == 2)
        v = unpackLoaded<Fmt, rem, 0>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + at)));
    else
        v = unpackSamples<Fmt, rem>(s + at);
    storeHardwareGroup(d + 4 * G * kGroup, v);
}

template <int Fmt, int M, int G, int reach>
inline void packFrameGroup(unsigned char* d, const unsigned char* s)
{
    constexpr int bytes = pcmBytesPerSample(Fmt);
    constexpr int rem = groupChannels<M, G>();
    constexpr int at = bytes * G * kGroup;
    if constexpr (rem == 0) {
    } else if constexpr (at + 16 <= reach) {
        store16(d + at, shuffle<PackMask<Fmt, kGroup, 0>::value>(flipSigns<Fmt, kGroup>(load16(s + 16 * G))));
    } else if constexpr (rem == kGroup && bytes == 2) {
        __m128i v = shuffle<PackMask<Fmt, kGroup, 0>::value>(flipSigns<Fmt, kGroup>(load16(s + 16 * G)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + at), v);
    } else {
        packSamples<Fmt, rem>(d + at, loadHardwareGroup(s + 16 * G));
    }
}

#else

// Any other processor: word code that is right whatever its byte order, each sample on its own.
constexpr bool kWideGroups = false;

template <int Fmt, int N, int G, int> inline void unpackFrameGroup(unsigned char* d, const unsigned char* s)
{
    constexpr int first = G * kGroup;
    storeHardwareGroup(
        d + 4 * first, unpackSamples<Fmt, groupChannels<N, G>()>(s + pcmBytesPerSample(Fmt) * first));
}

template <int Fmt, int M, int G, int> inline void packFrameGroup(unsigned char* d, const unsigned char* s)
{
    constexpr int first = G * kGroup;
    packSamples<Fmt, groupChannels<M, G>()>(
        d + pcmBytesPerSample(Fmt) * first, loadHardwareGroup(s + 4 * first));
}

template <int, int, std::size_t... C, std::size_t... G>
inline void unpackWideFrame(
    unsigned char*, const unsigned char*, std::index_sequence<C...>, std::index_sequence<G...>)
{
}

template <int, int, std::size_t... C, std::size_t... G>
inline void packWideFrame(
    unsigned char*, const unsigned char*, std::index_sequence<C...>, std::index_sequence<G...>)
{
}

#endif

template <int Fmt, int N, int reach, std::size_t... G>
inline void unpackFrame(unsigned char* d, const unsigned char* s, std::index_sequence<G...>)
{
    (unpackFrameGroup<Fmt, N, int(G), reach>(d, s), ...);
}

template <int Fmt, int M, int reach, std::size_t... G>
inline void packFrame(unsigned char* d, const unsigned char* s, std::index_sequence<G...>)
{
    (packFrameGroup<Fmt, M, int(G), reach>(d, s), ...);
}

using FrameGroups = std::make_index_sequence<kHardwareChannels / kGroup>;

// Frames that may be handled with wide loads and stores: while at least this many are left, 16 bytes
// past any group's start still lie in the block.
constexpr int wideFramesLeft(int frameBytes)
{
    return 1 + (16 + frameBytes - 1) / frameBytes;
}

// N channels of Fmt into the hardware frame; channels N to 15 are written as zero. Channel count and
// format are template arguments, so each frame is straight-line code and the frame loops the only branches.
template <int N, int Fmt> void unpackTo16C(void* dst, const void* src, int frames)
{
    constexpr int frameBytes = pcmBytesPerSample(Fmt) * N;
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    if constexpr (kWideGroups) {
        for (; frames >= wideFramesLeft(frameBytes); --frames, s += frameBytes, d += kHardwareFrameBytes)
            unpackWideFrame<Fmt, N>(
                d, s, std::make_index_sequence<(frameBytes + 15) / 16> {}, FrameGroups {});
    }
    for (; frames > 0; --frames, s += frameBytes, d += kHardwareFrameBytes)
        unpackFrame<Fmt, N, frameBytes>(d, s, FrameGroups {});
}

// The hardware frame into M channels of Fmt; channels M to 15 do not reach the target.
template <int M, int Fmt> void packFrom16C(void* dst, const void* src, int frames)
{
    constexpr int frameBytes = pcmBytesPerSample(Fmt) * M;
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    if constexpr (kWideGroups) {
        for (; frames >= wideFramesLeft(frameBytes); --frames, s += kHardwareFrameBytes, d += frameBytes)
            packWideFrame<Fmt, M>(d, s, std::make_index_sequence<(frameBytes + 15) / 16> {}, FrameGroups {});
    }
    for (; frames > 0; --frames, s += kHardwareFrameBytes, d += frameBytes)
        packFrame<Fmt, M, frameBytes>(d, s, FrameGroups {});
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
