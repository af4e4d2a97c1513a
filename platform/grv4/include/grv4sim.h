// Control of the simulated board behind the driver library: scenario, frame clock, failure injection,
// journal, crosspoints, board memory and what was captured and played. Tests and demos use it; the code
// above the driver library never does.
//
// One board exists per process (index 0). Every device handle opened by GRV4DeviceFactory talks to it, so
// several handles see the same inputs, clock and interrupts. Board::reset() puts it back to its defaults:
// no inputs, manual clock at frame 0, empty journal, no injected failure.
#pragma once

#include "grv4types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace grv4sim {

// The boot widget's product id when the scenario names none.
constexpr uint32_t kDefaultProductId = 0x00010001;

// A timecode value; frames count at the nominal rate of the timecode (24, 25 or 30).
struct Timecode
{
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    bool dropFrame = false;
    bool field = false;        // second frame of a pair at 48-60 fps
    uint32_t userBits = 0;     // eight 4-bit groups, group 1 in the lowest nibble

    bool operator==(const Timecode& other) const = default;
};

// Timecode arithmetic and the two-word packing of the board (type 2: SMPTE 12M order, time and user-bit
// nibbles interleaved; word 1 from frame units up to second tens, word 2 from minute units to hour tens).
int64_t timecodeToFrames(const Timecode& tc, int fps);
Timecode timecodeFromFrames(int64_t frames, int fps, bool dropFrame);
void packTimecode(const Timecode& tc, int fps, uint32_t& word1, uint32_t& word2);
Timecode unpackTimecode(uint32_t word1, uint32_t word2);
// Nominal timecode rate of a frame rate: 24, 25, 30 (48-60 fps count frame pairs with the field flag).
int timecodeRate(GRV4VideoRate rate);

struct SdiInputSignal
{
    bool present = false;      // a carrier is on the connector
    bool valid = false;        // locked to a format
    bool vpidPresent = true;
    bool vpidValid = true;
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    bool rgb = false;          // RGB 4:4:4 instead of YCbCr 4:2:2
    GRV4TransportMap map = GRV4_TransportMap_SingleLink;
    bool embeddedAudio = true;
};

struct ReferenceSignal
{
    bool present = false;
    GRV4VideoFormat format = GRV4_VideoFormat_None;
};

// A running timecode source (LTC input, RP 188 on SDI input 1); it counts from `start` at the frame the
// signal was set.
struct TimecodeSignal
{
    bool present = false;
    Timecode start;
};

// One ancillary packet as the extractor delivers it (8-bit user data words).
struct AncPacket
{
    uint16_t line = 9;
    uint8_t did = 0;
    uint8_t sdid = 0;
    std::vector<uint8_t> data;
};

struct JournalEntry
{
    int handle = 0;        // device handle the call came through (1, 2, ...), 0 for value objects
    std::string object;    // widget label ("fbcapture[0]", "proresEncoder", "seq:Sequencer") or class
    std::string call;      // method name
    std::string args;      // arguments as numbers and text, comma-separated
    int status = 0;
    uint64_t frame = 0;    // board frame count when the call ran
};

// A frame the board played out (ProRes decoder or frame-buffer play track).
struct PlayedFrame
{
    unsigned bufferNumber = 0;
    int64_t frameNumber = -1;  // read back from the picture's bar code, -1 when unreadable or not checked
    unsigned bytes = 0;
    uint64_t tick = 0;         // board frame at which it went out
    bool decodedOk = false;    // ProRes: libavcodec decoded it (checking mode only)
    // ProRes: the scan the frame's header declares (see proResFrameScan) and whether it and the raster
    // agree with the format the decoder was configured for.
    int scan = -1;
    bool matchesFormat = false;
};

// A frame of ancillary packets the inserter put into the outputs.
struct InsertedAncillary
{
    uint64_t tick = 0;
    std::vector<AncPacket> packets;
};

// What a picture shows. The board draws what the crosspoints in front of a capture widget select: the
// picture of an SDI input that is routed and locked (bar-coded with its frame number, or for ProRes
// its ring index, and the input's number), the pattern of a test-signal generator set to colour bars
// (bars and a bar code with an inverted marker carrying the generator's number), or black (an input
// that lost its lock, a generator set to black, nothing routed).
enum class PictureKind { Unreadable, Input, TestSignal, Black };
struct PictureContent
{
    PictureKind kind = PictureKind::Unreadable;
    int source = 0; // Input: SDI input 1-4; TestSignal: generator 1-2; Black: the lost input, if any
    int64_t number = -1; // Input: the frame number or ring index the picture carries

    bool operator==(const PictureContent& other) const = default;
};

// Captured frames the host has not transferred yet, over the transferring capture tracks of the running
// sequencers: the fullest track's count, the queue size it drops beyond and the most frames a track dropped.
struct CaptureBacklog
{
    unsigned level = 0;
    unsigned queueSize = 0;
    uint64_t dropped = 0;
};

enum class ClockMode { Manual, RealTime };

// How well the real-time clock kept time since it was started. Its thread asks for first-in-first-out
// real-time scheduling at the highest priority, as hardware's clock does not wait for the host; a refusal
// leaves it at the priority it inherited (said once on standard error). A tick is late when it went out a
// whole period or more after its time (the host could take two ticks for one), and the clock gives up
// ticks that fall further behind than kMaxClockLag periods rather than deliver them in a burst.
struct ClockTiming
{
    uint64_t ticks = 0; // delivered
    uint64_t late = 0; // delivered late or given up
    double worstLateMs = 0; // the most a tick went out after its time
    bool realTimePriority = false;
};

// One message on the processor-to-processor link.
struct P2PMessage
{
    int channel = 0;
    int kind = 0;
    std::string bytes;

    bool operator==(const P2PMessage& other) const = default;
};

class Board
{
public:
    struct State;

    static Board& instance();

    void reset();

    // ---- scenario
    void setDeviceCount(int count);  // boards found by FindLocalDevices (default 1)
    void setProductId(uint32_t id);  // the boot widget's GetProductID
    // The kind and id GRV4Device reports for each board index (kind 5, id index + 1 past the list).
    struct BoardIdentity
    {
        int kind = 5;
        uint32_t id = 0;
    };
    void setBoardIdentities(const std::vector<BoardIdentity>& boards);
    BoardIdentity boardIdentity(unsigned index) const;
    // The register windows the register I/O widget declares (base, size); resetting gives the defaults,
    // the FPGA window page and the whole board memory.
    void setRegisterWindows(const std::vector<std::pair<uint32_t, uint32_t>>& windows);
    std::vector<std::pair<uint32_t, uint32_t>> registerWindows() const;
    // GetHardwareState's answer: a _GRV4HardwareState (2 enable, 3 disable, 4 sleep), or any other
    // number for a state the board does not name.
    void setHardwareState(int state);
    int hardwareState() const;
    int lcdIntensity() const;        // the boot widget's last SetLCDIntensity, -1 before the first
    // The audio buffer widget's input levels (up to 18 values); empty: follow the scenario (sound on SDI
    // input 1 or the capture tone gives levels, silence zeros).
    void setAudioLevels(const std::vector<uint32_t>& levels);
    std::vector<uint32_t> audioLevels() const;  // the 18 levels a read gives now
    void setMeterChannelPair(uint32_t selector);
    void setSdiInput(int index, const SdiInputSignal& signal);
    SdiInputSignal sdiInput(int index) const;
    void unplug(int index);
    void setReference(const ReferenceSignal& signal);
    void setLtc(const TimecodeSignal& signal);
    void setRp188(const TimecodeSignal& signal);
    // Packets for one frame of the input (added to the RP 188 ATC packet), or a script called per frame.
    void addAncPacket(uint64_t frame, const AncPacket& packet);
    void setAncScript(std::function<std::vector<AncPacket>(uint64_t frame)> script);
    // Loads a scenario file (JSON, see grv4simscenario.cpp for the keys); false with a reason on error.
    bool loadScenario(const std::string& path, std::string* error = nullptr);

    // ---- frame clock
    // Manual: frames advance only by tick(). RealTime: a thread ticks at the output rate times `speed`.
    // Speeds of the real-time clock, in multiples of real time: beyond these the clock thread could
    // never catch up (and would hold the board for ever) or a period would not fit a duration.
    static constexpr double kMinClockSpeed = 0.01;
    static constexpr double kMaxClockSpeed = 100.0;
    // A speed outside kMinClockSpeed..kMaxClockSpeed (or not a number) runs at real time.
    void setClockMode(ClockMode mode, double speed = 1.0);
    ClockMode clockMode() const;
    // Ticks the real-time clock gives up instead of catching up: the most it delivers back to back.
    static constexpr int kMaxClockLag = 8;
    ClockTiming clockTiming() const;
    void tick(int count = 1);
    uint64_t frameCount() const;
    // Output frame rate the real-time clock follows (the sync generator's configuration, else 29.97).
    GRV4VideoRate outputRate() const;

    // ---- failure injection
    // `call` is a method name ("SetVideoSource") or a widget label and method ("fbcapture[1].SetVideoSource",
    // "seq.Prepare"); the next `count` calls (all when -1) return `status` without effect.
    void injectFailure(const std::string& call, int status, int count = -1);
    void clearFailures();
    void removeWidget(GRV4WidgetType type, unsigned index);       // GetWidget returns null
    void replaceWidgetClass(GRV4WidgetType type, unsigned index); // GetWidget returns a widget of another class
    void injectInterruptTimeouts(int count);                      // the next waits time out
    void injectDmaErrors(int count);                              // the next DMA transfers fail

    // ---- observation
    std::vector<JournalEntry> journal() const;
    // Journal as lines "object.call(args) = status".
    std::vector<std::string> journalLines() const;
    void clearJournal();
    GRV4VideoSource crosspoint(const std::string& widget, const std::string& input) const;
    std::map<std::string, GRV4VideoSource> crosspoints() const;
    // From a widget input back to where the picture comes from: "sdiout[0].LinkA <- 33 dlout[0]" ...
    std::vector<std::string> traceBack(const std::string& widget, const std::string& input) const;
    // The last value a widget setter was given ("" when never set).
    std::string setting(const std::string& widget, const std::string& name) const;
    int openHandles() const;
    CaptureBacklog captureBacklog() const;

    // ---- board memory (sparse, 64 KiB pages, 2 GiB address space)
    bool writeMemory(uint32_t address, const void* data, size_t bytes);
    bool readMemory(uint32_t address, void* data, size_t bytes) const;
    size_t memoryPagesInUse() const;

    // ---- content
    void setProResRingSize(int frames);  // distinct pre-encoded ProRes frames cycled by the encoder (16)
    int proResRingSize() const;
    void setDecoderChecking(bool on);    // decode played ProRes frames with libavcodec and read the bar code
    std::vector<PlayedFrame> playedFrames() const;
    // Appends one line per played frame to `path`, for observers outside the process (decoder checking
    // is switched on with it): "<track kind> tick <t> buffer <b> frame <f> bytes <n> decoded <0|1>
    // scan <s> matches <0|1>"; frame is -1 where the picture was not read, scan -1 where it is no ProRes
    // frame. An empty path stops it. The process's board opens $GRV4SIM_PLAY_LOG when that is set.
    bool setPlayLog(const std::string& path);
    std::vector<std::pair<uint32_t, uint32_t>> writtenTimecodes() const;  // timecode write track
    std::vector<InsertedAncillary> insertedAncillary() const; // ancillary inserter track
    // What the picture at a widget input shows at this moment, following the crosspoints back to where
    // it starts ("proresEncoder", "A"); a frame-buffer player is followed through board memory to the
    // capture that writes its area.
    PictureContent pictureAt(const std::string& widget, const std::string& input) const;
    uint64_t audioSamplesPlayed() const;

    // ---- processor-to-processor link
    // Channels 0-15, each with its own inbox of at most kP2PInboxLimit messages. The board keeps the last
    // kP2PSentLimit messages the host sent, oldest first.
    static constexpr int kP2PChannels = 16;
    static constexpr size_t kP2PInboxLimit = 256;
    static constexpr size_t kP2PSentLimit = 4096;
    // What the host sent on channel 2 (the raw capture's channel), and everything it sent.
    std::vector<std::string> p2pSent() const;
    std::vector<P2PMessage> p2pSentMessages() const;
    // Takes the oldest message the host sent on `channel`; false when there is none.
    bool p2pTakeSent(int channel, P2PMessage& message);
    // A message from the peer on channel 2 with kind 1; or on any channel with any kind (false for a channel
    // out of range or a full inbox).
    void p2pQueueMessage(const std::string& bytes);
    bool p2pQueueMessage(int channel, int kind, const std::string& bytes);
    void setP2PBusy(int count);  // the next sends report busy (-3)

    // ---- runtime control from another process
    // Listens on a Unix datagram socket at `path` (created mode 0600; a stale socket there is replaced) for
    // one command per datagram and answers each to its sender with "ok ..." or "error: ...":
    //   "input <n> unplug"   the carrier goes away (n 1-4); the signal is kept for "plug"
    //   "input <n> plug"     the signal that was unplugged comes back
    //   "input <n> invalid"  the carrier stays but the input no longer locks ("valid" locks it again)
    //   "status"             "ok" and per input present/valid/format
    //   "state <s>"          the hardware state becomes enable, disable, sleep or a number
    //   "state"              "ok state <s> reads <n>": the state and how often it was read
    //   "levels <v> ..."     the audio input levels of channels 1 to 18 ("levels auto": follow the input)
    //   "meter <n>"          the channel pair the panel's meters show
    //   "p2p put <channel> <kind> <hex>"   a message from the peer arrives on a link channel
    //   "p2p take <channel>" "ok <kind> <hex>" of the oldest message the host sent there (taken away)
    //   "setting <widget> <name>"  "ok " and what setting() answers ("ok " alone when never set)
    //   "clock"              "ok frame <n> ticks <t> late <l> worst <ms> ms priority realtime|inherited":
    //                        the frame count and how the real-time clock kept time (ClockTiming)
    // Running timecode keeps running through these changes, as a real source's does. The board of a
    // process started with GRV4SIM_CONTROL set listens at that path from its first use.
    bool startControl(const std::string& path, std::string* error = nullptr);
    void stopControl();
    std::string controlCommand(const std::string& command);  // what a datagram with `command` runs

    // ---- the kernel driver's side under ZEL_SYSROOT
    // Creates "/sys/grv4/bitfiles" with one directory per design (an 8-key "info" file each) and a
    // "current" link to `current`, "/usr/local/bin/driver_manager" (the kswap stand-in) and the FPGA
    // register window "/dev/mem" as a sparse file. Paths go through zel::sysPath.
    static bool installKernelSide(const std::vector<std::string>& designs, const std::string& current,
                                  std::string* error = nullptr);
    // Makes the next kswap runs of the driver_manager stand-in fail with `exitStatus` (0: succeed) and/or
    // hang for `hangSeconds` before they answer.
    static bool setKswapFault(int exitStatus, int hangSeconds);
    // Register word at physical address 0xD0000000 + offset in the window file.
    static bool readRegister(unsigned offset, uint32_t& value);
    static bool writeRegister(unsigned offset, uint32_t value);

    State& state() const { return *_state; }

private:
    Board();
    ~Board();
    std::unique_ptr<State> _state;
};

inline Board& board()
{
    return Board::instance();
}

// Sends one command to the control socket of a board at `path` and waits up to `timeoutMs` for the answer;
// false with the reason in `answer` when nothing came back.
bool sendControlCommand(const std::string& path, const std::string& command, std::string& answer,
                        int timeoutMs = 2000);

// Bar code of a frame number in a picture: reads it back from 8-bit luma rows (as ffmpeg's gray output
// gives them) or from a v210 / 2vuy frame buffer. -1 when no bar code is found. The value is the whole
// band: an input picture of SDI input n carries n - 1 in its top eight bits.
int64_t readBarCodeGray(const uint8_t* luma, unsigned width, unsigned height, unsigned stride);
int64_t readBarCode(const void* frame, unsigned width, unsigned height, GRV4PixelFormat pixelFormat);
// What a picture shows, read back the same ways.
PictureContent readPictureGray(const uint8_t* luma, unsigned width, unsigned height, unsigned stride);
PictureContent readPicture(const void* frame, unsigned width, unsigned height, GRV4PixelFormat pixelFormat);
// Decodes a ProRes frame with libavcodec and reads its bar code (-1 when unreadable); `decoded` tells
// whether libavcodec decoded it at all.
int64_t decodeProResFrameNumber(const void* data, size_t size, bool& decoded);
PictureContent decodeProResPicture(const void* data, size_t size, bool& decoded);
// The scan a ProRes frame's header declares: 0 progressive, 1 interlaced with the top field first, 2 with
// the bottom field first; -1 when the bytes are no ProRes frame. Its raster goes to `width` and `height`.
int proResFrameScan(const void* data, size_t size, unsigned* width = nullptr, unsigned* height = nullptr);
// Frame `index` of the ring of pre-encoded ProRes pictures the encoder cycles for a format and quality
// (1-5) and ring size, as it lands in a movie; empty when the encoder cannot be opened. For tests that
// build movies of their own. Interlaced formats are coded interlaced, with the format's field order.
std::string proResRingFrame(GRV4VideoFormat format, int quality, int ringSize, int index);
// The one coded picture of black or of a generator's test signal (`what`), as the encoder delivers it.
std::string proResStillFrame(GRV4VideoFormat format, int quality, const PictureContent& what);
// The captured audio sample of sample frame `sample` and `channel`: a 24-bit running count above the
// channel number, so continuity can be checked sample by sample.
inline uint32_t audioCounterSample(uint64_t sample, unsigned channel)
{
    return static_cast<uint32_t>(((sample & 0xFFFFFFu) << 8) | (channel & 0xFFu));
}
// Sound and pictures share the board's frame clock: the sound of board frame n starts at sample frame
// "the 48 kHz cadence's sum over frames 0 to n - 1" at the output rate of scale / duration frames a
// second, ceil(48000 x duration x n / scale). A movie's first sound sample belongs to its first picture
// when its count is this value of the picture's board frame (modulo 2^24).
inline uint64_t frameSampleStart(uint64_t frame, uint64_t scale, uint64_t duration)
{
    return scale ? (48000 * duration * frame + scale - 1) / scale : 0;
}
// The second bar code of an uncompressed frame: the input timecode's packed words (word 1 only).
int64_t readTimecodeBarCode(const void* frame, unsigned width, unsigned height, GRV4PixelFormat pixelFormat);

} // namespace grv4sim
