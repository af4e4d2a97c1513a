// Tandem recording on the raw camera route: collects the board addresses of each frame's picture, sound
// and ancillary data as the producers report them, and once a frame is complete tells the peer processor
// where to fetch it (new_frame); start_clip and end_clip frame each recording.
#pragma once

#include "grv4videoconfiguration.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class GRV4P2PCommWidget;
class P2PThread;
class TavinDevice;
class ZelTimer;

namespace google::protobuf {
class MessageLite;
}

class RawCapture : public QObject
{
    Q_OBJECT

public:
    static constexpr unsigned kSlotMask = 31;
    static constexpr unsigned kSlotCount = 32;
    static constexpr quint32 kInvalidKey = 0xFFFFFFFFu;

    RawCapture();
    ~RawCapture() override;

    void Init(const TavinDevice* device);
    void SendStartClip();
    void NewFrame(unsigned slot);
    void NewMessage();
    void ClearHash();
    bool FrameReady(unsigned slot) const;

    // Ring position of the next frame to send, and the key kept in a slot (for inspection).
    unsigned readIndex() const { return mReadIndex; }
    quint32 slotKey(unsigned slot) const { return mSlots[slot & kSlotMask].key; }

public slots:
    void BayerDataReadyForDMA(quint32 seqTime, quint32 frameDeviceAddress, quint32 frameSize);
    void AncillaryDataReadyForDMA(quint32 seqTime, quint32 field1DeviceAddress, quint32 field1Size,
        quint32 field2DeviceAddress, quint32 field2Size);
    void AudioDataReadyForDMA(quint32 seqTime, quint32 frameDeviceAddress1, quint32 frameSize1,
        quint32 frameDeviceAddress2, quint32 frameSize2);
    void StartClip();
    void NameClip(QString clipName, QString reelNo);
    void EndClip();
    void SendInt();
    void ReceiveInt();
    void Shutdown();

private:
    struct FrameSlot
    {
        quint32 key = kInvalidKey;
        quint32 videoAddress = 0, videoSize = 0;
        quint32 audioAddress1 = 0, audioSize1 = 0;
        quint32 audioAddress2 = 0, audioSize2 = 0;
        quint32 ancAddress1 = 0, ancSize1 = 0;
        quint32 ancAddress2 = 0, ancSize2 = 0;
        bool audioReady = false;
        bool videoReady = false;
        bool ancReady = false;
    };

    // Slot of `seqTime`, cleared first when it still holds another frame; null after Shutdown.
    FrameSlot* claimSlot(quint32 seqTime);
    void clearSlot(FrameSlot& slot);
    int send(const google::protobuf::MessageLite& message, int timeoutMs);

    GRV4P2PCommWidget* mP2P = nullptr;
    quint32 mSequenceNumber = 0;
    QByteArray mClipName;
    QByteArray mReelNo;
    GRV4VideoConfiguration mVideoConfig;
    std::unique_ptr<P2PThread> mP2PThread;
    std::atomic<bool> mShutdown {false};
    std::array<FrameSlot, kSlotCount> mSlots;
    const TavinDevice* mDevice = nullptr;
    unsigned mReadIndex = 0;
    quint32 mLastSentKey = kInvalidKey;
    std::unique_ptr<ZelTimer> mTimer;
    bool mBlocked = false;
    bool mClipNamed = false;
    bool mStartRequested = false;
};
