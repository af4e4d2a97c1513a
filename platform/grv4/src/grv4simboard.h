// Inner state of the simulated board, shared by every device handle of the process.
#pragma once

#include "grv4configurations.h"
#include "grv4sim.h"
#include "grv4simcondition.h"
#include "grv4simmutex.h"
#include "grv4videoconfiguration.h"

#include <array>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class GRV4Sequencer;

namespace grv4sim {

struct ProResRing;

struct Board::State
{
    // Recursive: value objects consult the failure table from inside widget operations. Inheriting: the
    // real-time clock waits for no preempted host thread.
    mutable InheritingMutex mutex;
    InheritingCondition interrupt; // notified at every tick and P2P event

    int deviceCount = 1;
    int hardwareState = GRV4_HardwareState_Enable;
    uint64_t hardwareStateReads = 0; // GetHardwareState calls, so that a test sees a poller at work
    int nextHandle = 1;
    int openHandles = 0;

    // scenario
    std::array<SdiInputSignal, 4> sdi{};
    ReferenceSignal reference;
    TimecodeSignal ltc;
    TimecodeSignal rp188;
    uint64_t ltcSetFrame = 0;
    uint64_t rp188SetFrame = 0;
    std::map<uint64_t, std::vector<AncPacket>> ancPackets;
    std::function<std::vector<AncPacket>(uint64_t)> ancScript;

    // clock
    ClockMode clockMode = ClockMode::Manual;
    double speed = 1.0;
    std::thread clockThread;
    bool clockStop = false;
    ClockTiming clockTiming; // of the real-time clock's current run
    uint64_t frame = 0;
    std::map<int, uint64_t> interruptCount;  // per source
    int pendingTimeouts = 0;
    bool pushButtonInterruptOff = false;  // the push-button wait only times out ("buttons interrupt off")
    int pendingDmaErrors = 0;

    // failure injection and observation
    struct Failure
    {
        int status;
        int count;
    };
    std::map<std::string, Failure> failures;
    std::set<std::pair<int, unsigned>> absent;
    std::set<std::pair<int, unsigned>> wrongClass;
    std::vector<JournalEntry> journal;
    std::map<std::string, int> crosspoints;
    std::map<std::string, std::map<std::string, std::string>> settings;

    // memory
    std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> pages;

    // widgets with behaviour
    bool encodeEnable = false;
    GRV4VideoFormat encoderFormat = GRV4_VideoFormat_None;
    int encoderQuality = 0;
    GRV4VideoFormat decoderFormat = GRV4_VideoFormat_None;
    int decoderQuality = 0;
    bool audioCaptureEnable = false;
    bool audioPlaybackEnable = false;
    bool audioTone = false;
    int audioSource = 0;
    unsigned audioRingAddress = 0;
    unsigned audioRingSize = 0;
    unsigned ancBufferAddress = 0;
    unsigned ancBufferSize = 0;
    bool ancExtraction = false;
    std::array<uint8_t, 20> ancIgnoreDIDs{};
    std::array<int, 4> cropMode{1, 1, 1, 1};
    GRV4VideoFormat syncFormat = GRV4_VideoFormat_None;
    int syncReference = 2;
    GRV4VideoRate panelRate = GRV4_VideoRate_2997;
    uint32_t productId = kDefaultProductId;
    std::vector<Board::BoardIdentity> boards;                  // by index; empty: the defaults
    // The register I/O widget's windows: the FPGA window page and the whole board memory by default.
    static std::vector<std::pair<uint32_t, uint32_t>> defaultRegisterWindows()
    {
        return {{0xD0000000u, 0x1000u}, {0u, GRV4_BoardMemorySize}};
    }
    std::vector<std::pair<uint32_t, uint32_t>> registerWindows = defaultRegisterWindows();
    int lcdIntensity = -1;  // never set
    std::vector<uint32_t> audioLevels;  // set levels; empty follows the input
    uint32_t meterPair = 1;
    std::array<uint32_t, 18> audioLevelsLocked() const;
    bool hdmiDynamic = false;
    // timecode generator
    bool tcgRun = false;
    // Its count in video frames: above 30 fps two to a timecode frame, the second with the field flag.
    int64_t tcgFrames = 0;
    int tcgFps = 30;
    bool tcgPairs = false;
    bool tcgDropFrame = false;
    int tcgSource = GRV4_TimeCodeGenSource_Internal;
    bool tcgSourceWrite = false;
    int tcgSourceAdvance = 0;
    GRV4VideoFormat tcgFormat = GRV4_VideoFormat_None;

    // sequencers clocked by the board
    std::set<GRV4Sequencer*> running;

    // content
    int ringSize = 16;
    bool decoderChecking = false;
    std::vector<PlayedFrame> played;
    std::FILE* playLog = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> writtenTimecodes;
    std::vector<InsertedAncillary> ancInserted;
    uint64_t audioSamplesPlayed = 0;

    // runtime control
    std::array<SdiInputSignal, 4> unplugged{};  // what "plug" brings back
    std::array<bool, 4> hasUnplugged{};
    int controlFd = -1;
    int controlWake = -1;
    std::string controlPath;
    std::thread controlThread;

    // P2P link: what the host sent, oldest first, and an inbox per channel.
    std::deque<P2PMessage> p2pSent;
    std::array<std::deque<P2PMessage>, kP2PChannels> p2pInbox {};
    int p2pBusy = 0;

    void resetLocked();
    void tickLocked();
    // A message waits on `channel` (on any channel when -1).
    bool p2pWaitingLocked(int channel) const;
    bool p2pQueueLocked(int channel, int kind, const std::string& bytes);
    bool p2pTakeSentLocked(int channel, P2PMessage& message);
    int injectedLocked(const std::string& label, const char* name);
    void journalLocked(int handle, const std::string& object, const char* call, const std::string& args, int status);
    GRV4VideoRate outputRateLocked() const;
    // Input timecode at a frame (LTC or RP 188), false when that signal is absent.
    bool inputTimecodeLocked(bool ltcSource, uint64_t atFrame, uint32_t& word1, uint32_t& word2) const;
    // The timecode generator's value now as type-2 words, and loading it with such words.
    void generatorTimecodeLocked(uint32_t& word1, uint32_t& word2) const;
    void loadGeneratorLocked(uint32_t word1, uint32_t word2);
    bool writeMemoryLocked(uint32_t address, const void* data, size_t bytes);
    bool readMemoryLocked(uint32_t address, void* data, size_t bytes) const;
    void raiseLocked(int source);
    // What the picture at a widget input shows now (see Board::pictureAt).
    PictureContent pictureLocked(const std::string& widget, const std::string& input) const;
    std::string settingLocked(const std::string& widget, const std::string& name) const;
};

// The board's 48 kHz sound clock at the output rate: the first sample frame of board frame `frame`, and
// the sample frames of frame `index` (the 1602/1601 cadence at 29.97).
uint64_t frameFirstSample(uint64_t frame, GRV4VideoRate rate);
unsigned cadenceSamples(uint64_t index, GRV4VideoRate rate);

// Value objects (configurations) have no device: they consult the injected failures only.
int valueCall(const char* name);

// Arguments as journal text.
inline void appendArg(std::ostringstream& out, const std::string& value)
{
    out << '"' << value << '"';
}
inline void appendArg(std::ostringstream& out, const char* value)
{
    out << '"' << (value ? value : "") << '"';
}
inline void appendArg(std::ostringstream& out, bool value)
{
    out << (value ? "true" : "false");
}
inline void appendArg(std::ostringstream& out, const void* value)
{
    out << (value ? "ptr" : "null");
}
template <typename T>
void appendArg(std::ostringstream& out, const T& value)
{
    if constexpr (std::is_enum_v<T>)
        out << static_cast<long long>(value);
    else if constexpr (std::is_pointer_v<T>)
        out << (value ? "ptr" : "null");
    else
        out << value;
}

template <typename... A>
std::string argText(const A&... args)
{
    std::ostringstream out;
    int n = 0;
    ((out << (n++ ? ", " : ""), appendArg(out, args)), ...);
    return out.str();
}

// Status of a call that succeeded, and the board's state, for the widget and sequencer code.
constexpr int kOk = GRV4_Status_Success;
inline Board::State& state()
{
    return board().state();
}

// Hardware states by name: "enable", "disable", "sleep", or a decimal number for any other state.
bool parseHardwareState(const std::string& text, int& state);
std::string hardwareStateName(int state);

// The widget label of a type and index ("fbcapture[1]", "proresEncoder").
std::string widgetLabel(int type, unsigned index);

// Content of the simulated pictures, sound and timecode.
struct ProResRing
{
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    int quality = 0;
    std::vector<std::string> frames;
    unsigned maxSize = 0;
};
// The ring of pre-encoded pictures of SDI input `input` for a format and quality (encoded once, then
// cached); null when the encoder cannot be opened.
std::shared_ptr<const ProResRing> proresRing(GRV4VideoFormat format, int quality, int size, int input);
// The coded picture the encoder delivers for board frame `frame` showing `what` (from the input's ring,
// or the one picture of a test signal or of black), encoded on first use; null when it cannot be coded.
std::shared_ptr<const std::string> proresPicture(
    GRV4VideoFormat format, int quality, int ringSize, const PictureContent& what, uint64_t frame);
// Target and upper bound of a ProRes frame of the format and quality.
unsigned proresTargetFrameSize(GRV4VideoFormat format, int quality);
unsigned proresMaxFrameSize(GRV4VideoFormat format, int quality);
// Renders an uncompressed picture showing `what`: an input's with the frame number and timecode bar codes.
void renderUncompressed(void* buffer, GRV4VideoFormat format, GRV4PixelFormat pixelFormat,
    const PictureContent& what, uint64_t frameNumber, uint32_t timecodeWord);

} // namespace grv4sim
