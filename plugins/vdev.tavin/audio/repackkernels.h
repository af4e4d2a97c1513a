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
#elif defined(__SSE2__)
#include <emmintrin.h>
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

// Sixteen channels: a stream frame of 16 samples is B 16-byte vectors and the hardware frame 4, so whole
// frames convert with plain vector code: lane shuffles and the same arithmetic on every lane, no test per
// sample, which the compiler maps onto the processor's vector unit (or word code where it has none).
// Lane i of a vector is the memory at i times the lane's size whatever the byte order, so a shuffle moves
// bytes to known addresses on any processor; only the 24-bit formats use arithmetic on whole words, and
// those words are read and written little-endian (loadHardwareGroup) so that their shifts are the same.
using Byte16 = std::uint8_t __attribute__((vector_size(16)));
using Half8 = std::uint16_t __attribute__((vector_size(16)));

template <class V> inline V loadVector(const unsigned char* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V> inline void storeVector(unsigned char* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// Swaps the two bytes of every 16-bit lane.
inline Half8 swapHalves(Half8 v)
{
#if defined(__SSSE3__)
    const Byte16 b = Byte16(v);
    return Half8(__builtin_shufflevector(b, b, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
#else
    return (v << 8) | (v >> 8);
#endif
}

// Reverses the four bytes of every 32-bit lane: one byte shuffle with SSSE3, else two steps that plain
// SSE2 and other vector units do in a few instructions.
inline Byte16 swapWords(Byte16 v)
{
#if defined(__SSSE3__)
    return __builtin_shufflevector(v, v, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
#else
    const Half8 h = Half8(v);
    return Byte16(swapHalves(__builtin_shufflevector(h, h, 1, 0, 3, 2, 5, 4, 7, 6)));
#endif
}

// Reverses the bytes of a word, or of each word of a Word4.
template <class W> inline W swapLanes(W v)
{
    return (v << 24) | ((v << 8) & 0xFF0000u) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

#if defined(__SSE2__)
// The top half of every word of a and then b: each word's top half sign-extended, then one signed pack,
// exact because the values are in range. The multiply-add of the halves by 0 and 1 sign-extends like an
// arithmetic shift, but on the multiplier rather than the pipes that shift and shuffle, which the pack
// needs: measured on the loop alone, packing 16-bit samples takes about a quarter less time.
inline __m128i packTopHalves(__m128i a, __m128i b)
{
    const __m128i top = _mm_set1_epi32(0x00010000);
    return _mm_packs_epi32(_mm_madd_epi16(a, top), _mm_madd_epi16(b, top));
}
#endif

// Bytes 2 and 3 of every word of a and then b (the top halves on the little-endian x86).
inline Half8 topHalves(Byte16 a, Byte16 b)
{
#if defined(__SSE2__)
    return Half8(packTopHalves(__m128i(a), __m128i(b)));
#else
    return __builtin_shufflevector(Half8(a), Half8(b), 1, 3, 5, 7, 9, 11, 13, 15);
#endif
}

// Byte 3 of every word of a, b, c and d.
inline Byte16 topBytes(Byte16 a, Byte16 b, Byte16 c, Byte16 d)
{
#if defined(__SSE2__)
    const __m128i ab = _mm_packs_epi32(_mm_srai_epi32(__m128i(a), 24), _mm_srai_epi32(__m128i(b), 24));
    const __m128i cd = _mm_packs_epi32(_mm_srai_epi32(__m128i(c), 24), _mm_srai_epi32(__m128i(d), 24));
    return Byte16(_mm_packs_epi16(ab, cd));
#else
    return __builtin_shufflevector(Byte16(topHalves(a, b)), Byte16(topHalves(c, d)), 1, 3, 5, 7, 9, 11, 13,
        15, 17, 19, 21, 23, 25, 27, 29, 31);
#endif
}

template <int a, int b, int c, int d> inline Word4 pick(Word4 x, Word4 y)
{
    return __builtin_shufflevector(x, y, a, b, c, d);
}

// Rows r0..r3 become columns: lane i of out[k] is lane k of row i.
inline void transpose(const Word4 (&r)[4], Word4 (&out)[4])
{
    const Word4 t0 = pick<0, 4, 1, 5>(r[0], r[1]);
    const Word4 t1 = pick<2, 6, 3, 7>(r[0], r[1]);
    const Word4 t2 = pick<0, 4, 1, 5>(r[2], r[3]);
    const Word4 t3 = pick<2, 6, 3, 7>(r[2], r[3]);
    out[0] = pick<0, 1, 4, 5>(t0, t2);
    out[1] = pick<2, 3, 6, 7>(t0, t2);
    out[2] = pick<0, 1, 4, 5>(t1, t3);
    out[3] = pick<2, 3, 6, 7>(t1, t3);
}

// Sign bit of every lane set for offset binary, zero otherwise.
template <int Fmt> constexpr std::uint32_t kLaneFlip = pcmFormatInfo(Fmt).isUnsigned ? kSignBit : 0u;

// The sign bit of every sample of a 16-byte run of stream samples of 1, 2 or 4 bytes, for offset binary
// (zero for two's complement): flipping the packed samples costs one operation per 16 bytes of stream.
template <int Fmt> inline Byte16 streamFlip()
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    Byte16 v {};
    if constexpr (f.isUnsigned) {
        const int top = f.bigEndian ? 0 : f.bytes - 1;
        for (int i = top; i < 16; i += f.bytes)
            v[i] = 0x80;
    }
    return v;
}

// 24-bit samples in words: four samples are three little-endian words p, q, r; row i is the hardware word
// of sample i (its sample in the top bits). Big-endian samples have their words' bytes reversed first.
template <bool bigEndian, class W> inline void wordsToRows(W p, W q, W r, W (&rows)[4])
{
    if constexpr (bigEndian) {
        p = swapLanes(p);
        q = swapLanes(q);
        r = swapLanes(r);
        rows[0] = p & 0xFFFFFF00u;
        rows[1] = (p << 24) | ((q >> 8) & 0xFFFF00u);
        rows[2] = (q << 16) | ((r >> 16) & 0xFF00u);
        rows[3] = r << 8;
    } else {
        rows[0] = p << 8;
        rows[1] = ((p >> 16) & 0xFF00u) | (q << 16);
        rows[2] = ((q >> 8) & 0xFFFF00u) | (r << 24);
        rows[3] = r & 0xFFFFFF00u;
    }
}

template <bool bigEndian, class W> inline void rowsToWords(const W (&x)[4], W& p, W& q, W& r)
{
    if constexpr (bigEndian) {
        p = swapLanes((x[0] & 0xFFFFFF00u) | (x[1] >> 24));
        q = swapLanes(((x[1] << 8) & 0xFFFF0000u) | (x[2] >> 16));
        r = swapLanes(((x[2] << 16) & 0xFF000000u) | (x[3] >> 8));
    } else {
        p = (x[0] >> 8) | ((x[1] << 16) & 0xFF000000u);
        q = (x[1] >> 16) | ((x[2] << 8) & 0xFFFF0000u);
        r = (x[2] >> 24) | (x[3] & 0xFFFFFF00u);
    }
}

#if defined(__SSE2__) && !defined(__SSSE3__)
// Plain SSE2 has no byte shuffle, so 24-bit samples go in 64-bit lanes instead: an 8-byte load at a pair
// of samples and one 6 bytes on give samples 0, 1 and 2, 3 of a group in the two lanes, which shifts and
// masks spread into words. Shifts and shuffles share a few of the vector unit's pipes, which bounds the
// unpacking loop, so the last group of a frame goes through 64-bit general registers, which run beside them.
// Little-endian loads start one byte before their pair (that byte lands below the sample, masked away),
// which saves a shift; every group reads and each packed group writes 2 bytes past its 12 (rewritten by
// the next), so the last frame of a block goes sample by sample, and when unpacking the first one too.
constexpr bool kSse2Triples = true;

inline __m128i swapWordsSse2(__m128i v)
{
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

inline std::uint64_t load64(const unsigned char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(unsigned char* p, std::uint64_t v)
{
    std::memcpy(p, &v, 8);
}

constexpr std::uint64_t kPairLow = 0x00000000FFFFFF00ull;
constexpr std::uint64_t kPairHigh = 0xFFFFFF0000000000ull;

template <int Fmt> constexpr std::uint64_t kPairFlip = std::uint64_t(kLaneFlip<Fmt>) << 32 | kLaneFlip<Fmt>;

// Two 3-byte samples at p as two hardware words (sample in the top bits).
template <int Fmt> inline std::uint64_t unpackPair(const unsigned char* p)
{
    if constexpr (pcmFormatInfo(Fmt).bigEndian) {
        const std::uint64_t b = __builtin_bswap64(load64(p));
        return (((b >> 32) & kPairLow) | ((b << 24) & kPairHigh)) ^ kPairFlip<Fmt>;
    } else {
        const std::uint64_t y = load64(p - 1);
        return ((y & kPairLow) | ((y << 8) & kPairHigh)) ^ kPairFlip<Fmt>;
    }
}

// Groups that unpack in the vector unit; the rest go through general registers. Packing gains nothing
// from them (measured), so it stays in vectors.
constexpr int kVectorTriples = 3;

template <int Fmt> inline void unpackTriples16(unsigned char* __restrict d, const unsigned char* __restrict s)
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    const __m128i flip = _mm_set1_epi32(std::int32_t(kLaneFlip<Fmt>));
    for (int k = 0; k < kVectorTriples; ++k) {
        const unsigned char* p = s + 12 * k - (f.bigEndian ? 0 : 1);
        const __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 6)));
        __m128i word;
        if constexpr (f.bigEndian) {
            // Each sample in the low three bytes of its word, in the stream's byte order, then swapped.
            const __m128i low = _mm_set1_epi64x(0x0000000000FFFFFFll);
            const __m128i high = _mm_set1_epi64x(0x00FFFFFF00000000ll);
            word = swapWordsSse2(
                _mm_or_si128(_mm_and_si128(x, low), _mm_and_si128(_mm_slli_epi64(x, 8), high)));
        } else {
            const __m128i low = _mm_set1_epi64x(std::int64_t(kPairLow));
            const __m128i high = _mm_set1_epi64x(std::int64_t(kPairHigh));
            word = _mm_or_si128(_mm_and_si128(x, low), _mm_and_si128(_mm_slli_epi64(x, 8), high));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), _mm_xor_si128(word, flip));
    }
    for (int pair = 2 * kVectorTriples; pair < 8; ++pair)
        store64(d + 8 * pair, unpackPair<Fmt>(s + 6 * pair));
}

template <int Fmt> inline void packTriples16(unsigned char* __restrict d, const unsigned char* __restrict s)
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    const __m128i low = _mm_set1_epi64x(0x0000000000FFFFFFll);
    const __m128i high = _mm_set1_epi64x(0x0000FFFFFF000000ll);
    const __m128i flip = _mm_set1_epi32(std::int32_t(kLaneFlip<Fmt>));
    for (int k = 0; k < 4; ++k) {
        const __m128i h = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k)), flip);
        // Each sample in the low three bytes of its word, in the target's byte order, then packed.
        const __m128i w = f.bigEndian ? swapWordsSse2(h) : _mm_srli_epi32(h, 8);
        const __m128i x = _mm_or_si128(_mm_and_si128(w, low), _mm_and_si128(_mm_srli_epi64(w, 8), high));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12 * k), x);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12 * k + 6), _mm_unpackhi_epi64(x, x));
    }
}

// Plain SSE2 reverses the bytes of a word in five vector operations, all but one on the few pipes that
// shift and shuffle, so a vector's byte swap takes twice its load and store. The last 16 bytes of a frame
// go through two 64-bit general registers instead (bswap and rotate), which run beside the vector unit:
// measured, a frame then takes about a fifth less time.
constexpr bool kSse2ScalarSwap = true;

// 16 bytes of 32-bit words with their bytes reversed; the flips are xored into each word before and after.
inline void swapWordsScalar16(
    unsigned char* d, const unsigned char* s, std::uint32_t flipBefore, std::uint32_t flipAfter)
{
    const std::uint64_t before = std::uint64_t(flipBefore) << 32 | flipBefore;
    const std::uint64_t after = std::uint64_t(flipAfter) << 32 | flipAfter;
    for (int k = 0; k < 2; ++k) {
        const std::uint64_t v = __builtin_bswap64(load64(s + 8 * k) ^ before);
        store64(d + 8 * k, (v >> 32 | v << 32) ^ after);
    }
}
#else
constexpr bool kSse2Triples = false;
constexpr bool kSse2ScalarSwap = false;

template <int> inline void unpackTriples16(unsigned char*, const unsigned char*) { }
template <int> inline void packTriples16(unsigned char*, const unsigned char*) { }
inline void swapWordsScalar16(unsigned char*, const unsigned char*, std::uint32_t, std::uint32_t) { }
#endif

template <int Fmt> inline void unpackFrame16(unsigned char* __restrict d, const unsigned char* __restrict s)
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    Byte16 out[4];
    if constexpr (f.bytes == 1) {
        // Each sample gets three zero bytes below it: interleave with zero bytes, then zero halves.
        const Byte16 v = loadVector<Byte16>(s) ^ streamFlip<Fmt>();
        const Byte16 zero {};
        const Half8 lo
            = Half8(__builtin_shufflevector(zero, v, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
        const Half8 hi = Half8(
            __builtin_shufflevector(zero, v, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
        const Half8 zeroHalves {};
        out[0] = Byte16(__builtin_shufflevector(zeroHalves, lo, 0, 8, 1, 9, 2, 10, 3, 11));
        out[1] = Byte16(__builtin_shufflevector(zeroHalves, lo, 4, 12, 5, 13, 6, 14, 7, 15));
        out[2] = Byte16(__builtin_shufflevector(zeroHalves, hi, 0, 8, 1, 9, 2, 10, 3, 11));
        out[3] = Byte16(__builtin_shufflevector(zeroHalves, hi, 4, 12, 5, 13, 6, 14, 7, 15));
    } else if constexpr (f.bytes == 2) {
        // Each sample gets two zero bytes below it, big-endian ones with their bytes swapped first.
        const Half8 zero {};
        for (int half = 0; half < 2; ++half) {
            Half8 v = Half8(loadVector<Byte16>(s + 16 * half) ^ streamFlip<Fmt>());
            if constexpr (f.bigEndian)
                v = swapHalves(v);
            out[2 * half] = Byte16(__builtin_shufflevector(zero, v, 0, 8, 1, 9, 2, 10, 3, 11));
            out[2 * half + 1] = Byte16(__builtin_shufflevector(zero, v, 4, 12, 5, 13, 6, 14, 7, 15));
        }
    } else if constexpr (f.bytes == 3) {
        // Twelve words hold the 16 samples: p, q and r gather word 3k, 3k + 1 and 3k + 2 into lane k, row i
        // then holds sample 4k + i in lane k, and the transpose puts the samples in channel order.
        const Word4 a = loadHardwareGroup(s), b = loadHardwareGroup(s + 16), c = loadHardwareGroup(s + 32);
        Word4 rows[4], words[4];
        wordsToRows<f.bigEndian>(pick<0, 1, 2, 5>(pick<0, 3, 6, 7>(a, b), c),
            pick<0, 1, 2, 6>(pick<1, 4, 7, 7>(a, b), c), pick<0, 1, 4, 7>(pick<2, 5, 5, 5>(a, b), c), rows);
        transpose(rows, words);
        for (int k = 0; k < 4; ++k)
            storeHardwareGroup(d + 16 * k, words[k] ^ kLaneFlip<Fmt>);
        return;
    } else if constexpr (f.bigEndian && kSse2ScalarSwap) {
        for (int k = 0; k < 3; ++k)
            storeVector(d + 16 * k, swapWords(loadVector<Byte16>(s + 16 * k) ^ streamFlip<Fmt>()));
        swapWordsScalar16(d + 48, s + 48, 0, kLaneFlip<Fmt>);
        return;
    } else {
        for (int k = 0; k < 4; ++k) {
            out[k] = loadVector<Byte16>(s + 16 * k) ^ streamFlip<Fmt>();
            if constexpr (f.bigEndian)
                out[k] = swapWords(out[k]);
        }
    }
    for (int k = 0; k < 4; ++k)
        storeVector(d + 16 * k, out[k]);
}

template <int Fmt> inline void packFrame16(unsigned char* __restrict d, const unsigned char* __restrict s)
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    if constexpr (f.bytes == 3) {
        // Row i holds sample 4k + i in lane k; p, q and r are the three words of those four samples.
        Word4 hw[4], x[4], p, q, r;
        for (int k = 0; k < 4; ++k)
            hw[k] = loadHardwareGroup(s + 16 * k) ^ kLaneFlip<Fmt>;
        transpose(hw, x);
        rowsToWords<f.bigEndian>(x, p, q, r);
        storeHardwareGroup(d, pick<0, 1, 4, 2>(pick<0, 4, 1, 5>(p, q), r));
        storeHardwareGroup(d + 16, pick<0, 1, 6, 2>(pick<1, 5, 2, 6>(q, r), p));
        storeHardwareGroup(d + 32, pick<0, 1, 7, 2>(pick<2, 7, 3, 3>(r, p), q));
        return;
    }
    Byte16 hw[4];
    for (int k = 0; k < 4; ++k)
        hw[k] = loadVector<Byte16>(s + 16 * k);
    if constexpr (f.bytes == 1) {
        storeVector(d, topBytes(hw[0], hw[1], hw[2], hw[3]) ^ streamFlip<Fmt>());
    } else if constexpr (f.bytes == 2) {
        // Bytes 2 and 3 of every word, swapped for big-endian.
        for (int half = 0; half < 2; ++half) {
            Half8 v = topHalves(hw[2 * half], hw[2 * half + 1]);
            if constexpr (f.bigEndian)
                v = swapHalves(v);
            storeVector(d + 16 * half, Byte16(v) ^ streamFlip<Fmt>());
        }
    } else if constexpr (f.bigEndian && kSse2ScalarSwap) {
        for (int k = 0; k < 3; ++k)
            storeVector(d + 16 * k, swapWords(hw[k]) ^ streamFlip<Fmt>());
        swapWordsScalar16(d + 48, s + 48, kLaneFlip<Fmt>, 0);
    } else {
        for (int k = 0; k < 4; ++k)
            storeVector(d + 16 * k, (f.bigEndian ? swapWords(hw[k]) : hw[k]) ^ streamFlip<Fmt>());
    }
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
        // Two whole groups of 16-bit samples.
        return packTopHalves(hw[2 * c], hw[2 * c + 1]);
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

// Any other processor: word code that is right whatever its byte order.
constexpr bool kWideGroups = false;

inline std::uint32_t loadWordLE(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return kNativeBigEndian ? __builtin_bswap32(v) : v;
}

inline void storeWordLE(unsigned char* p, std::uint32_t v)
{
    if constexpr (kNativeBigEndian)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// A whole group of four samples is 1 to 4 words of stream: read and written as little-endian words and
// taken apart with shifts, a few operations a sample instead of one a byte.
template <int Fmt> inline void unpackWholeGroup(unsigned char* d, const unsigned char* s)
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    std::uint32_t w[4];
    if constexpr (f.bytes == 1) {
        const std::uint32_t v = loadWordLE(s);
        w[0] = v << 24;
        w[1] = (v << 16) & 0xFF000000u;
        w[2] = (v << 8) & 0xFF000000u;
        w[3] = v & 0xFF000000u;
    } else if constexpr (f.bytes == 2) {
        for (int k = 0; k < 2; ++k) {
            const std::uint32_t v = loadWordLE(s + 4 * k);
            w[2 * k] = f.bigEndian ? (v << 24) | ((v << 8) & 0xFF0000u) : v << 16;
            w[2 * k + 1] = f.bigEndian ? ((v << 8) & 0xFF000000u) | ((v >> 8) & 0xFF0000u) : v & 0xFFFF0000u;
        }
    } else if constexpr (f.bytes == 3) {
        wordsToRows<f.bigEndian>(loadWordLE(s), loadWordLE(s + 4), loadWordLE(s + 8), w);
    } else {
        for (int k = 0; k < 4; ++k)
            w[k] = f.bigEndian ? swapLanes(loadWordLE(s + 4 * k)) : loadWordLE(s + 4 * k);
    }
    storeHardwareGroup(d, Word4 {w[0], w[1], w[2], w[3]} ^ kLaneFlip<Fmt>);
}

template <int Fmt> inline void packWholeGroup(unsigned char* d, const unsigned char* s)
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    std::uint32_t x[4];
    for (int k = 0; k < 4; ++k)
        x[k] = loadWordLE(s + 4 * k) ^ kLaneFlip<Fmt>;
    if constexpr (f.bytes == 1) {
        storeWordLE(
            d, (x[0] >> 24) | ((x[1] >> 16) & 0xFF00u) | ((x[2] >> 8) & 0xFF0000u) | (x[3] & 0xFF000000u));
    } else if constexpr (f.bytes == 2) {
        for (int k = 0; k < 2; ++k) {
            const std::uint32_t even = x[2 * k], odd = x[2 * k + 1];
            storeWordLE(d + 4 * k,
                f.bigEndian ? ((even >> 24) & 0xFFu) | ((even >> 8) & 0xFF00u) | ((odd >> 8) & 0xFF0000u)
                        | ((odd << 8) & 0xFF000000u)
                            : (even >> 16) | (odd & 0xFFFF0000u));
        }
    } else if constexpr (f.bytes == 3) {
        std::uint32_t p, q, r;
        rowsToWords<f.bigEndian>(x, p, q, r);
        storeWordLE(d, p);
        storeWordLE(d + 4, q);
        storeWordLE(d + 8, r);
    } else {
        for (int k = 0; k < 4; ++k)
            storeWordLE(d + 4 * k, f.bigEndian ? swapLanes(x[k]) : x[k]);
    }
}

template <int Fmt, int N, int G, int> inline void unpackFrameGroup(unsigned char* d, const unsigned char* s)
{
    constexpr int first = G * kGroup;
    // Measured: the compiler vectorises the other widths' sample-by-sample code better.
    if constexpr (groupChannels<N, G>() == kGroup && pcmBytesPerSample(Fmt) == 3)
        unpackWholeGroup<Fmt>(d + 4 * first, s + pcmBytesPerSample(Fmt) * first);
    else
        storeHardwareGroup(
            d + 4 * first, unpackSamples<Fmt, groupChannels<N, G>()>(s + pcmBytesPerSample(Fmt) * first));
}

template <int Fmt, int M, int G, int> inline void packFrameGroup(unsigned char* d, const unsigned char* s)
{
    constexpr int first = G * kGroup;
    if constexpr (groupChannels<M, G>() == kGroup
        && (pcmBytesPerSample(Fmt) == 2 || pcmBytesPerSample(Fmt) == 3))
        packWholeGroup<Fmt>(d + pcmBytesPerSample(Fmt) * first, s + 4 * first);
    else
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
    if constexpr (N == kHardwareChannels && pcmBytesPerSample(Fmt) == 3 && kSse2Triples) {
        if (frames > 2) {
            unpackFrame<Fmt, N, frameBytes>(d, s, FrameGroups {});
            for (--frames, s += frameBytes, d += kHardwareFrameBytes; frames > 1;
                 --frames, s += frameBytes, d += kHardwareFrameBytes)
                unpackTriples16<Fmt>(d, s);
        }
    } else if constexpr (N == kHardwareChannels && !(pcmBytesPerSample(Fmt) == 3 && kWideGroups)) {
        for (; frames > 0; --frames, s += frameBytes, d += kHardwareFrameBytes)
            unpackFrame16<Fmt>(d, s);
        return;
    }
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
    if constexpr (M == kHardwareChannels && pcmBytesPerSample(Fmt) == 3 && kSse2Triples) {
        for (; frames > 1; --frames, s += kHardwareFrameBytes, d += frameBytes)
            packTriples16<Fmt>(d, s);
    } else if constexpr (M == kHardwareChannels && !(pcmBytesPerSample(Fmt) == 3 && kWideGroups)) {
        for (; frames > 0; --frames, s += kHardwareFrameBytes, d += frameBytes)
            packFrame16<Fmt>(d, s);
        return;
    }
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
