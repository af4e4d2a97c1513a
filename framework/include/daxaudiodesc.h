// What a sound block is: PCM sample format, channels, sample rate and the video rate it goes with.
// Implicitly shared.
#pragma once

#include "daxid.h"
#include "daxrational.h"
#include "daxvideorate.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class DaxAudioDescData;

class DaxAudioDesc
{
public:
    // The samples that belong to one video frame.
    struct SampleBlock
    {
        SampleBlock(quint64 firstSample = 0, quint32 count = 0)
            : firstSample(firstSample)
            , count(count)
        {
        }
        quint64 firstSample;
        quint32 count;
    };

    DaxAudioDesc();
    DaxAudioDesc(const DaxAudioDesc& other);
    DaxAudioDesc(DaxAudioDesc&& other) noexcept;
    DaxAudioDesc& operator=(const DaxAudioDesc& other);
    DaxAudioDesc& operator=(DaxAudioDesc&& other) noexcept;
    ~DaxAudioDesc();

    // Channels, a valid sample rate and a valid format.
    bool isValid() const;
    DaxId dataType() const;
    void setDataType(const DaxId& type);
    int chans() const;
    void setChans(int chans);
    DaxRational sampleRate() const;
    void setSampleRate(const DaxRational& rate);
    DaxVideoRate frameRate() const;
    void setFrameRate(const DaxVideoRate& rate);

    // 1, 2, 3 or 4 for the PCM formats 400-415, else 0.
    int bytesPerChannel() const;
    // One sample across all channels.
    int bytesPerSample() const;
    // The one-byte formats count as little-endian; ids outside the PCM range do not.
    bool isLittleEndian() const;
    static int bytesPerChannel(const DaxId& type);
    static bool isLittleEndian(const DaxId& type);

    // Samples of video frame n, rounded so that no run of frames drifts by a sample or more;
    // exact in 64 bits for any recording length. {0, 0} when either rate is invalid or zero.
    SampleBlock frameSampleBlock(int frame) const;

    // "<type> Chan: <n>, Rate: <n>/<d>, FPS: <n>/<d>"
    QString toString() const;

    bool operator==(const DaxAudioDesc& other) const;
    bool operator!=(const DaxAudioDesc& other) const { return !(*this == other); }

private:
    QSharedDataPointer<DaxAudioDescData> d;
};

Q_DECLARE_METATYPE(DaxAudioDesc)
