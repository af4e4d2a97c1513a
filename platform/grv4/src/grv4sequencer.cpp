// Sequencers and tracks on the simulated board's frame clock.
#include "grv4sequencer.h"

#include "grv4ancillary.h"
#include "grv4simboard.h"
#include "grv4videoconfiguration.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

using grv4sim::argText;
using grv4sim::board;
using grv4sim::kOk;
using grv4sim::state;

namespace {

constexpr unsigned kAudioChannels = 16;
// One sample of sound across the 16 channels at 4 bytes each, 64 bytes in all; a block of 800
// samples takes 51200 bytes.
constexpr unsigned kAudioFrameBytes = kAudioChannels * 4;
// Stands in while the board state has no ring size. It is 15360000 bytes, a whole number (240000)
// of 64-byte sample frames.
constexpr unsigned kDefaultRingSize = 0xEA6000;

// Ids start at 1. The counter is atomic because track constructors call this without holding the
// board mutex.
int nextObjectId()
{
    static std::atomic<int> id{0};
    return ++id;
}

using grv4sim::cadenceSamples;
using grv4sim::PictureContent;
using grv4sim::PictureKind;

// Status of a frame-ready query when a captured frame waits.
constexpr int kFrameWaits = GRV4_Status_Success2;

// A slot keeps the picture as a plain int and a source number; this and setPicture must stay
// mirror images of each other.
PictureContent pictureOf(const GRV4Track::Slot& slot)
{
    return {static_cast<PictureKind>(slot.pictureKind), slot.pictureSource};
}

void setPicture(GRV4Track::Slot& slot, const PictureContent& picture)
{
    slot.pictureKind = static_cast<int>(picture.kind);
    slot.pictureSource = picture.source;
}

// A 1 kHz tone at 48 kHz repeats after 48 samples, so the modulo keeps the angle small and exact
// however large the sample index grows. Sample 12 is the positive peak, 0x40000000, half of full
// scale; sample 36 is the negative peak, and sample 60 equals sample 12.
uint32_t toneSample(uint64_t sample)
{
    const double phase = 2.0 * M_PI * 1000.0 * static_cast<double>(sample % 48) / 48000.0;
    return static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::sin(phase) * 0x40000000)));
}

// A setting of the first widget of a track ("format 29 pixel 1 channel 1" and the like).
unsigned settingNumber(const std::string& widget, const char* name, const char* key = nullptr)
{
    // This is shared board state, so callers hold the board mutex.
    const auto& settings = state().settings[widget];
    auto it = settings.find(name);
    if (it == settings.end())
        return 0;
    const std::string& text = it->second;
    size_t pos = 0;
    if (key) {
        pos = text.find(key);
        if (pos == std::string::npos)
            return 0;
        // Moves past the key to its number. With key "pixel " in "format 29 pixel 1 channel 1" the
        // rest is "1 channel 1", and stoul stops at the space and gives 1.
        pos += std::strlen(key);
    }
    // stoul throws on text that does not start with a number and on values out of range. Both
    // become 0, the same answer as for a missing setting, so callers cannot tell these cases
    // apart.
    try {
        return static_cast<unsigned>(std::stoul(text.substr(pos)));
    } catch (...) {
        return 0;
    }
}

} // namespace

// ---- GRV4Track

GRV4Track::GRV4Track()
{
    _objectId = nextObjectId();
}

// Takes the track out of its sequencer's list under the board mutex, so that the list does not
// keep a pointer to a destroyed track.
GRV4Track::~GRV4Track()
{
    std::lock_guard lock(state().mutex);
    if (_sequencer)
        _sequencer->forget(this);
}

std::string GRV4Track::label() const
{
    return std::string(kindName()) + "#" + std::to_string(_objectId);
}

// Common path of the journaled track calls. It takes the board mutex, asks for an injected status
// and runs the effect only if that status is 1 or more; values below 1 are failures. The call is
// journaled either way, with the status that is returned. Effects run with the mutex held, so they
// use the shared state without locking it themselves.
int GRV4Track::op(const char* name, const std::string& args, const std::function<int()>& effect)
{
    grv4sim::Board::State& s = state();
    std::lock_guard lock(s.mutex);
    int status = s.injectedLocked(kindName(), name);
    if (status >= 1)
        status = effect();
    s.journalLocked(_device ? _device->GetHandleId() : 0, label(), name, args, status);
    return status;
}

int GRV4Track::Initialize(GRV4Device* device)
{
    return op("Initialize", argText(static_cast<const void*>(device)), [&] {
        if (!device)
            return static_cast<int>(GRV4_Status_BadArgument);
        // Set before op writes the journal entry, so a successful first Initialize is already
        // journaled under the device's handle.
        _device = device;
        return kOk;
    });
}

int GRV4Track::AddWidget(GRV4Widget* widget)
{
    return op("AddWidget", widget ? widget->GetLabel() : std::string("null"), [&] {
        // A null widget is a bad argument; a real one given before Initialize is refused as not
        // ready.
        if (!widget || !_device)
            return static_cast<int>(widget ? GRV4_Status_NotReady : GRV4_Status_BadArgument);
        _widgets.push_back(widget);
        // The label is kept beside the pointer, so ticks and transfers can look up settings
        // without calling the widget. They use the first label, which makes the order of AddWidget
        // calls matter.
        _widgetLabels.push_back(widget->GetLabel());
        return kOk;
    });
}

int GRV4Track::SetCaptureMode(bool capture)
{
    return op("SetCaptureMode", argText(capture), [&] {
        _capture = capture;
        return kOk;
    });
}

int GRV4Track::SetTrackAdvance(int frames)
{
    return op("SetTrackAdvance", argText(frames), [&] {
        _advance = frames;
        return kOk;
    });
}

bool GRV4Track::IsEnabled() const
{
    std::lock_guard lock(state().mutex);
    return _device && _sequencer;
}

// The answer depends on direction: a capturing track reports whether a frame waits to be read, a
// playing one whether there is room for another. With a queue size of 4, a playing track returns 1
// while it holds 3 frames and 0 once it holds 4. Unlike calls made through op, this query leaves
// no journal entry.
int GRV4Track::FrameReady(int which)
{
    std::lock_guard lock(state().mutex);
    if (int status = state().injectedLocked(kindName(), "FrameReady"); status < 1)
        return status;
    (void)which;
    if (!_sequencer)
        return 0;
    if (captures())
        return _queue.empty() ? 0 : kFrameWaits;
    return _queue.size() < queueSize() ? 1 : 0;
}

int GRV4Track::GetCurrentTransferBuffer(GRV4TransferBufferRecord& record)
{
    std::lock_guard lock(state().mutex);
    if (int status = state().injectedLocked(kindName(), "GetCurrentTransferBuffer"); status < 1)
        return status;
    if (_current < 0)
        return GRV4_Status_NotReady;  // nothing captured or played out yet
    record.frameCount = _moved;
    record.currentBufferNumber = static_cast<uint32_t>(_current);
    // The first number is the oldest frame still queued. A capturing track holding buffers 5 to 7
    // reports first 5 and current 7; with an empty queue both are the current one.
    record.firstBufferNumber = _queue.empty() ? record.currentBufferNumber : _queue.front().bufferNumber;
    return kOk;
}

// Gives 0 for a track without a sequencer. Playback transfers then find no room, and divisions by
// the queue size must test for 0 first.
unsigned GRV4Track::queueSize() const
{
    return _sequencer && _sequencer->queueSize() > 0 ? static_cast<unsigned>(_sequencer->queueSize()) : 0;
}

// Drops the queued slots and nothing else. Buffer numbers, the moved and dropped counts and
// _current carry on, so a number is not used twice after a flush or a new Prepare.
void GRV4Track::resetQueue()
{
    _queue.clear();
}

// One step of the frame clock, passed on by GRV4Sequencer::onTick. A capturing track makes a slot
// for this frame and queues it for the host; a playing track takes the oldest queued slot and
// hands it to played.
void GRV4Track::onTick(uint64_t frame)
{
    if (captures()) {
        Slot slot;
        slot.frame = frame;
        // Advances on every captured frame, whether or not the host reads it, so frames lost to a
        // full queue show up as a gap in the numbers the host sees.
        slot.bufferNumber = _nextBufferNumber++;
        captured(slot);
        _current = slot.bufferNumber;
        _queue.push_back(std::move(slot));
        // A full queue loses its oldest frame, not the new one: with a size of 4 and buffers 3 to
        // 6 waiting, buffer 7 pushes out 3. The loss counts as dropped only in transfer mode,
        // where the host is meant to read the frames.
        if (_queue.size() > std::max(1u, queueSize())) {
            _queue.pop_front();
            if (_transferMode)
                ++_dropped;
        }
        return;
    }
    if (_queue.empty()) {
        // An empty queue before the first frame has played is not a drop; _current stays negative
        // until then.
        if (_current >= 0 && _transferMode)
            ++_dropped;  // the outputs repeat the last frame
        return;
    }
    // Moved out before the pop, because pop_front destroys the element that played still needs.
    Slot slot = std::move(_queue.front());
    _queue.pop_front();
    _current = slot.bufferNumber;
    ++_moved;
    played(slot, frame);
}

// Hands the oldest captured frame to the host and counts it as moved. Frames that onTick pushes
// out of a full queue are not counted here. When nothing waits, the slot is left unchanged.
// Callers run inside op, so the mutex is held.
bool GRV4Track::popCaptured(Slot& slot)
{
    if (_queue.empty())
        return false;
    slot = std::move(_queue.front());
    _queue.pop_front();
    ++_moved;
    return true;
}

// ---- GRV4VideoTrack

GRV4VideoTrack::GRV4VideoTrack() = default;
GRV4VideoTrack::~GRV4VideoTrack() = default;

int GRV4VideoTrack::SetTransferMode(bool transfer)
{
    return op("SetTransferMode", argText(transfer), [&] {
        _transferMode = transfer;
        return kOk;
    });
}

// Called from onTick before the slot is queued. It notes which picture the source shows at that
// moment, so a later Transfer draws that picture even if the routing has changed since.
void GRV4VideoTrack::captured(Slot& slot)
{
    // Only frames that reach the host are drawn.
    if (_transferMode && !_widgetLabels.empty())
        setPicture(slot, state().pictureLocked(_widgetLabels.front(), "Source"));
}

// Serves both directions. Playback checks the host's picture for a frame number and queues a slot
// that holds no pixels; capture takes the oldest slot and draws its picture into the host buffer,
// or just reports its board address when there is no host buffer.
int GRV4VideoTrack::Transfer(GRV4VideoTrackTransfer& transfer)
{
    if (!captureMode()) {
        // Playback: read the frame's bar code before taking the board lock.
        int64_t frameNumber = -1;
        std::string label;
        {
            std::lock_guard lock(state().mutex);
            label = _widgetLabels.empty() ? std::string() : _widgetLabels.front();
        }
        unsigned format = 0, pixel = 0;
        {
            // The settings are copied out under a short lock, so the scan of the host picture
            // below does not hold up the board.
            std::lock_guard lock(state().mutex);
            format = settingNumber(label, "SetFrameBufferConfiguration", "format ");
            pixel = settingNumber(label, "SetFrameBufferConfiguration", "pixel ");
        }
        const auto videoFormat = static_cast<GRV4VideoFormat>(format);
        const auto pixelFormat = static_cast<GRV4PixelFormat>(pixel);
        // The buffer must hold a whole picture, because readBarCode is given the full width and
        // height. A zero picture size means there is no usable format. In these cases the frame
        // number stays -1 and the transfer can still be accepted.
        if (transfer.hostBuffer && transfer.transferSize >= GRV4VideoFormatInfo::GetPictureSize(videoFormat, pixelFormat) &&
            GRV4VideoFormatInfo::GetPictureSize(videoFormat, pixelFormat) > 0)
            frameNumber = grv4sim::readBarCode(transfer.hostBuffer, GRV4VideoFormatInfo::GetImageWidth(videoFormat),
                                               GRV4VideoFormatInfo::GetImageHeight(videoFormat), pixelFormat);
        return op("Transfer", argText(transfer.transferSize), [&] {
            if (!transfer.hostBuffer || transfer.transferSize == 0)
                return static_cast<int>(GRV4_Status_BadArgument);
            // Checked before a buffer number is taken, so a refused transfer leaves no gap in the
            // numbering.
            if (!_sequencer || _queue.size() >= queueSize())
                return static_cast<int>(GRV4_Status_NotReady);
            Slot slot;
            slot.bufferNumber = _nextBufferNumber++;
            slot.frameNumber = frameNumber;
            // For video the samples field carries the byte count; played copies it into the
            // record's bytes.
            slot.samples = transfer.transferSize;
            transfer.bufferNumber = slot.bufferNumber;
            transfer.boardAddress = settingNumber(label, "SetFrameBufferBaseAddress");
            _queue.push_back(std::move(slot));
            return kOk;
        });
    }
    return op("Transfer", argText(transfer.hostBuffer ? "host" : "board", transfer.transferSize), [&] {
        const std::string label = _widgetLabels.empty() ? std::string() : _widgetLabels.front();
        const auto format = static_cast<GRV4VideoFormat>(settingNumber(label, "SetFrameBufferConfiguration", "format "));
        const auto pixel = static_cast<GRV4PixelFormat>(settingNumber(label, "SetFrameBufferConfiguration", "pixel "));
        // Zero when the frame buffer has no usable format yet, which is reported as not ready. A
        // size that is merely too small is the caller's error. Both are settled before
        // popCaptured, and neither applies when there is no host buffer.
        const unsigned bytes = GRV4VideoFormatInfo::GetPictureSize(format, pixel);
        // A refused transfer leaves the frame on the board.
        if (transfer.hostBuffer && (bytes == 0 || transfer.transferSize < bytes))
            return static_cast<int>(bytes == 0 ? GRV4_Status_NotReady : GRV4_Status_BadArgument);
        Slot slot;
        if (!popCaptured(slot))
            return static_cast<int>(GRV4_Status_NotReady);
        const unsigned base = settingNumber(label, "SetFrameBufferBaseAddress");
        const unsigned size = settingNumber(label, "SetFrameBufferSize");
        transfer.bufferNumber = slot.bufferNumber;
        transfer.sequenceTime = slot.frame;
        // Frame buffers are reused in turn. With base 0x1000000, size 0x800000 and a queue of 4,
        // buffer 6 lies in place 2, at 0x2000000.
        transfer.boardAddress = base + (queueSize() ? slot.bufferNumber % queueSize() : 0) * size;
        if (!transfer.hostBuffer)
            return kOk;  // the frame stays in board memory
        uint32_t word1 = 0, word2 = 0;
        // The second kind of timecode is asked for only if the input lacks the first. If both are
        // missing, the words stay 0.
        state().inputTimecodeLocked(false, slot.frame, word1, word2) ||
            state().inputTimecodeLocked(true, slot.frame, word1, word2);
        // The slot holds just a description, so the pixels are made here, from the picture and
        // frame noted at capture and not from the present input.
        grv4sim::renderUncompressed(transfer.hostBuffer, format, pixel, pictureOf(slot), slot.frame, word1);
        return kOk;
    });
}

// Turns a played slot into a record in the board state and, if a play log is open, a line of text.
void GRV4Track::played(const Slot& slot, uint64_t frame)
{
    grv4sim::PlayedFrame out;
    out.bufferNumber = slot.bufferNumber;
    out.frameNumber = slot.frameNumber;
    out.bytes = slot.samples;
    out.tick = frame;
    out.decodedOk = slot.decodedOk;
    out.scan = slot.scan;
    out.matchesFormat = slot.matchesFormat;
    if (std::FILE* log = state().playLog) {
        std::fprintf(log, "%s tick %llu buffer %u frame %lld bytes %u decoded %d scan %d matches %d\n",
            kindName(), static_cast<unsigned long long>(frame), out.bufferNumber,
            static_cast<long long>(out.frameNumber), out.bytes, out.decodedOk ? 1 : 0, out.scan,
            out.matchesFormat ? 1 : 0);
        // Flushed per line, so that the log can be followed while the program runs and loses
        // little if it stops abruptly.
        std::fflush(log);
    }
    auto& played = state().played;
    // Half the list goes in one erase, so the cost of shifting the remaining records comes once in
    // 50000 frames and not on each one.
    if (played.size() >= 100000)  // a long run keeps the latest frames
        played.erase(played.begin(), played.begin() + 50000);
    played.push_back(out);
}

// ---- GRV4AudioTrack

GRV4AudioTrack::GRV4AudioTrack() = default;
GRV4AudioTrack::~GRV4AudioTrack() = default;

int GRV4AudioTrack::SetTransferMode(bool transfer)
{
    return op("SetTransferMode", argText(transfer), [&] {
        _transferMode = transfer;
        return kOk;
    });
}

int GRV4AudioTrack::SetSyncTolerance(int tolerance)
{
    return op("SetSyncTolerance", argText(tolerance), [&] {
        _syncTolerance = tolerance;
        return kOk;
    });
}

// Gives the size of the next block to queue, not of the one playing. With _cadenceFrame at 10 and
// three blocks queued it asks for position 13. Position matters at rates where 48 kHz does not
// divide evenly: 30000/1001 frames a second need 1601.6 samples per frame on average, so the
// counts must vary.
int GRV4AudioTrack::GetFrameSampleCount(unsigned& samples)
{
    return op("GetFrameSampleCount", std::string(), [&] {
        samples = cadenceSamples(_cadenceFrame + _queue.size(), state().outputRateLocked());
        return kOk;
    });
}

// Goes through the unsigned overload, so the call is journaled once. On failure the caller's value
// is left unchanged.
int GRV4AudioTrack::GetFrameSampleCount(int& samples)
{
    unsigned value = 0;
    const int status = GetFrameSampleCount(value);
    if (status >= 1)
        samples = static_cast<int>(value);
    return status;
}

void GRV4AudioTrack::onTick(uint64_t frame)
{
    // Advances even when there is nothing to play. When a block is played, the queue shrinks by
    // one as this grows by one, so the position used by GetFrameSampleCount stays the same.
    ++_cadenceFrame;
    if (captures()) {
        const grv4sim::Board::State& s = state();
        Slot slot;
        slot.frame = frame;
        slot.bufferNumber = _nextBufferNumber++;
        // Sound is counted on the board's frame clock, so it lines up with the pictures of the frame.
        slot.sampleStart = grv4sim::frameFirstSample(frame, s.outputRateLocked());
        slot.samples = cadenceSamples(frame, s.outputRateLocked());
        // What the input carried when the frame was captured, whenever the host reads it.
        slot.silent = s.audioSource == 5 && (!s.sdi[0].valid || !s.sdi[0].embeddedAudio);
        _current = slot.bufferNumber;
        _queue.push_back(std::move(slot));
        // Same rule as for pictures: the oldest block is lost. The blocks that remain keep their
        // own first sample, so the host hears a gap but no shift against the pictures.
        if (_queue.size() > std::max(1u, queueSize())) {
            _queue.pop_front();
            if (_transferMode)
                ++_dropped;
        }
        return;
    }
    if (_queue.empty()) {
        if (_current >= 0 && _transferMode)
            ++_dropped;
        return;
    }
    _current = _queue.front().bufferNumber;
    // Playback keeps no sound, just the running total of samples.
    state().audioSamplesPlayed += _queue.front().samples;
    _queue.pop_front();
    ++_moved;
}

// Playback queues the length of the host's block without reading its contents. Capture generates
// the samples for the oldest waiting frame, gives them to the host and also writes them to the
// board's ring.
int GRV4AudioTrack::Transfer(GRV4AudioTrackTransfer& transfer)
{
    return op("Transfer", argText(transfer.bufferSize, transfer.transferSize), [&] {
        grv4sim::Board::State& s = state();
        if (!transfer.hostBuffer)
            return static_cast<int>(GRV4_Status_BadArgument);
        const unsigned ringAddress = s.audioRingSize ? s.audioRingAddress : 0;
        const unsigned ringSize = s.audioRingSize ? s.audioRingSize : kDefaultRingSize;
        if (!captures()) {
            if (!_sequencer || _queue.size() >= queueSize())
                return static_cast<int>(GRV4_Status_NotReady);
            Slot slot;
            slot.bufferNumber = _nextBufferNumber++;
            // Rounds down to whole sample frames: 1000 bytes count as 15 samples, and 960 bytes
            // are reported as transferred.
            slot.samples = transfer.transferSize / kAudioFrameBytes;
            transfer.bytesTransferred = slot.samples * kAudioFrameBytes;
            _queue.push_back(std::move(slot));
            return kOk;
        }
        if (_queue.empty())
            return static_cast<int>(GRV4_Status_NotReady);
        // Worked out from the front slot before it is popped, so a buffer that is too small costs
        // no sound. A frame of 1601 samples needs 102464 bytes.
        const unsigned bytes = _queue.front().samples * kAudioFrameBytes;
        if (transfer.bufferSize < bytes)
            return static_cast<int>(GRV4_Status_BadArgument);  // the sound stays on the board
        Slot slot;
        popCaptured(slot);
        const bool silent = slot.silent;
        auto* out = static_cast<uint32_t*>(transfer.hostBuffer);
        for (unsigned i = 0; i < slot.samples; ++i) {
            // Counted on the board's clock and not from the start of the block, so the tone or
            // counter runs on without a break from one frame to the next.
            const uint64_t sample = slot.sampleStart + i;
            for (unsigned c = 0; c < kAudioChannels; ++c)
                out[i * kAudioChannels + c] = silent       ? 0
                                              : s.audioTone ? toneSample(sample)
                                                            : grv4sim::audioCounterSample(sample, c);
        }
        transfer.bytesTransferred = bytes;
        transfer.sequenceTime = slot.frame;
        // The block as it lies in the board's ring, possibly wrapping.
        const unsigned first = std::min(bytes, ringSize - _ringWrite);
        // With a ring of 6400 bytes, a write position of 5120 and a block of 2560, segment 1 takes
        // the last 1280 bytes, segment 2 the other 1280 at the ring's start, and the next write
        // position is 1280. Without a wrap segment 2 has size 0, though its address is still
        // filled in.
        transfer.segment1Address = ringAddress + _ringWrite;
        transfer.segment1Size = first;
        transfer.segment2Address = ringAddress;
        transfer.segment2Size = bytes - first;
        // The ring receives the same bytes as the host, so board memory at the reported segments
        // matches the host buffer.
        s.writeMemoryLocked(transfer.segment1Address, out, first);
        if (bytes > first)
            s.writeMemoryLocked(ringAddress, reinterpret_cast<uint8_t*>(out) + first, bytes - first);
        _ringWrite = (_ringWrite + bytes) % ringSize;
        return kOk;
    });
}

// ---- ProRes tracks

GRV4ProResEncoderTrack::GRV4ProResEncoderTrack() = default;
GRV4ProResEncoderTrack::~GRV4ProResEncoderTrack() = default;

namespace {

// A copy of the encoder's settings, taken under the lock so that coding a picture can go on
// without it.
struct CodecSettings
{
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    int quality = 0;
    int ringSize = 0;
    bool encoding = false;
};

// The caller holds the board mutex. The values are listed in the order of the struct's fields and
// must stay so.
CodecSettings encoderSettingsLocked()
{
    const grv4sim::Board::State& s = state();
    return {s.encoderFormat, s.encoderQuality, s.ringSize, s.encodeEnable};
}

} // namespace

// Notes the encoder's input picture on each captured frame, whether or not transfer mode is on.
// The coding itself waits until the host asks.
void GRV4ProResEncoderTrack::captured(Slot& slot)
{
    setPicture(slot,
        state().pictureLocked(
            _widgetLabels.empty() ? std::string("proresEncoder") : _widgetLabels.front(), "A"));
}

// Looks at the oldest frame without taking it and codes its picture outside the lock, since coding
// is slow. The queue may change meanwhile, so callers compare the frame again under the lock. Null
// means an empty queue, with the outputs untouched, or an encoder that is off or has no format,
// with frame and picture filled in.
std::shared_ptr<const std::string> GRV4ProResEncoderTrack::nextPicture(
    uint64_t& frame, PictureContent& picture)
{
    CodecSettings codec;
    {
        std::lock_guard lock(state().mutex);
        if (_queue.empty())
            return nullptr;
        codec = encoderSettingsLocked();
        frame = _queue.front().frame;
        picture = pictureOf(_queue.front());
    }
    if (!codec.encoding || codec.format == GRV4_VideoFormat_None)
        return nullptr;
    return grv4sim::proresPicture(codec.format, codec.quality, codec.ringSize, picture, frame);
}

int GRV4ProResEncoderTrack::GetNextDataSize(unsigned& size, unsigned& bufferNumber)
{
    uint64_t frame = 0;
    PictureContent picture;
    const auto coded = nextPicture(frame, picture);
    return op("GetNextDataSize", std::string(), [&] {
        if (_queue.empty())
            return static_cast<int>(GRV4_Status_NotReady);
        const Slot& slot = _queue.front();
        // A size of 0 with a good status means the frame has no coded data for now: the encoder is
        // off, nothing was coded, or the front frame changed while coding. The frame stays queued.
        size
            = state().encodeEnable && coded && slot.frame == frame ? static_cast<unsigned>(coded->size()) : 0;
        bufferNumber = slot.bufferNumber;
        return kOk;
    });
}

// Codes first, then checks under the lock that the result still fits the front frame, and only
// then takes that frame. With the encoder off the frame is still used up, with a transfer size of
// 0, so the queue keeps moving.
int GRV4ProResEncoderTrack::Transfer(GRV4FrameTrackBuffer& buffer)
{
    uint64_t frame = 0;
    PictureContent picture;
    const auto coded = nextPicture(frame, picture);
    return op("Transfer", argText(buffer.bufferSize, buffer.transferSize), [&] {
        if (_queue.empty())
            return static_cast<int>(GRV4_Status_NotReady);
        // Read again here, because the encoder may have been switched on or off while the picture
        // was being coded.
        const bool encoding = state().encodeEnable;
        // The frame the picture was coded for must still be the next one (a flush may have come between).
        if (encoding && (!coded || _queue.front().frame != frame || !(pictureOf(_queue.front()) == picture)))
            return static_cast<int>(GRV4_Status_NotReady);
        if (encoding && (!buffer.hostBuffer || buffer.bufferSize < coded->size()))
            return static_cast<int>(GRV4_Status_BadArgument);  // the frame stays on the board
        Slot slot;
        popCaptured(slot);
        buffer.bufferNumber = slot.bufferNumber;
        buffer.sequenceTime = slot.frame;
        buffer.transferSize = 0;
        if (!encoding)
            return kOk;  // the encoder produced nothing
        std::memcpy(buffer.hostBuffer, coded->data(), coded->size());
        buffer.transferSize = static_cast<unsigned>(coded->size());
        return kOk;
    });
}

GRV4ProResDecoderTrack::GRV4ProResDecoderTrack() = default;
GRV4ProResDecoderTrack::~GRV4ProResDecoderTrack() = default;

// Examines the host's frame before taking the lock for the queue, so that parsing and decoding do
// not hold up the board. The slot keeps the findings, not the coded bytes.
int GRV4ProResDecoderTrack::Transfer(GRV4FrameTrackBuffer& buffer)
{
    bool checking = false;
    {
        // Full decoding happens only when the board state asks for it. Otherwise the frame number
        // stays -1 and decodedOk stays false, which then means unchecked as much as failed.
        std::lock_guard lock(state().mutex);
        checking = state().decoderChecking;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer.hostBuffer);
    // Eight bytes are the least that hold the size and the tag. Bytes after the declared size are
    // allowed: a frame declaring 1000 bytes passes in a transfer of 1024 but not in one of 900.
    const unsigned size = buffer.transferSize;
    // A ProRes frame starts with its own size (big-endian) and the 'icpf' tag.
    const bool framed = bytes && size >= 8 && std::memcmp(bytes + 4, "icpf", 4) == 0 &&
                        (static_cast<unsigned>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]) <= size;
    int64_t frameNumber = -1;
    bool decoded = false;
    if (framed && checking)
        frameNumber = grv4sim::decodeProResFrameNumber(bytes, size, decoded);
    // The decoder decodes what the frame's header declares; whether that is the format it was set up for
    // is kept with the frame.
    unsigned width = 0, height = 0;
    const int scan = framed ? grv4sim::proResFrameScan(bytes, size, &width, &height) : -1;
    return op("Transfer", argText(buffer.bufferSize, buffer.transferSize), [&] {
        if (!framed)
            return static_cast<int>(GRV4_Status_BadArgument);
        if (!_sequencer || _queue.size() >= queueSize())
            return static_cast<int>(GRV4_Status_NotReady);
        const GRV4VideoFormat format = state().decoderFormat;
        const GRV4VideoScan formatScan = GRV4VideoFormatInfo::GetVideoScan(format);
        // Puts the format's scan into the numbers that proResFrameScan is compared with: 1 for
        // upper field first, 2 for lower field first, 0 for the rest.
        const int wanted = formatScan == GRV4_VideoScan_InterlacedUpperFirst ? 1
            : formatScan == GRV4_VideoScan_InterlacedLowerFirst              ? 2
                                                                             : 0;
        Slot slot;
        slot.bufferNumber = _nextBufferNumber++;
        slot.frameNumber = frameNumber;
        slot.decodedOk = decoded;
        slot.scan = scan;
        // A mismatch does not refuse the frame. It is judged against the format at transfer time
        // and reported once the frame is played, so a later change of format does not alter it.
        slot.matchesFormat = scan == wanted && width == GRV4VideoFormatInfo::GetImageWidth(format)
            && height == GRV4VideoFormatInfo::GetImageHeight(format);
        slot.samples = size;
        buffer.bufferNumber = slot.bufferNumber;
        _queue.push_back(std::move(slot));
        return kOk;
    });
}

// ---- ancillary tracks

GRV4AncExtractorTrack::GRV4AncExtractorTrack() = default;
GRV4AncExtractorTrack::~GRV4AncExtractorTrack() = default;

// Builds the ancillary data when the host reads it, not at the tick: a timecode packet if the
// input has one, then the scripted packets for the frame, less the ignored ones. They are
// serialized into the host buffer and copied to board memory.
int GRV4AncExtractorTrack::Transfer(GRV4AncTrackBuffer& buffer)
{
    return op("Transfer", argText(buffer.bufferSize), [&] {
        grv4sim::Board::State& s = state();
        Slot slot;
        if (!popCaptured(slot))
            return static_cast<int>(GRV4_Status_NotReady);
        buffer.sequenceTime = slot.frame;
        buffer.bytesReceived = buffer.field1Size = buffer.field2Size = 0;
        const unsigned slotSize = s.ancBufferSize ? s.ancBufferSize : 0x10000;
        // Each buffer has two halves, one per field. With a slot size of 0x10000, base 0 and a
        // queue of 4, buffer 5 uses place 1: field 1 at 0x10000 and field 2 at 0x18000. The
        // packets all go to field 1, so field 2 keeps size 0.
        buffer.field1Address = s.ancBufferAddress + (queueSize() ? slot.bufferNumber % queueSize() : 0) * slotSize;
        buffer.field2Address = buffer.field1Address + slotSize / 2;
        if (!buffer.hostBuffer)
            return static_cast<int>(GRV4_Status_BadArgument);
        // Extraction switched off or an input without a signal is a success with no bytes.
        if (!s.ancExtraction || !s.sdi[0].valid)
            return kOk;

        std::vector<std::unique_ptr<GRV4AncillaryData>> packets;
        uint32_t word1 = 0, word2 = 0;
        if (s.inputTimecodeLocked(false, slot.frame, word1, word2)) {
            auto atc = std::make_unique<GRV4AncillaryData_Timecode_ATC>();
            atc->SetWords(word1, word2);
            atc->SetDBB1(0);
            atc->GeneratePayload();
            packets.push_back(std::move(atc));
        }
        std::vector<grv4sim::AncPacket> scripted;
        if (auto it = s.ancPackets.find(slot.frame); it != s.ancPackets.end())
            scripted = it->second;
        // The callback's packets follow those listed for the frame. It runs with the board mutex
        // held.
        if (s.ancScript) {
            auto more = s.ancScript(slot.frame);
            scripted.insert(scripted.end(), more.begin(), more.end());
        }
        for (const grv4sim::AncPacket& p : scripted) {
            auto packet = std::make_unique<GRV4AncillaryData>(p.did, p.sdid);
            packet->SetLocation(GRV4AncillaryLocation(0, 1, 1, p.line));
            packet->SetPayload(p.data.data(), static_cast<unsigned>(p.data.size()));
            packets.push_back(std::move(packet));
        }
        // Holds bare pointers into packets, which therefore has to live until Serialize is done.
        std::vector<const GRV4AncillaryData*> kept;
        for (const auto& packet : packets) {
            bool ignored = false;
            // A 0 in the ignore list is an unused entry and not a DID to match: a list of 0x61 and
            // 0 drops just the packets with DID 0x61.
            for (uint8_t did : s.ancIgnoreDIDs)
                ignored |= did != 0 && did == packet->GetDID();
            if (!ignored)
                kept.push_back(packet.get());
        }
        const std::vector<uint8_t> bytes = GRV4AncillaryList::Serialize(kept);
        // The list is delivered whole or not at all. Besides the host buffer, it has to fit half a
        // slot, because field 2 starts there.
        if (bytes.size() > buffer.bufferSize || bytes.size() > slotSize / 2)
            return static_cast<int>(GRV4_Status_NoMemory);
        std::memcpy(buffer.hostBuffer, bytes.data(), bytes.size());
        s.writeMemoryLocked(buffer.field1Address, bytes.data(), bytes.size());
        buffer.bytesReceived = buffer.field1Size = static_cast<unsigned>(bytes.size());
        return kOk;
    });
}

GRV4AncInserterTrack::GRV4AncInserterTrack() = default;
GRV4AncInserterTrack::~GRV4AncInserterTrack() = default;

// Copies the host's bytes into the slot, so the host may reuse its buffer at once. The packets are
// not parsed until the tick that plays them.
int GRV4AncInserterTrack::Transfer(GRV4AncTrackBuffer& buffer)
{
    return op("Transfer", argText(buffer.bufferSize), [&] {
        if (!buffer.hostBuffer)
            return static_cast<int>(GRV4_Status_BadArgument);
        if (!_sequencer || _queue.size() >= queueSize())
            return static_cast<int>(GRV4_Status_NotReady);
        Slot slot;
        slot.bufferNumber = _nextBufferNumber++;
        slot.samples = buffer.bufferSize;
        slot.data.assign(static_cast<const char*>(buffer.hostBuffer), buffer.bufferSize);
        _queue.push_back(std::move(slot));
        return static_cast<int>(GRV4_Status_Success2);
    });
}

// Plays one queued list per tick and records what it held. An empty queue is not counted as a drop
// here, unlike in GRV4Track::onTick.
void GRV4AncInserterTrack::onTick(uint64_t frame)
{
    if (_queue.empty())
        return;
    Slot slot = std::move(_queue.front());
    _queue.pop_front();
    _current = slot.bufferNumber;
    ++_moved;
    // What goes into the outputs: the packets up to the end of the list, as the extractor would read them.
    grv4sim::InsertedAncillary inserted;
    inserted.tick = frame;
    GRV4AncillaryList list;
    list.AddReceivedAncillaryData(slot.data.data(), static_cast<unsigned>(slot.data.size()));
    // If the data cannot be parsed, the record is still added with its tick but without packets,
    // so the list shows that a buffer was played.
    if (list.ParseAllAncillaryData() == GRV4_Status_Success2)
        for (const GRV4AncillaryData* packet : list.GetAncillaryDataList())
            inserted.packets.push_back({static_cast<uint16_t>(packet->GetLocation().line), packet->GetDID(),
                packet->GetSDID(), packet->GetPayload()});
    auto& all = state().ancInserted;
    if (all.size() >= 100000)
        all.erase(all.begin(), all.begin() + 50000);
    all.push_back(std::move(inserted));
}

// ---- timecode tracks

GRV4TimeCodeReadTrack::GRV4TimeCodeReadTrack() = default;
GRV4TimeCodeReadTrack::~GRV4TimeCodeReadTrack() = default;

// Returns the timecode words stored at the capture tick, so reading late does not give a later
// timecode.
int GRV4TimeCodeReadTrack::Transfer(GRV4TimeCodeReadTrackData& data)
{
    return op("Transfer", std::string(), [&] {
        Slot slot;
        if (!popCaptured(slot))
            return static_cast<int>(GRV4_Status_NotReady);
        data.sequenceTime = slot.frame;
        data.timecode1 = slot.timecode1;
        data.timecode2 = slot.timecode2;
        return static_cast<int>(GRV4_Status_Success2);
    });
}

void GRV4TimeCodeReadTrack::captured(Slot& slot)
{
    // The generator, not the input: it follows the input only as its source says.
    state().generatorTimecodeLocked(slot.timecode1, slot.timecode2);
}

GRV4TimeCodeWriteTrack::GRV4TimeCodeWriteTrack() = default;
GRV4TimeCodeWriteTrack::~GRV4TimeCodeWriteTrack() = default;

int GRV4TimeCodeWriteTrack::Transfer(GRV4TimeCodeWriteTrackData& data)
{
    return op("Transfer", argText(data.timecode1, data.timecode2), [&] {
        if (!_sequencer || _queue.size() >= queueSize())
            return static_cast<int>(GRV4_Status_NotReady);
        Slot slot;
        slot.bufferNumber = _nextBufferNumber++;
        slot.timecode1 = data.timecode1;
        slot.timecode2 = data.timecode2;
        _queue.push_back(std::move(slot));
        // Records the timecode when the host hands it over, not when it plays. A code that is
        // flushed before its tick therefore still appears in this list.
        auto& written = state().writtenTimecodes;
        if (written.size() >= 100000)
            written.erase(written.begin(), written.begin() + 50000);
        written.emplace_back(data.timecode1, data.timecode2);
        return kOk;
    });
}

// Without a queued timecode the generator is left alone and carries on from what it has.
void GRV4TimeCodeWriteTrack::onTick(uint64_t)
{
    if (_queue.empty())
        return;
    // The played frame's timecode goes into the generator, which drives the outputs and the burn-in.
    state().loadGeneratorLocked(_queue.front().timecode1, _queue.front().timecode2);
    _current = _queue.front().bufferNumber;
    _queue.pop_front();
    ++_moved;
}

// ---- GRV4Sequencer

GRV4Sequencer::GRV4Sequencer(const char* name) : _name(name ? name : "") {}

GRV4Sequencer::GRV4Sequencer(const std::string& name) : _name(name) {}

// The sequencer does not own its tracks. It leaves the running set so that the clock no longer
// reaches it, then detaches the tracks, which may outlive it and must not keep a pointer to it.
GRV4Sequencer::~GRV4Sequencer()
{
    std::lock_guard lock(state().mutex);
    state().running.erase(this);
    for (GRV4Track* track : _tracks)
        track->detach();
}

std::string GRV4Sequencer::label() const
{
    return "seq:" + _name;
}

// Same order as GRV4Track::op: lock, injected status, effect, journal. Injected statuses are
// looked up under "seq" for every sequencer, whatever its name, while the journal entry carries
// the name.
int GRV4Sequencer::op(const char* name, const std::string& args, const std::function<int()>& effect)
{
    grv4sim::Board::State& s = state();
    std::lock_guard lock(s.mutex);
    int status = s.injectedLocked("seq", name);
    if (status >= 1)
        status = effect();
    s.journalLocked(_device ? _device->GetHandleId() : 0, label(), name, args, status);
    return status;
}

int GRV4Sequencer::Initialize(GRV4Device* device)
{
    return op("Initialize", std::string(), [&] {
        if (!device)
            return static_cast<int>(GRV4_Status_BadArgument);
        _device = device;
        // Set from any state, so this is also the way back after Release, which Prepare would
        // otherwise refuse.
        _state = GRV4_SequencerState_Initialized;
        return kOk;
    });
}

int GRV4Sequencer::AddTrack(GRV4Track* track)
{
    return op("AddTrack", track ? track->label() : std::string("null"), [&] {
        if (!track)
            return static_cast<int>(GRV4_Status_BadArgument);
        if (!_device || !track->initialized())
            return static_cast<int>(GRV4_Status_NotReady);
        // A track belongs to one sequencer at a time. forget detaches it from the old one, so it
        // has to run before attach or it would undo the new link.
        if (track->sequencer() && track->sequencer() != this)
            track->sequencer()->forget(track);
        track->attach(this);
        _tracks.push_back(track);
        return kOk;
    });
}

int GRV4Sequencer::SetClockSource(GRV4InterruptSource source)
{
    return op("SetClockSource", argText(source), [&] {
        _clockSource = source;
        return kOk;
    });
}

int GRV4Sequencer::SetClockRate(uint64_t scale, uint64_t duration)
{
    return op("SetClockRate", argText(scale, duration), [&] {
        // A zero in either value is refused, and the earlier pair stays in force.
        if (scale == 0 || duration == 0)
            return static_cast<int>(GRV4_Status_BadArgument);
        _scale = scale;
        _duration = duration;
        return kOk;
    });
}

int GRV4Sequencer::SetQueueSize(int frames)
{
    return op("SetQueueSize", argText(frames), [&] {
        if (frames < 1)
            return static_cast<int>(GRV4_Status_BadArgument);
        // One limit shared by the sequencer's tracks, which read it through GRV4Track::queueSize.
        // It applies to each track's queue separately.
        _queueSize = frames;
        return kOk;
    });
}

int GRV4Sequencer::SetSequencerMode(GRV4SequencerMode mode)
{
    return op("SetSequencerMode", argText(mode), [&] {
        _mode = mode;
        return kOk;
    });
}

// Works in three steps: copy the encoder's settings and picture under the lock, code pictures
// without it, then clear the queues and change state through op. The coded results are not kept
// here; proresPicture is called again when the host reads a frame.
int GRV4Sequencer::Prepare()
{
    // Code the pictures the encoder will need before the real-time clock needs them, outside the board
    // lock: the ring of the input it is routed to (or of input 1) and black, which a lost input shows. A
    // manual clock waits for its ticks, so its pictures are coded when first read, and a set-up that is
    // never ticked codes none.
    GRV4ProResEncoderTrack* encoder = nullptr;
    CodecSettings codec;
    PictureContent picture;
    {
        std::lock_guard lock(state().mutex);
        if (state().clockMode == grv4sim::ClockMode::RealTime)
            for (GRV4Track* track : _tracks)
                if (auto* found = dynamic_cast<GRV4ProResEncoderTrack*>(track))
                    encoder = found;
        codec = encoderSettingsLocked();
        if (encoder)
            picture
                = state().pictureLocked(encoder->widgets().empty() ? std::string("proresEncoder")
                                                                   : encoder->widgets().front()->GetLabel(),
                    "A");
    }
    if (encoder && codec.format != GRV4_VideoFormat_None) {
        // An encoder routed to input 2 gets input 2 coded. A test signal, or a picture without a
        // source number, gets input 1, in case the routing changes to it.
        const bool fromInput = picture.kind != PictureKind::TestSignal && picture.source > 0;
        const PictureContent input {PictureKind::Input, fromInput ? picture.source : 1};
        // Black is coded on a second thread while this one codes the input. The lambda uses codec
        // by reference, so the thread must end before this function does.
        std::thread black([&] {
            grv4sim::proresPicture(codec.format, codec.quality, codec.ringSize, {PictureKind::Black}, 0);
        });
        grv4sim::proresPicture(codec.format, codec.quality, codec.ringSize, input, 0);
        // Needed before the thread object goes out of scope, since destroying a joinable
        // std::thread ends the program.
        black.join();
        if (picture.kind == PictureKind::TestSignal)
            grv4sim::proresPicture(codec.format, codec.quality, codec.ringSize, picture, 0);
    }
    return op("Prepare", std::string(), [&] {
        // Idle or released sequencers need Initialize first. A running one is accepted: it goes
        // back to Prepared with empty queues, and onTick ignores the clock until the next Start.
        if (_state == GRV4_SequencerState_Idle || _state == GRV4_SequencerState_Released || _queueSize < 1)
            return static_cast<int>(GRV4_Status_NotReady);
        for (GRV4Track* track : _tracks)
            track->resetQueue();
        _state = GRV4_SequencerState_Prepared;
        return kOk;
    });
}

// Starts after Prepare or resumes after Stop. Resuming does not clear the queues, so frames queued
// earlier are still used.
int GRV4Sequencer::Start()
{
    return op("Start", std::string(), [&] {
        if (_state != GRV4_SequencerState_Prepared && _state != GRV4_SequencerState_Stopped &&
            _state != GRV4_SequencerState_Running)
            return static_cast<int>(GRV4_Status_NotReady);
        // Starting a sequencer that already runs succeeds but keeps its original start frame.
        if (_state != GRV4_SequencerState_Running)
            _startFrame = state().frame;
        _state = GRV4_SequencerState_Running;
        state().running.insert(this);
        return kOk;
    });
}

// Accepted in any state, but only a running sequencer becomes Stopped. Queued frames stay, so the
// host can still read what was captured.
int GRV4Sequencer::Stop()
{
    return op("Stop", std::string(), [&] {
        state().running.erase(this);
        if (_state == GRV4_SequencerState_Running)
            _state = GRV4_SequencerState_Stopped;
        return kOk;
    });
}

// Empties the queues without touching the state or counting the frames as dropped, so a running
// sequencer goes on with its next tick.
int GRV4Sequencer::Flush()
{
    return op("Flush", std::string(), [&] {
        for (GRV4Track* track : _tracks)
            track->resetQueue();
        return kOk;
    });
}

int GRV4Sequencer::Release()
{
    return op("Release", std::string(), [&] {
        state().running.erase(this);
        _state = GRV4_SequencerState_Released;
        return kOk;
    });
}

// Sums up the tracks by their worst case, not by adding: tracks that dropped 2 and 5 frames give
// 5. Tracks that do not transfer are skipped, and the query is not journaled.
int GRV4Sequencer::GetStatus(GRV4SequencerStatus& status)
{
    std::lock_guard lock(state().mutex);
    if (int injected = state().injectedLocked("seq", "GetStatus"); injected < 1)
        return injected;
    status.state = _state;
    status.level = 0;
    status.dropped = 0;
    status.frameCount = _frames;
    for (GRV4Track* track : _tracks) {
        if (!track->transfers())
            continue;
        status.level = std::max(status.level, track->level());
        status.dropped = std::max(status.dropped, track->dropped());
    }
    return kOk;
}

void GRV4Sequencer::onTick(uint64_t frame)
{
    // Needed besides the running set, because Prepare on a running sequencer changes the state but
    // does not take it out of the set.
    if (_state != GRV4_SequencerState_Running)
        return;
    ++_frames;
    // Tracks are served in the order they were added and get the same frame number, so picture,
    // sound and data captured on one tick carry the same time.
    for (GRV4Track* track : _tracks)
        track->onTick(frame);
}

// Cuts the link from both sides. The callers, AddTrack and the track's destructor, already hold
// the board mutex, so it is not taken here.
void GRV4Sequencer::forget(GRV4Track* track)
{
    std::erase(_tracks, track);
    track->detach();
}
