// Repacking of interleaved PCM between a stream's layout and the board's 16-channel 32-bit audio frame.
#pragma once

namespace tavinaudio {

// The framework's PCM sample-format ids; audioRepack takes them as plain ints (DaxId::value()).
enum PcmFormat : int {
    PCM_U8 = 400,
    PCM_S8 = 401,
    PCM_U16LE = 402,
    PCM_U16BE = 403,
    PCM_S16LE = 404,
    PCM_S16BE = 405,
    PCM_U24LE = 406,
    PCM_U24BE = 407,
    PCM_S24LE = 408,
    PCM_S24BE = 409,
    PCM_U32LE = 410,
    PCM_U32BE = 411,
    PCM_S32LE = 412,
    PCM_S32BE = 413,
    PCM_Float32LE = 414,
    PCM_Float32BE = 415,
};

// The board's layout: 16 channels of PCM_S32LE, 64 bytes a sample frame.
constexpr int kHardwareChannels = 16;
constexpr int kHardwareFormat = PCM_S32LE;
constexpr int kHardwareFrameBytes = 64;

// Layout of one integer sample format; unsigned formats are offset binary.
struct PcmFormatInfo
{
    int format;
    int bytes;
    bool bigEndian;
    bool isUnsigned;
};

// clang-format off
inline constexpr PcmFormatInfo kPcmFormats[] = {
    {PCM_U8,    1, false, true},
    {PCM_S8,    1, false, false},
    {PCM_U16LE, 2, false, true},
    {PCM_U16BE, 2, true,  true},
    {PCM_S16LE, 2, false, false},
    {PCM_S16BE, 2, true,  false},
    {PCM_U24LE, 3, false, true},
    {PCM_U24BE, 3, true,  true},
    {PCM_S24LE, 3, false, false},
    {PCM_S24BE, 3, true,  false},
    {PCM_U32LE, 4, false, true},
    {PCM_U32BE, 4, true,  true},
    {PCM_S32LE, 4, false, false},
    {PCM_S32BE, 4, true,  false},
};
// clang-format on

constexpr int kPcmFormatCount = sizeof(kPcmFormats) / sizeof(kPcmFormats[0]);

constexpr bool isIntegerPcmFormat(int format)
{
    return format >= PCM_U8 && format < PCM_U8 + kPcmFormatCount;
}

// The row of an integer format 400 to 413; zero bytes for any other id, the float formats included.
constexpr PcmFormatInfo pcmFormatInfo(int format)
{
    return isIntegerPcmFormat(format) ? kPcmFormats[format - PCM_U8]
                                      : PcmFormatInfo {format, 0, false, false};
}

constexpr int pcmBytesPerSample(int format)
{
    return pcmFormatInfo(format).bytes;
}

} // namespace tavinaudio

// Converts `frames` sample frames from `src` (srcChans channels of srcFmt) to `dst` (dstChans channels of
// dstFmt). One side must be the board's layout (16 channels of PCM_S32LE), the other 1 to 16 channels of an
// integer format 400 to 413. Samples keep their top bits: widening fills the low bits with zero, narrowing
// drops them. Unsigned formats are offset binary, so their top bit is flipped on the way in and out.
// Returns true after the one converter for the pair has run; false, with nothing written, for any pair not
// served or a negative `frames`. No state, no lock, no allocation: safe on any thread.
bool audioRepack(int srcChans, int dstChans, int srcFmt, int dstFmt, const void* src, void* dst, int frames);
