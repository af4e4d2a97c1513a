// Sound of every recorded or played frame between the board's audio ring and the host.
// Stand-in until the real thread is in the tree: a frame thread that moves nothing by itself; frames
// written to it stay in its queue, and a capture reads only what was put there.
#pragma once

#include "framethread.h"

class TavinDevice;

class AudioThread : public FrameThread
{
    Q_OBJECT

public:
    explicit AudioThread(TavinDevice* device);
    ~AudioThread() override;

signals:
    void AudioDataReadyForDMA(quint32 seqTime, quint32 frameDeviceAddress1, quint32 frameSize1,
        quint32 frameDeviceAddress2, quint32 frameSize2);

private:
    TavinDevice* _device;
};
