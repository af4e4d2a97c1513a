// Sequencers and their tracks. A sequencer is clocked by a board interrupt; at each tick it advances
// its tracks by one frame slot. Capture tracks then hold one more captured frame (until the queue is
// full, after which the oldest is dropped); play tracks hand their oldest queued frame to the outputs.
#pragma once

#include "grv4device.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GRV4Sequencer;
namespace grv4sim {
struct PictureContent;
}

// In: host buffer and its size. Out: board buffer number, board address of the frame, sequence time.
// A raw transfer names no host buffer: the frame stays in board memory and only its place is reported.
struct GRV4VideoTrackTransfer
{
    GRV4VideoTrackTransfer(void* buffer = nullptr, unsigned size = 0) : hostBuffer(buffer), transferSize(size) {}
    void* hostBuffer = nullptr;
    unsigned transferSize = 0;
    unsigned bufferNumber = 0;
    unsigned boardAddress = 0;
    uint64_t sequenceTime = 0;
};

// In: host buffer, its capacity and the transfer size (0 before a capture). Out: bytes transferred and the
// board buffer number.
struct GRV4FrameTrackBuffer
{
    GRV4FrameTrackBuffer(void* buffer = nullptr, unsigned capacity = 0, unsigned size = 0)
        : hostBuffer(buffer), bufferSize(capacity), transferSize(size)
    {
    }
    void* hostBuffer = nullptr;
    unsigned bufferSize = 0;
    unsigned transferSize = 0;
    unsigned bufferNumber = 0;
    uint64_t sequenceTime = 0;
};

// In: host buffer and its size (given twice: capacity and bytes to move). Out: bytes moved, sequence time
// and the two segments of the board's ring that held the sound (the block may wrap).
struct GRV4AudioTrackTransfer
{
    GRV4AudioTrackTransfer(void* buffer = nullptr, unsigned capacity = 0, unsigned size = 0)
        : hostBuffer(buffer), bufferSize(capacity), transferSize(size)
    {
    }
    void* hostBuffer = nullptr;
    unsigned bufferSize = 0;
    unsigned transferSize = 0;
    unsigned bytesTransferred = 0;
    uint64_t sequenceTime = 0;
    unsigned segment1Address = 0;
    unsigned segment1Size = 0;
    unsigned segment2Address = 0;
    unsigned segment2Size = 0;
};

// In: host buffer and its size. Out: bytes received, the board places of the two fields' packets, sequence
// time. The buffer holds the packets (see GRV4AncillaryList for their layout).
struct GRV4AncTrackBuffer
{
    GRV4AncTrackBuffer(void* buffer = nullptr, unsigned size = 0, unsigned flags1 = 0, unsigned flags2 = 0)
        : hostBuffer(buffer), bufferSize(size), reserved1(flags1), reserved2(flags2)
    {
    }
    void* hostBuffer = nullptr;
    unsigned bufferSize = 0;
    unsigned reserved1 = 0;
    unsigned reserved2 = 0;
    unsigned bytesReceived = 0;
    unsigned field1Address = 0;
    unsigned field1Size = 0;
    unsigned field2Address = 0;
    unsigned field2Size = 0;
    uint64_t sequenceTime = 0;
};

struct GRV4TimeCodeReadTrackData
{
    uint32_t timecode1 = 0; // type-2 packed words of the generator's timecode at the frame
    uint32_t timecode2 = 0;
    uint64_t sequenceTime = 0;
};

struct GRV4TimeCodeWriteTrackData
{
    uint32_t timecode1 = 0;
    uint32_t timecode2 = 0;
};

// A track's current transfer buffer record: three 32-bit words. Word 1 counts the frames the track moved;
// word 2 is the first buffer number still on the board (the next to transfer in capture, the next to play
// in playback); word 3 is the buffer the track is on now (captured last, or on the outputs now).
struct GRV4TransferBufferRecord
{
    uint32_t frameCount = 0;
    uint32_t firstBufferNumber = 0;
    uint32_t currentBufferNumber = 0;
};

// Status of a sequencer: state (GRV4SequencerState, 8 running), level (frames queued on the board) and the
// frames dropped since it was prepared.
struct GRV4SequencerStatus
{
    uint32_t state = 0;
    uint32_t level = 0;
    uint32_t dropped = 0;
    uint64_t frameCount = 0;
};

// Base of the tracks: the widgets they drive, direction, advance and frame queue.
class GRV4Track
{
public:
    GRV4Track();
    virtual ~GRV4Track();
    GRV4Track(const GRV4Track&) = delete;
    GRV4Track& operator=(const GRV4Track&) = delete;

    int Initialize(GRV4Device* device);
    int AddWidget(GRV4Widget* widget);
    int SetCaptureMode(bool capture);
    int SetTrackAdvance(int frames);
    bool IsEnabled() const;
    // Capture: frames waiting to be transferred; playback: 1 while the queue has room. Above 0: ready.
    int FrameReady(int which);
    int GetCurrentTransferBuffer(GRV4TransferBufferRecord& record);

    // Simulation: the track's label in the journal and its state.
    struct Slot
    {
        uint64_t frame = 0;        // board frame count at capture
        unsigned bufferNumber = 0;
        uint64_t sampleStart = 0;  // audio: first sample of the frame
        unsigned samples = 0;      // audio: sample frames of the frame
        bool silent = false;       // audio: captured with no embedded sound on input 1
        std::string data;          // playback: what the host transferred
        int64_t frameNumber = -1;  // playback: bar code read at transfer
        bool decodedOk = false;
        int scan = -1; // ProRes playback: the scan the frame's header declares
        bool matchesFormat = false; // ProRes playback: scan and raster are the decoder's format's
        int pictureKind = 0; // picture capture: what the picture shows (grv4sim::PictureKind)
        int pictureSource = 0; // and the input or generator it comes from
        uint32_t timecode1 = 0; // timecode tracks: type-2 words of the frame's timecode
        uint32_t timecode2 = 0;
    };
    virtual const char* kindName() const = 0;
    std::string label() const;
    bool captureMode() const { return _capture; }
    // Whether the track moves frames from the board to the host (ancillary and timecode-read tracks
    // always do, the timecode-write track never).
    virtual bool captures() const { return _capture; }
    bool transfers() const { return _transferMode; }
    bool initialized() const { return _device != nullptr; }
    int advance() const { return _advance; }
    const std::vector<GRV4Widget*>& widgets() const { return _widgets; }
    void attach(GRV4Sequencer* sequencer) { _sequencer = sequencer; }
    GRV4Sequencer* sequencer() const { return _sequencer; }
    void detach() { _sequencer = nullptr; }
    // Called by the board clock with the board lock held.
    virtual void onTick(uint64_t frame);
    // A frame captured at this tick: what its picture shows is decided now (board lock held).
    virtual void captured(Slot&) { }
    void resetQueue();
    unsigned level() const { return static_cast<unsigned>(_queue.size()); }
    unsigned dropped() const { return _dropped; }

protected:
    int op(const char* name, const std::string& args, const std::function<int()>& effect);
    unsigned queueSize() const;
    // Playback: queues one transferred frame; capture: takes the oldest captured one.
    bool popCaptured(Slot& slot);
    // A picture track's frame went to the outputs.
    void played(const Slot& slot, uint64_t frame);

    GRV4Device* _device = nullptr;
    GRV4Sequencer* _sequencer = nullptr;
    std::vector<GRV4Widget*> _widgets;
    std::vector<std::string> _widgetLabels;
    int _objectId = 0;
    bool _capture = false;
    bool _transferMode = true;
    int _advance = 0;
    std::deque<Slot> _queue;
    unsigned _nextBufferNumber = 0;
    unsigned _moved = 0;
    unsigned _dropped = 0;
    int64_t _current = -1;  // buffer number captured last / on the outputs now
};

class GRV4VideoTrack : public GRV4Track
{
public:
    GRV4VideoTrack();
    ~GRV4VideoTrack() override;
    int SetTransferMode(bool transfer);
    // Raw frame-ready query: frames waiting, no argument.
    int FrameReady() { return FrameReady(0); }
    using GRV4Track::FrameReady;
    int Transfer(GRV4VideoTrackTransfer& transfer);
    const char* kindName() const override { return "VideoTrack"; }
    void captured(Slot& slot) override;
};

class GRV4AudioTrack : public GRV4Track
{
public:
    GRV4AudioTrack();
    ~GRV4AudioTrack() override;
    int SetTransferMode(bool transfer);
    int SetSyncTolerance(int tolerance);
    // Sample frames the next played frame needs (the 48 kHz cadence of the output rate).
    int GetFrameSampleCount(unsigned& samples);
    int GetFrameSampleCount(int& samples);
    int Transfer(GRV4AudioTrackTransfer& transfer);
    const char* kindName() const override { return "AudioTrack"; }
    void onTick(uint64_t frame) override;

private:
    uint64_t _cadenceFrame = 0;
    unsigned _ringWrite = 0;
    int _syncTolerance = 0;
};

class GRV4ProResEncoderTrack : public GRV4Track
{
public:
    GRV4ProResEncoderTrack();
    ~GRV4ProResEncoderTrack() override;
    // Size of the next frame to transfer and its buffer number.
    int GetNextDataSize(unsigned& size, unsigned& bufferNumber);
    int Transfer(GRV4FrameTrackBuffer& buffer);
    const char* kindName() const override { return "ProResEncoderTrack"; }
    void captured(Slot& slot) override;

private:
    // The coded picture of the next frame to transfer (coded outside the board lock on first use); null
    // when nothing waits or the encoder cannot code it. `frame` and `picture` say which frame it is.
    std::shared_ptr<const std::string> nextPicture(uint64_t& frame, grv4sim::PictureContent& picture);
};

class GRV4ProResDecoderTrack : public GRV4Track
{
public:
    GRV4ProResDecoderTrack();
    ~GRV4ProResDecoderTrack() override;
    int Transfer(GRV4FrameTrackBuffer& buffer);
    const char* kindName() const override { return "ProResDecoderTrack"; }
};

class GRV4AncExtractorTrack : public GRV4Track
{
public:
    GRV4AncExtractorTrack();
    ~GRV4AncExtractorTrack() override;
    int Transfer(GRV4AncTrackBuffer& buffer);
    const char* kindName() const override { return "AncExtractorTrack"; }
    bool captures() const override { return true; }
};

class GRV4AncInserterTrack : public GRV4Track
{
public:
    GRV4AncInserterTrack();
    ~GRV4AncInserterTrack() override;
    int Transfer(GRV4AncTrackBuffer& buffer);
    const char* kindName() const override { return "AncInserterTrack"; }
    bool captures() const override { return false; }
    void onTick(uint64_t frame) override;
};

class GRV4TimeCodeReadTrack : public GRV4Track
{
public:
    GRV4TimeCodeReadTrack();
    ~GRV4TimeCodeReadTrack() override;
    int Transfer(GRV4TimeCodeReadTrackData& data);
    int Read(GRV4TimeCodeReadTrackData& data) { return Transfer(data); }
    const char* kindName() const override { return "TimeCodeReadTrack"; }
    bool captures() const override { return true; }
    void captured(Slot& slot) override;
};

class GRV4TimeCodeWriteTrack : public GRV4Track
{
public:
    GRV4TimeCodeWriteTrack();
    ~GRV4TimeCodeWriteTrack() override;
    int Transfer(GRV4TimeCodeWriteTrackData& data);
    const char* kindName() const override { return "TimeCodeWriteTrack"; }
    bool captures() const override { return false; }
    void onTick(uint64_t frame) override;
};

class GRV4Sequencer
{
public:
    explicit GRV4Sequencer(const char* name = "Sequencer");
    explicit GRV4Sequencer(const std::string& name);
    virtual ~GRV4Sequencer();
    GRV4Sequencer(const GRV4Sequencer&) = delete;
    GRV4Sequencer& operator=(const GRV4Sequencer&) = delete;

    int Initialize(GRV4Device* device);
    int AddTrack(GRV4Track* track);
    int SetClockSource(GRV4InterruptSource source);
    int SetClockRate(uint64_t scale, uint64_t duration);
    int SetQueueSize(int frames);
    int SetSequencerMode(GRV4SequencerMode mode);
    int Prepare();
    int Start();
    int Stop();
    // Empties every track's queue; a running sequencer keeps running.
    int Flush();
    int Release();
    int GetStatus(GRV4SequencerStatus& status);

    // Simulation
    const std::string& name() const { return _name; }
    std::string label() const;
    int queueSize() const { return _queueSize; }
    GRV4InterruptSource clockSource() const { return _clockSource; }
    const std::vector<GRV4Track*>& tracks() const { return _tracks; }
    uint64_t startFrame() const { return _startFrame; }
    void onTick(uint64_t frame);  // board lock held
    void forget(GRV4Track* track);

private:
    int op(const char* name, const std::string& args, const std::function<int()>& effect);

    std::string _name;
    GRV4Device* _device = nullptr;
    std::vector<GRV4Track*> _tracks;
    GRV4InterruptSource _clockSource = GRV4_InterruptSource_VideoOutputFrame;
    uint64_t _scale = 0;
    uint64_t _duration = 0;
    int _queueSize = 0;
    GRV4SequencerMode _mode = GRV4_SequencerMode_Normal;
    GRV4SequencerState _state = GRV4_SequencerState_Idle;
    uint64_t _startFrame = 0;
    uint64_t _frames = 0;
};
