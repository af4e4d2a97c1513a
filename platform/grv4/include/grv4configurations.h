// Buffer, codec, look-up-table and colour-matrix configurations of the board driver library.
#pragma once

#include "grv4types.h"

#include <array>
#include <vector>

// ProRes codec set-up: format, quality and the board frame area the codec uses.
// Quality: 1 ProRes 422, 2 422 HQ, 3 422 LT, 4 422 Proxy, 5 4444.
class GRV4ProResCodecConfiguration
{
public:
    GRV4ProResCodecConfiguration();
    virtual ~GRV4ProResCodecConfiguration();

    int SetVideoFormat(GRV4VideoFormat format);
    int GetVideoFormat(GRV4VideoFormat& format) const;
    int SetCodecQuality(int quality);
    int GetCodecQuality(int& quality) const;
    int SetFrameBufferBaseAddress(unsigned address);
    int SetFrameBufferSize(unsigned size);
    int SetFrameBufferNumber(unsigned number);
    unsigned GetFrameBufferBaseAddress() const { return _baseAddress; }
    unsigned GetFrameBufferSize() const { return _bufferSize; }

private:
    GRV4VideoFormat _format = GRV4_VideoFormat_None;
    int _quality = 0;
    unsigned _baseAddress = 0;
    unsigned _bufferSize = 0;
    unsigned _bufferNumber = 0;
};

// A frame area in board memory: picture format, pixel format, base, size and count of frames.
class GRV4FrameBufferConfiguration
{
public:
    GRV4FrameBufferConfiguration();
    GRV4FrameBufferConfiguration(GRV4VideoFormat format, GRV4PixelFormat pixelFormat);
    GRV4FrameBufferConfiguration(GRV4VideoFormat format, int pixelFormat);
    virtual ~GRV4FrameBufferConfiguration();

    int SetVideoFormat(GRV4VideoFormat format);
    int GetVideoFormat(GRV4VideoFormat& format) const;
    int SetPixelFormat(GRV4PixelFormat pixelFormat);
    int SetPixelFormat(int pixelFormat);
    int GetPixelFormat(GRV4PixelFormat& pixelFormat) const;
    int SetFrameBufferBaseAddress(unsigned address);
    int SetFrameBufferNumber(unsigned number);
    int SetFrameBufferSize(unsigned size);
    // Bytes of one picture of the format in the pixel format; fails when either is not set.
    int GetPictureSize(unsigned& size) const;
    int SetVideoChannel(GRV4VideoChannel channel);
    int SetVideoChannel(int channel);
    int GetVideoChannel(int& channel) const;
    unsigned GetFrameBufferBaseAddress() const { return _baseAddress; }
    unsigned GetFrameBufferSize() const { return _bufferSize; }

private:
    GRV4VideoFormat _format = GRV4_VideoFormat_None;
    GRV4PixelFormat _pixelFormat = GRV4_PixelFormat_None;
    unsigned _baseAddress = 0;
    unsigned _bufferSize = 0;
    unsigned _bufferNumber = 0;
    int _channel = 1;
};

// The audio ring of the audio buffer widget.
class GRV4RingBufferConfiguration
{
public:
    GRV4RingBufferConfiguration();
    virtual ~GRV4RingBufferConfiguration();

    int SetDefaultFormat(GRV4AudioFormat format, GRV4SampleFormat sampleFormat);
    int SetRingBufferSize(unsigned size);
    int SetCaptureBufferAddress(unsigned address);
    int SetPlaybackBufferAddress(unsigned address);
    unsigned GetRingBufferSize() const { return _size; }
    unsigned GetCaptureBufferAddress() const { return _captureAddress; }
    unsigned GetPlaybackBufferAddress() const { return _playbackAddress; }
    unsigned GetChannels() const { return _format == GRV4_AudioFormat_8Channel_48kHz ? 8 : 16; }

private:
    GRV4AudioFormat _format = GRV4_AudioFormat_16Channel_48kHz;
    GRV4SampleFormat _sampleFormat = GRV4_SampleFormat_1Sample_32Bit;
    unsigned _size = 0;
    unsigned _captureAddress = 0;
    unsigned _playbackAddress = 0;
};

// The ancillary extractor's slots in board memory: one slot of `size` bytes per queued frame.
class GRV4AncBufferConfiguration
{
public:
    GRV4AncBufferConfiguration();
    virtual ~GRV4AncBufferConfiguration();

    int SetBufferBaseAddress(unsigned address);
    int SetBufferSize(unsigned size);
    unsigned GetBufferBaseAddress() const { return _address; }
    unsigned GetBufferSize() const { return _size; }

private:
    unsigned _address = 0;
    unsigned _size = 0;
};

// A one-dimensional look-up table: output value for each input level.
class GRV4VideoLut
{
public:
    GRV4VideoLut();
    virtual ~GRV4VideoLut();

    // `maxLevel` + 1 entries, each set to `initialValue`.
    int Init(int maxLevel, int initialValue);
    int SetLUTValueForInputLevel(int level, int value);
    int GetLUTValueForInputLevel(int level, int& value) const;
    int GetSize() const { return static_cast<int>(_values.size()); }

private:
    std::vector<int> _values;
};

// A 3x3 colour matrix with offsets, from one of the library's presets.
class GRV4CSCMatrix
{
public:
    explicit GRV4CSCMatrix(GRV4CSCMatrix_Preset preset = GRV4_CSCMatrix_Preset_Identity);
    explicit GRV4CSCMatrix(int preset);
    virtual ~GRV4CSCMatrix();

    int InitMatrix(GRV4CSCMatrix_Preset preset);
    int InitMatrix(int preset);
    GRV4CSCMatrix_Preset GetPreset() const { return _preset; }
    const std::array<double, 12>& GetCoefficients() const { return _coefficients; }

private:
    GRV4CSCMatrix_Preset _preset = GRV4_CSCMatrix_Preset_Identity;
    std::array<double, 12> _coefficients{};
};
