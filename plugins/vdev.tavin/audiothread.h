// Moves each frame's sound between the board's audio ring (16 channels of 32-bit samples at 48 kHz) and
// the host layout of the set-up; on playback it mutes, plays a 1 kHz tone and keeps the amount of sound in
// step with what the board consumes.
#pragma once

#include "framethread.h"

#include "daxaudio.h"
#include "daxbuffer.h"

#include <QFile>

class TavinDevice;

class AudioThread : public FrameThread
{
    Q_OBJECT

public:
    enum GenerateType { GenerateSilence = 0, GenerateTone = 1 };

    static constexpr int kMaxSamples = 48000;
    static constexpr int kBufferBytes = 3072000;
    static constexpr int tone_1KHz_size = 48;
    static const qint32 tone_1KHz[tone_1KHz_size];

    explicit AudioThread(TavinDevice* device);
    ~AudioThread() override;

    int generate(int count, GenerateType type);
    void genSilence(signed char* dst, int count);
    void genTone(signed char* dst, int count);
    DaxAudio repackFromInternalBuffer() const;
    bool repackToInternalBuffer(const DaxAudio& audio);

    int sampleCount() const { return _sampleCount; }
    int sampleDrift() const { return _sampleDrift; }
    QString rawFileName() const { return _rawFile.fileName(); }

signals:
    void AudioDataReadyForDMA(quint32 seqTime, quint32 audioDeviceAddress1, quint32 audioSize1,
        quint32 audioDeviceAddress2, quint32 audioSize2);

protected:
    void deviceStartup() override;
    void deviceCleanup() override;
    bool deviceCanAcceptFrame() override;
    bool deviceHasFrameAvailable() override;
    DaxError deviceWrite(const DaxFrame& frame) override;
    DaxError deviceRead(DaxFrame& frame) override;
    void deviceFlush() override;
    void deviceHousekeeping() override;

private:
    void openRawFile();
    void correctDrift(bool endOfStream);

    TavinDevice* _device;
    DaxBuffer _buffer;
    QFile _rawFile;
    int _sampleCount = 0;
    int _rawFileMode = 0;
    int _tonePhase = 0;
    int _sampleDrift = 0;
};
