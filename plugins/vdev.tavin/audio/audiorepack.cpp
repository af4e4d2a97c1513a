// The PCM converter family (one instance per channel count and format) and the dispatcher that picks one.
#include "audiorepack.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__) && !defined(TAVINAUDIO_PORTABLE)

// x86 (always little-endian): SSE2 moves a group with a few loads, unpacks and shifts. Signed saturating
// packs are exact here, since the words are first shifted down arithmetically to the target width.

inline __m128i load32(const unsigned char* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void store32(unsigned char* p, __m128i x)
{
    std::int32_t v = _mm_cvtsi128_si32(x);
    std::memcpy(p, &v, 4);
}

inline __m128i loadLow64(const unsigned char* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline __m128i swapBytesIn16(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

inline __m128i swapBytesIn32(__m128i x)
{
    const __m128i mid = _mm_set1_epi32(0x00FF0000);
    __m128i inner
        = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(x, 8), mid), _mm_srli_epi32(_mm_and_si128(x, mid), 8));
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(x, 24), _mm_srli_epi32(x, 24)), inner);
}

// Exchanges bytes 1 and 3 of each word: a 24-bit sample in the top bits changes byte order.
inline __m128i swapTop24(__m128i x)
{
    __m128i hi = _mm_and_si128(_mm_slli_epi32(x, 16), _mm_set1_epi32(std::int32_t(0xFF000000u)));
    __m128i mid = _mm_and_si128(x, _mm_set1_epi32(0x00FF0000));
    __m128i lo = _mm_and_si128(_mm_srli_epi32(x, 16), _mm_set1_epi32(0x0000FF00));
    return _mm_or_si128(_mm_or_si128(hi, mid), lo);
}

template <int Fmt> inline Word4 unpackGroup(const unsigned char* p)
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    const __m128i zero = _mm_setzero_si128();
    __m128i v;
    if constexpr (f.bytes == 1) {
        v = _mm_unpacklo_epi16(zero, _mm_unpacklo_epi8(zero, load32(p)));
    } else if constexpr (f.bytes == 2) {
        __m128i h = loadLow64(p);
        if constexpr (f.bigEndian)
            h = swapBytesIn16(h);
        v = _mm_unpacklo_epi16(zero, h);
    } else if constexpr (f.bytes == 3) {
        // Samples 0-1 in the low six bytes of one 64-bit lane, samples 2-3 in the other; both spread alike.
        __m128i x = _mm_unpacklo_epi64(loadLow64(p), _mm_srli_epi64(loadLow64(p + 4), 16));
        v = _mm_or_si128(_mm_and_si128(_mm_slli_epi64(x, 8), _mm_set1_epi64x(0x00000000FFFFFF00ll)),
            _mm_and_si128(_mm_slli_epi64(x, 16), _mm_set1_epi64x(std::int64_t(0xFFFFFF0000000000ull))));
        if constexpr (f.bigEndian)
            v = swapTop24(v);
    } else {
        v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if constexpr (f.bigEndian)
            v = swapBytesIn32(v);
    }
    if constexpr (f.isUnsigned)
        v = _mm_xor_si128(v, _mm_set1_epi32(std::int32_t(kSignBit)));
    return Word4(v);
}

template <int Fmt> inline void packGroup(unsigned char* p, Word4 words)
{
    constexpr PcmFormatInfo f = pcmFormatInfo(Fmt);
    __m128i v = __m128i(words);
    if constexpr (f.isUnsigned)
        v = _mm_xor_si128(v, _mm_set1_epi32(std::int32_t(kSignBit)));
    if constexpr (f.bytes == 1) {
        __m128i top = _mm_srai_epi32(v, 24);
        __m128i h = _mm_packs_epi32(top, top);
        store32(p, _mm_packs_epi16(h, h));
    } else if constexpr (f.bytes == 2) {
        __m128i top = _mm_srai_epi32(v, 16);
        __m128i h = _mm_packs_epi32(top, top);
        if constexpr (f.bigEndian)
            h = swapBytesIn16(h);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), h);
    } else if constexpr (f.bytes == 3) {
        if constexpr (f.bigEndian)
            v = swapTop24(v);
        // Each 64-bit lane packs its two samples into six bytes; the lanes then close up to twelve.
        __m128i x = _mm_or_si128(_mm_and_si128(_mm_srli_epi64(v, 8), _mm_set1_epi64x(0x0000000000FFFFFFll)),
            _mm_and_si128(_mm_srli_epi64(v, 16), _mm_set1_epi64x(0x0000FFFFFF000000ll)));
        __m128i packed = _mm_or_si128(_mm_move_epi64(x), _mm_slli_si128(_mm_srli_si128(x, 8), 6));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
        store32(p + 8, _mm_srli_si128(packed, 8));
    } else {
        if constexpr (f.bigEndian)
            v = swapBytesIn32(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
}

#else

// Any other target: word code that is right whatever the processor's byte order.

template <int Fmt> inline Word4 unpackGroup(const unsigned char* p)
{
    return Word4 {toHardware<Fmt>(loadSample<Fmt>(p)),
        toHardware<Fmt>(loadSample<Fmt>(p + pcmBytesPerSample(Fmt))),
        toHardware<Fmt>(loadSample<Fmt>(p + 2 * pcmBytesPerSample(Fmt))),
        toHardware<Fmt>(loadSample<Fmt>(p + 3 * pcmBytesPerSample(Fmt)))};
}

template <int Fmt> inline void packGroup(unsigned char* p, Word4 v)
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
        storeHardwareGroup(d + 4 * first, unpackGroup<Fmt>(s + bytes * first));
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
        packGroup<Fmt>(d + bytes * first, loadHardwareGroup(s + 4 * first));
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

// 16 channels of PCM_S32LE on both sides is a copy, word by word.
template <int M, int Fmt> struct Pack
{
    static constexpr Converter run = &packFrom16C<M, Fmt>;
};

// Indexed [channels - 1][format - 400].
constexpr ConverterTable kUnpack = converterTable<Unpack>(std::make_index_sequence<kHardwareChannels> {});
constexpr ConverterTable kPack = converterTable<Pack>(std::make_index_sequence<kHardwareChannels> {});

Converter selectConverter(int srcChans, int dstChans, int srcFmt, int dstFmt)
{
    if (srcChans < 1 || srcChans > kHardwareChannels)
        return nullptr;
    if (srcChans < kHardwareChannels) {
        if (dstChans != kHardwareChannels || !isIntegerPcmFormat(srcFmt) || dstFmt != kHardwareFormat)
            return nullptr;
        return kUnpack[srcChans - 1][srcFmt - PCM_U8];
    }
    if (dstChans < 1 || dstChans > kHardwareChannels)
        return nullptr;
    if (dstChans < kHardwareChannels) {
        if (srcFmt != kHardwareFormat || !isIntegerPcmFormat(dstFmt))
            return nullptr;
        return kPack[dstChans - 1][dstFmt - PCM_U8];
    }
    if (!isIntegerPcmFormat(srcFmt))
        return nullptr;
    if (srcFmt != kHardwareFormat)
        return dstFmt == kHardwareFormat ? kUnpack[kHardwareChannels - 1][srcFmt - PCM_U8] : nullptr;
    return isIntegerPcmFormat(dstFmt) ? kPack[kHardwareChannels - 1][dstFmt - PCM_U8] : nullptr;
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
