/*
 * Gathers the video, audio and ancillary buffers of each captured frame and announces complete
 * frames over the processor-to-processor link. Messages carry device addresses and sizes, not the
 * data itself. The three ready slots fill a ring entry chosen by the low bits of the sequencer
 * time; once all three parts are in, NewFrame() sends one message and empties the entry. Clip
 * start and end messages share the sequence counter with the frames. Init() must come first, since
 * it creates the timer and the interrupt thread, and after Shutdown() the slots do nothing.
 */
#include "rawcapture.h"

#include "p2pthread.h"
#include "tavindevice.h"

#include "daxlog.h"
#include "grv4widgets.h"
#include "zeltimer.h"

#include "msgschema/grv4tandemrecord.pb.h"

#include <string>

namespace tr = zel::grv4tandemrecord;

namespace {

constexpr int kChannel = 2;
constexpr int kKind = 1;
constexpr int kFrameSendMs = 200;
constexpr int kClipSendMs = 1000;
constexpr int kBackOffMs = 1000;

// Keys are the low 32 bits of the sequencer's time and wrap: compare them as serial numbers.
bool keyAfter(quint32 key, quint32 last)
{
    // Works across the wrap while keys lie less than half the range apart: key 0x10 after
    // 0xFFFFFFF0 differs by 0x20 and counts as later. Equal keys do not.
    return static_cast<qint32>(key - last) > 0;
}

template <typename Value, typename Getter>
quint32 configValue(const GRV4VideoConfiguration& config, Getter getter)
{
    // The getter's status is not looked at; if it leaves the value untouched, 0 goes into the
    // message.
    Value value {};
    (config.*getter)(value);
    return static_cast<quint32>(value);
}

} // namespace

RawCapture::RawCapture() = default;

RawCapture::~RawCapture() = default;

void RawCapture::Init(const TavinDevice* device)
{
    mP2P = device->p2p;
    mVideoConfig = device->videoSourceConfig;
    mDevice = device;
    mSequenceNumber = 0;
    mReadIndex = 0;
    mBlocked = false;
    mClipNamed = false;
    mStartRequested = false;
    mTimer = std::make_unique<ZelTimer>();
    ClearHash();
    mP2PThread = std::make_unique<P2PThread>(0);
    // The thread emits from its own context, so Qt queues the connections below and SendInt() and
    // ReceiveInt() run in the thread this object belongs to.
    mP2PThread->enable();
    if (!connect(mP2PThread.get(), &P2PThread::p2pSend, this, &RawCapture::SendInt))
        daxLogOutput(DaxLogWarning, "rawcapture", __LINE__, "FAILED: %s\n",
            "connect(mP2PThread, SIGNAL(p2pSend()), this, SLOT(SendInt()))");
    if (!connect(mP2PThread.get(), &P2PThread::p2pReceive, this, &RawCapture::ReceiveInt))
        daxLogOutput(DaxLogWarning, "rawcapture", __LINE__, "FAILED: %s\n",
            "connect(mP2PThread, SIGNAL(p2pReceive()), this, SLOT(ReceiveInt()))");
}

void RawCapture::ClearHash()
{
    for (FrameSlot& slot : mSlots)
        clearSlot(slot);
    mLastSentKey = kInvalidKey;
}

void RawCapture::clearSlot(FrameSlot& slot)
{
    slot.key = kInvalidKey;
    slot.audioReady = slot.videoReady = slot.ancReady = false;
}

// The first part of a frame to arrive claims the entry, and the other two find their own key
// there. Times that agree in the low bits share an entry: with a mask of 7, times 5 and 13 would
// both use entry 5.
RawCapture::FrameSlot* RawCapture::claimSlot(quint32 seqTime)
{
    if (mShutdown)
        return nullptr;
    const unsigned k = seqTime & kSlotMask;
    FrameSlot& slot = mSlots[k];
    if (slot.key != seqTime && slot.key != kInvalidKey) {
        // A frame that never completed (or was not sent) is overwritten; reading resumes after it.
        slot.audioReady = slot.videoReady = slot.ancReady = false;
        mReadIndex = (k + 1) & kSlotMask;
    }
    slot.key = seqTime;
    return &slot;
}

void RawCapture::BayerDataReadyForDMA(quint32 seqTime, quint32 frameDeviceAddress, quint32 frameSize)
{
    FrameSlot* slot = claimSlot(seqTime);
    if (!slot)
        return;
    slot->videoAddress = frameDeviceAddress;
    slot->videoSize = frameSize;
    slot->videoReady = true;
    // The parts may come in any order. Each one offers the entry, and it becomes ready only with
    // the last of the three.
    NewFrame(seqTime & kSlotMask);
}

void RawCapture::AncillaryDataReadyForDMA(quint32 seqTime, quint32 field1DeviceAddress, quint32 field1Size,
    quint32 field2DeviceAddress, quint32 field2Size)
{
    FrameSlot* slot = claimSlot(seqTime);
    if (!slot)
        return;
    slot->ancAddress1 = field1DeviceAddress;
    slot->ancSize1 = field1Size;
    slot->ancAddress2 = field2DeviceAddress;
    slot->ancSize2 = field2Size;
    slot->ancReady = true;
    NewFrame(seqTime & kSlotMask);
}

void RawCapture::AudioDataReadyForDMA(quint32 seqTime, quint32 frameDeviceAddress1, quint32 frameSize1,
    quint32 frameDeviceAddress2, quint32 frameSize2)
{
    FrameSlot* slot = claimSlot(seqTime);
    if (!slot)
        return;
    slot->audioAddress1 = frameDeviceAddress1;
    slot->audioSize1 = frameSize1;
    slot->audioAddress2 = frameDeviceAddress2;
    slot->audioSize2 = frameSize2;
    slot->audioReady = true;
    NewFrame(seqTime & kSlotMask);
}

bool RawCapture::FrameReady(unsigned slot) const
{
    if (slot > kSlotMask)
        return false;
    const FrameSlot& s = mSlots[slot];
    if (s.key == kInvalidKey)
        return false;
    // A frame no later than the last one sent is refused, so frame numbers never go backwards.
    // Such an entry stays filled until a newer frame claims it.
    if (mLastSentKey != kInvalidKey && !keyAfter(s.key, mLastSentKey))
        return false;
    return s.audioReady && s.videoReady && s.ancReady;
}

void RawCapture::NewFrame(unsigned slot)
{
    // The entry at the read position goes first. If it is not ready, reading jumps to the entry
    // just completed, so one incomplete frame does not hold up the rest. A call handles one frame
    // at most.
    if (!FrameReady(mReadIndex)) {
        if (!FrameReady(slot))
            return;
        mReadIndex = slot;
    }
    FrameSlot& s = mSlots[mReadIndex];

    // After a busy answer frames are dropped for the back-off time; the first one after it goes out.
    if (mBlocked && mTimer->Timeout(kBackOffMs))
        mBlocked = false;
    if (!mBlocked) {
        tr::BaseMessage base;
        tr::NewFrameMessage* msg = base.MutableExtension(tr::new_frame);
        // Counts messages, not frames: a frame dropped during the back-off leaves no gap here, but
        // it does show in frame_number, which is the key.
        msg->set_sequence_number(mSequenceNumber++);
        if (mClipNamed) {
            msg->set_clip_name(mClipName.toStdString());
            msg->set_reel_no(mReelNo.toStdString());
        }
        msg->set_video_format(
            configValue<GRV4VideoFormat>(mVideoConfig, &GRV4VideoConfiguration::GetVideoFormat));
        msg->set_video_color_space(
            configValue<GRV4VideoColorSpace>(mVideoConfig, &GRV4VideoConfiguration::GetVideoColorSpace));
        msg->set_video_color_range(
            configValue<GRV4VideoColorRange>(mVideoConfig, &GRV4VideoConfiguration::GetVideoColorRange));
        msg->set_video_aspect_ratio(configValue<GRV4VideoAspectRatio>(mVideoConfig,
            static_cast<int (GRV4VideoConfiguration::*)(GRV4VideoAspectRatio&) const>(
                &GRV4VideoConfiguration::GetVideoAspectRatio)));
        msg->set_video_sampling(
            configValue<GRV4VideoSampling>(mVideoConfig, &GRV4VideoConfiguration::GetVideoSampling));
        msg->set_video_bit_depth(
            configValue<GRV4VideoBitDepth>(mVideoConfig, &GRV4VideoConfiguration::GetVideoBitDepth));
        msg->set_video_dma_addr(s.videoAddress);
        msg->set_video_dma_length(s.videoSize);
        msg->set_audio_head_dma_addr(s.audioAddress1);
        msg->set_audio_head_dma_length(s.audioSize1);
        msg->set_audio_tail_dma_addr(s.audioAddress2);
        msg->set_audio_tail_dma_length(s.audioSize2);
        msg->set_anc_f1_dma_addr(s.ancAddress1);
        msg->set_anc_f1_dma_length(s.ancSize1);
        msg->set_anc_f2_dma_addr(s.ancAddress2);
        msg->set_anc_f2_dma_length(s.ancSize2);
        msg->set_frame_number(s.key);
        // Only a timeout starts the back-off. Another failure, such as the missing link that
        // send() reports as not ready, loses just this frame.
        if (send(base, kFrameSendMs) == GRV4_Status_Timeout) {
            mBlocked = true;
            mTimer->Start();
        }
    }

    // Reached for dropped frames too. They count as sent and free their entry, so the ring keeps
    // moving while the other side is busy.
    mLastSentKey = s.key;
    clearSlot(s);
    mReadIndex = (mReadIndex + 1) & kSlotMask;
}

int RawCapture::send(const google::protobuf::MessageLite& message, int timeoutMs)
{
    if (!mP2P)
        return GRV4_Status_NotReady;
    return mP2P->Send(kChannel, kKind, message.SerializeAsString(), timeoutMs);
}

// There is no new entry to offer here, so the call serves a frame already waiting at the read
// position.
void RawCapture::SendInt()
{
    if (!mShutdown)
        NewFrame(kInvalidKey);
}

void RawCapture::ReceiveInt()
{
    if (!mShutdown)
        NewMessage();
}

void RawCapture::NewMessage()
{
    if (!mP2P)
        return;
    int value = 0;
    std::string bytes;
    mP2P->Receive(kChannel, value, bytes);
}

void RawCapture::StartClip()
{
    if (!mShutdown)
        mStartRequested = true;
}

// StartClip() only arms the clip; the start message goes out from here, once the name is known. A
// second name before EndClip() replaces the first and sends another start message.
void RawCapture::NameClip(QString clipName, QString reelNo)
{
    if (mShutdown || !mStartRequested)
        return;
    mClipName = clipName.toLocal8Bit();
    mReelNo = reelNo.toLocal8Bit();
    mClipNamed = true;
    SendStartClip();
}

void RawCapture::SendStartClip()
{
    if (mShutdown)
        return;
    tr::BaseMessage base;
    // The start message holds the sequence number alone. The clip and reel names travel with each
    // frame sent while the clip is named, and with the end message.
    base.MutableExtension(tr::start_clip)->set_sequence_number(mSequenceNumber++);
    if (send(base, kClipSendMs) < 1)
        daxLogOutput(DaxLogWarning, "rawcapture", __LINE__, "RawCapture - send start clip failed\n");
}

void RawCapture::EndClip()
{
    if (mShutdown)
        return;
    // The number is taken even when the clip has no name and nothing is sent, so the receiver's
    // next message then skips one.
    const quint32 sequence = mSequenceNumber++;
    if (mClipNamed) {
        tr::BaseMessage base;
        tr::EndClipMessage* msg = base.MutableExtension(tr::end_clip);
        msg->set_sequence_number(sequence);
        msg->set_clip_name(mClipName.toStdString());
        msg->set_reel_no(mReelNo.toStdString());
        // Cleared whether or not the send succeeds, so later frames no longer carry this clip's
        // name.
        mClipNamed = false;
        if (send(base, kClipSendMs) < 1)
            daxLogOutput(DaxLogWarning, "rawcapture", __LINE__, "RawCapture - send end clip failed\n");
    } else {
        daxLogOutput(DaxLogError, "rawcapture", __LINE__, "RawCapture - end clip with no name\n");
    }
    mStartRequested = false;
}

void RawCapture::Shutdown()
{
    mShutdown = true;
}
