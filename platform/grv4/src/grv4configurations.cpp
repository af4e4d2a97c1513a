// Buffer, codec, look-up-table and colour-matrix configurations.
#include "grv4configurations.h"

#include "grv4simboard.h"

using grv4sim::valueCall;

namespace {

// None passes as well as the valid formats, so a configuration can be put back to having no
// format.
bool knownFormat(GRV4VideoFormat format)
{
    return format == GRV4_VideoFormat_None || GRV4VideoFormatInfo::IsValidFormat(format);
}

} // namespace

// ---- GRV4ProResCodecConfiguration

GRV4ProResCodecConfiguration::GRV4ProResCodecConfiguration() = default;
GRV4ProResCodecConfiguration::~GRV4ProResCodecConfiguration() = default;

// valueCall is asked first, by method name. A result below 1 is returned at once, before the
// argument is checked and without touching the stored value; the other setters that call it follow
// the same order.
int GRV4ProResCodecConfiguration::SetVideoFormat(GRV4VideoFormat format)
{
    if (int injected = valueCall("SetVideoFormat"); injected < 1)
        return injected;
    if (!knownFormat(format))
        return GRV4_Status_BadArgument;
    _format = format;
    return GRV4_Status_Success;
}

// Asks valueCall too, so reading can fail; format is then left as the caller had it.
int GRV4ProResCodecConfiguration::GetVideoFormat(GRV4VideoFormat& format) const
{
    if (int injected = valueCall("GetVideoFormat"); injected < 1)
        return injected;
    format = _format;
    return GRV4_Status_Success;
}

// Accepts 0 to 5 and keeps the previous quality when the value is outside that range.
int GRV4ProResCodecConfiguration::SetCodecQuality(int quality)
{
    if (int injected = valueCall("SetCodecQuality"); injected < 1)
        return injected;
    // 0: no ProRes quality, what a device that does not encode sets; the encoder refuses it.
    if (quality < 0 || quality > 5)
        return GRV4_Status_BadArgument;
    _quality = quality;
    return GRV4_Status_Success;
}

// Does not consult valueCall, so this read succeeds every time.
int GRV4ProResCodecConfiguration::GetCodecQuality(int& quality) const
{
    quality = _quality;
    return GRV4_Status_Success;
}

// The address is stored as given, with no check of alignment or of overlap with other buffers.
int GRV4ProResCodecConfiguration::SetFrameBufferBaseAddress(unsigned address)
{
    if (int injected = valueCall("SetFrameBufferBaseAddress"); injected < 1)
        return injected;
    _baseAddress = address;
    return GRV4_Status_Success;
}

// Not compared with the format or the quality, so the caller has to choose a size that fits.
int GRV4ProResCodecConfiguration::SetFrameBufferSize(unsigned size)
{
    if (int injected = valueCall("SetFrameBufferSize"); injected < 1)
        return injected;
    _bufferSize = size;
    return GRV4_Status_Success;
}

int GRV4ProResCodecConfiguration::SetFrameBufferNumber(unsigned number)
{
    if (int injected = valueCall("SetFrameBufferNumber"); injected < 1)
        return injected;
    _bufferNumber = number;
    return GRV4_Status_Success;
}

// ---- GRV4FrameBufferConfiguration

GRV4FrameBufferConfiguration::GRV4FrameBufferConfiguration() = default;

// Takes both values unchecked, unlike SetVideoFormat, and does not ask valueCall.
GRV4FrameBufferConfiguration::GRV4FrameBufferConfiguration(GRV4VideoFormat format, GRV4PixelFormat pixelFormat)
    : _format(format), _pixelFormat(pixelFormat)
{
}

// Lets callers pass the pixel format as a plain number, which is cast without a range check.
GRV4FrameBufferConfiguration::GRV4FrameBufferConfiguration(GRV4VideoFormat format, int pixelFormat)
    : GRV4FrameBufferConfiguration(format, static_cast<GRV4PixelFormat>(pixelFormat))
{
}

GRV4FrameBufferConfiguration::~GRV4FrameBufferConfiguration() = default;

// Same order as the codec configuration: valueCall, then the format check, then the store. The
// picture size is not cached, so GetPictureSize follows the new format at once.
int GRV4FrameBufferConfiguration::SetVideoFormat(GRV4VideoFormat format)
{
    if (int injected = valueCall("SetVideoFormat"); injected < 1)
        return injected;
    if (!knownFormat(format))
        return GRV4_Status_BadArgument;
    _format = format;
    return GRV4_Status_Success;
}

int GRV4FrameBufferConfiguration::GetVideoFormat(GRV4VideoFormat& format) const
{
    format = _format;
    return GRV4_Status_Success;
}

// Any pixel format is stored. One that gives no picture size shows up later as NotReady from
// GetPictureSize.
int GRV4FrameBufferConfiguration::SetPixelFormat(GRV4PixelFormat pixelFormat)
{
    if (int injected = valueCall("SetPixelFormat"); injected < 1)
        return injected;
    _pixelFormat = pixelFormat;
    return GRV4_Status_Success;
}

int GRV4FrameBufferConfiguration::SetPixelFormat(int pixelFormat)
{
    // The cast selects the enum overload; without it this method would call itself without end.
    // valueCall is asked once, in the overload.
    return SetPixelFormat(static_cast<GRV4PixelFormat>(pixelFormat));
}

int GRV4FrameBufferConfiguration::GetPixelFormat(GRV4PixelFormat& pixelFormat) const
{
    pixelFormat = _pixelFormat;
    return GRV4_Status_Success;
}

int GRV4FrameBufferConfiguration::SetFrameBufferBaseAddress(unsigned address)
{
    if (int injected = valueCall("SetFrameBufferBaseAddress"); injected < 1)
        return injected;
    _baseAddress = address;
    return GRV4_Status_Success;
}

int GRV4FrameBufferConfiguration::SetFrameBufferNumber(unsigned number)
{
    if (int injected = valueCall("SetFrameBufferNumber"); injected < 1)
        return injected;
    _bufferNumber = number;
    return GRV4_Status_Success;
}

// Independent of GetPictureSize: the two are not compared here, so a size smaller than one picture
// is stored as well.
int GRV4FrameBufferConfiguration::SetFrameBufferSize(unsigned size)
{
    if (int injected = valueCall("SetFrameBufferSize"); injected < 1)
        return injected;
    _bufferSize = size;
    return GRV4_Status_Success;
}

// Computes the size from the current video and pixel formats on each call. A result of 0 means the
// pair has no size, which is reported as NotReady with size left unchanged.
int GRV4FrameBufferConfiguration::GetPictureSize(unsigned& size) const
{
    if (int injected = valueCall("GetPictureSize"); injected < 1)
        return injected;
    const unsigned bytes = GRV4VideoFormatInfo::GetPictureSize(_format, _pixelFormat);
    if (bytes == 0)
        return GRV4_Status_NotReady;
    size = bytes;
    return GRV4_Status_Success;
}

int GRV4FrameBufferConfiguration::SetVideoChannel(GRV4VideoChannel channel)
{
    // Passes on to the int overload, so the range check lives in one place. The cast is what keeps
    // this from calling itself.
    return SetVideoChannel(static_cast<int>(channel));
}

// Channels count from 1: 1 to 4 are accepted, while 0 and 5 are refused and the old channel stays.
int GRV4FrameBufferConfiguration::SetVideoChannel(int channel)
{
    if (int injected = valueCall("SetVideoChannel"); injected < 1)
        return injected;
    if (channel < 1 || channel > 4)
        return GRV4_Status_BadArgument;
    _channel = channel;
    return GRV4_Status_Success;
}

int GRV4FrameBufferConfiguration::GetVideoChannel(int& channel) const
{
    channel = _channel;
    return GRV4_Status_Success;
}

// ---- GRV4RingBufferConfiguration

GRV4RingBufferConfiguration::GRV4RingBufferConfiguration() = default;
GRV4RingBufferConfiguration::~GRV4RingBufferConfiguration() = default;

// Both formats must be given. If either is None neither is stored, so the pair cannot end up half
// updated.
int GRV4RingBufferConfiguration::SetDefaultFormat(GRV4AudioFormat format, GRV4SampleFormat sampleFormat)
{
    if (int injected = valueCall("SetDefaultFormat"); injected < 1)
        return injected;
    if (format == GRV4_AudioFormat_None || sampleFormat == GRV4_SampleFormat_None)
        return GRV4_Status_BadArgument;
    _format = format;
    _sampleFormat = sampleFormat;
    return GRV4_Status_Success;
}

// Stored without a check; 0 is accepted.
int GRV4RingBufferConfiguration::SetRingBufferSize(unsigned size)
{
    if (int injected = valueCall("SetRingBufferSize"); injected < 1)
        return injected;
    _size = size;
    return GRV4_Status_Success;
}

// Capture and playback addresses are kept apart and are not compared with each other or with the
// ring size.
int GRV4RingBufferConfiguration::SetCaptureBufferAddress(unsigned address)
{
    if (int injected = valueCall("SetCaptureBufferAddress"); injected < 1)
        return injected;
    _captureAddress = address;
    return GRV4_Status_Success;
}

int GRV4RingBufferConfiguration::SetPlaybackBufferAddress(unsigned address)
{
    if (int injected = valueCall("SetPlaybackBufferAddress"); injected < 1)
        return injected;
    _playbackAddress = address;
    return GRV4_Status_Success;
}

// ---- GRV4AncBufferConfiguration

GRV4AncBufferConfiguration::GRV4AncBufferConfiguration() = default;
GRV4AncBufferConfiguration::~GRV4AncBufferConfiguration() = default;

// Address and size are set by separate calls, in either order, and neither is checked against the
// other.
int GRV4AncBufferConfiguration::SetBufferBaseAddress(unsigned address)
{
    if (int injected = valueCall("SetBufferBaseAddress"); injected < 1)
        return injected;
    _address = address;
    return GRV4_Status_Success;
}

int GRV4AncBufferConfiguration::SetBufferSize(unsigned size)
{
    if (int injected = valueCall("SetBufferSize"); injected < 1)
        return injected;
    _size = size;
    return GRV4_Status_Success;
}

// ---- GRV4VideoLut

GRV4VideoLut::GRV4VideoLut() = default;
GRV4VideoLut::~GRV4VideoLut() = default;

// maxLevel is the highest input level, not the number of entries: 1023 makes a table of 1024, and
// the limit of 65535 makes 65536. Calling it again discards values set before.
int GRV4VideoLut::Init(int maxLevel, int initialValue)
{
    if (maxLevel < 0 || maxLevel > 65535)
        return GRV4_Status_BadArgument;
    _values.assign(static_cast<size_t>(maxLevel) + 1, initialValue);
    return GRV4_Status_Success;
}

// Levels run from 0 to the maxLevel given to Init, so an empty table refuses any level. The output
// value itself is not limited.
int GRV4VideoLut::SetLUTValueForInputLevel(int level, int value)
{
    if (level < 0 || level >= static_cast<int>(_values.size()))
        return GRV4_Status_BadArgument;
    _values[level] = value;
    return GRV4_Status_Success;
}

int GRV4VideoLut::GetLUTValueForInputLevel(int level, int& value) const
{
    // The size is cast to int so that the comparison is signed, matching the check for negative
    // levels. On refusal value is left alone.
    if (level < 0 || level >= static_cast<int>(_values.size()))
        return GRV4_Status_BadArgument;
    value = _values[level];
    return GRV4_Status_Success;
}

// ---- GRV4CSCMatrix

GRV4CSCMatrix::GRV4CSCMatrix(GRV4CSCMatrix_Preset preset)
{
    // A constructor has no status to return, so a preset that InitMatrix refuses leaves the
    // members at their initial values.
    InitMatrix(preset);
}

// The cast makes this delegate to the enum constructor rather than to itself.
GRV4CSCMatrix::GRV4CSCMatrix(int preset) : GRV4CSCMatrix(static_cast<GRV4CSCMatrix_Preset>(preset)) {}

GRV4CSCMatrix::~GRV4CSCMatrix() = default;

// Fills a 3 by 4 table row by row: three factors, then the offset. A refused preset changes
// neither the coefficients nor _preset.
int GRV4CSCMatrix::InitMatrix(GRV4CSCMatrix_Preset preset)
{
    // Rec. 709 coefficients: rows Y, Cb, Cr (or R, G, B) with an offset each.
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    switch (preset) {
    case GRV4_CSCMatrix_Preset_Identity:
        _coefficients = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        break;
    case GRV4_CSCMatrix_Preset_RGBtoYUV709_Full:
    case GRV4_CSCMatrix_Preset_RGBtoYUV709_SMPTE: {
        // Full scales 0 to 1023 input into a narrower luma range. The three luma weights add up to
        // 1, so white gives 1023 * 876 / 1023 + 64 = 940 and black gives 64. The SMPTE preset
        // keeps the scale, so 940 on all three inputs stays 940.
        const double sy = preset == GRV4_CSCMatrix_Preset_RGBtoYUV709_Full ? 876.0 / 1023 : 1.0;
        const double sc = preset == GRV4_CSCMatrix_Preset_RGBtoYUV709_Full ? 896.0 / 1023 : 1.0;
        const double oy = preset == GRV4_CSCMatrix_Preset_RGBtoYUV709_Full ? 64 : 0;
        // The factors in each chroma row add up to 0, so any grey lands on 512. In the Full preset
        // the extremes are 512 plus or minus 448, that is 64 and 960.
        _coefficients = {kr * sy, kg * sy, kb * sy, oy,
                         -kr / (2 * (1 - kb)) * sc, -kg / (2 * (1 - kb)) * sc, 0.5 * sc, 512,
                         0.5 * sc, -kg / (2 * (1 - kr)) * sc, -kb / (2 * (1 - kr)) * sc, 512};
        break;
    }
    case GRV4_CSCMatrix_Preset_YUV709toRGB_Full:
    case GRV4_CSCMatrix_Preset_YUV709toRGB_SMPTE: {
        // Undoes the Full luma scaling: with the chroma terms at zero, Y = 940 gives (940 - 64) *
        // 1023 / 876 = 1023, and Y = 64 gives 0.
        const double s = preset == GRV4_CSCMatrix_Preset_YUV709toRGB_Full ? 1023.0 / 876 : 1.0;
        _coefficients = {s, 0, 2 * (1 - kr) * s, -64 * s,
                         s, -2 * kb * (1 - kb) / kg * s, -2 * kr * (1 - kr) / kg * s, -64 * s,
                         s, 2 * (1 - kb) * s, 0, -64 * s};
        break;
    }
    // Returns before _preset is set, so _preset keeps naming the coefficients that are loaded.
    default:
        return GRV4_Status_BadArgument;
    }
    _preset = preset;
    return GRV4_Status_Success;
}

int GRV4CSCMatrix::InitMatrix(int preset)
{
    // Cast to reach the enum overload; a number without a case ends in BadArgument there.
    return InitMatrix(static_cast<GRV4CSCMatrix_Preset>(preset));
}
