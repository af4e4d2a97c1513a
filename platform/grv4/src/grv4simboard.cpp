// The simulated board: clock, interrupts, journal, failure injection, crosspoints and memory.
#include "grv4simboard.h"

#include "grv4sequencer.h"
#include "grv4videoconfiguration.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>

namespace grv4sim {

namespace {

// A full journal loses its older half before the next entry goes in: at 100000 entries the first
// 50000 are erased and the new one becomes number 50001.
constexpr size_t kJournalLimit = 100000;

// A board address splits into a page number (upper bits) and an offset (lower 16 bits): 0x12345 is
// offset 0x2345 in page 1. The page size must stay a power of two, because the offsets are masked
// out with kPageSize - 1.
constexpr uint32_t kPageBits = 16;
constexpr uint32_t kPageSize = 1u << kPageBits;

// Hardware's frame clock does not wait for the host: the clock thread runs first-in-first-out at the
// highest priority where the process may take it (tests run as root), else at the one it inherited.
bool raiseClockPriority()
{
    sched_param param {};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // pthread_setschedparam returns its error number and does not set errno, so the result itself
    // is what strerror gets below.
    const int result = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (result == 0)
        return true;
    // The clock thread can be started many times in one process; the flag keeps the message to one
    // per process.
    static std::once_flag said;
    std::call_once(said, [result] {
        std::fprintf(stderr,
            "grv4sim: the frame clock keeps its inherited priority: real-time scheduling refused (%s)\n",
            std::strerror(result));
    });
    return false;
}

// Counts a tick delivered `lateness` after its time; returns the ticks to give up, when it is too far
// behind to catch up in a short burst.
int64_t noteTickTime(ClockTiming& timing, std::chrono::steady_clock::duration lateness,
    std::chrono::steady_clock::duration step)
{
    // Measured before the early returns, so the worst value also covers ticks that count as on
    // time.
    timing.worstLateMs
        = std::max(timing.worstLateMs, std::chrono::duration<double, std::milli>(lateness).count());
    ++timing.ticks;
    if (lateness < step)
        return 0;
    ++timing.late;
    // A zero step would divide by zero below. A lag under the limit gives up nothing: the caller's
    // due time stays in the past, so the missed ticks follow one another without a wait until the
    // clock has caught up.
    if (step.count() <= 0 || lateness < step * Board::kMaxClockLag)
        return 0;
    // Whole steps only. At 10.4 steps behind, if that reaches the limit, 10 are given up and the
    // remaining 0.4 stays as lateness; `late` then grows by 11, one for this tick and 10 for those
    // never delivered.
    const int64_t skipped = lateness / step;
    timing.late += uint64_t(skipped);
    return skipped;
}

// One widget type's name in labels. The count decides whether an index is appended; it does not
// limit the index.
struct LabelRow
{
    GRV4WidgetType type;
    const char* name;
    unsigned count;
};

// clang-format off
constexpr LabelRow kLabels[] = {
    {GRV4_WidgetType_SDIInput,           "sdiin",         4},
    {GRV4_WidgetType_SDIOutput,          "sdiout",        5},
    {GRV4_WidgetType_FrameBufferCapture, "fbcapture",     4},
    {GRV4_WidgetType_FrameBufferPlay,    "fbplay",        4},
    {GRV4_WidgetType_CSC,                "csc",           5},
    {GRV4_WidgetType_RegisterIO,         "regio",         1},
    {GRV4_WidgetType_InterruptIO,        "irq",           2},
    {GRV4_WidgetType_SyncGenerator,      "syncgen",       1},
    {GRV4_WidgetType_DualLinkIn,         "dlin",          4},
    {GRV4_WidgetType_DualLinkOut,        "dlout",         5},
    {GRV4_WidgetType_AncExtractor,       "ancExtractor",  1},
    {GRV4_WidgetType_DmaIO,              "dma",           1},
    {GRV4_WidgetType_LUT1D,              "lut",           5},
    {GRV4_WidgetType_AudioBuffer,        "audbuf",        1},
    {GRV4_WidgetType_DeBayer,            "debayer",       4},
    {GRV4_WidgetType_BayerFramer,        "bayerFramer",   2},
    {GRV4_WidgetType_ProResDecoder,      "proresDecoder", 1},
    {GRV4_WidgetType_Scaler4k2k,         "scaler",        1},
    {GRV4_WidgetType_MirexNovaControl,   "control",       1},
    {GRV4_WidgetType_MirexNovaBoot,      "boot",          1},
    {GRV4_WidgetType_PanelDisplay,       "panel",         1},
    {GRV4_WidgetType_ProResEncoder,      "proresEncoder", 1},
    {GRV4_WidgetType_HDMI4kOut,          "hdmiout",       1},
    {GRV4_WidgetType_LTCIO,              "ltc",           1},
    {GRV4_WidgetType_TestSignal,         "tsg",           2},
    {GRV4_WidgetType_TimeCodeBurn,       "tcb",           1},
    {GRV4_WidgetType_P2PComm,            "p2p",           1},
    {GRV4_WidgetType_TimeCodeGen,        "tcg",           1},
};

// Which widget drives a crosspoint source, and which of its inputs the picture comes through.
struct SourceRow
{
    // Both ends belong to the range, and the ranges of the table do not overlap, so a source
    // number matches one row at most.
    int first;
    int last;
    GRV4WidgetType type;
    // The widget index is (source - first) / step. A step of 0 assigns the whole range to widget 0
    // and must be tested before dividing.
    int step;            // sources per widget
    const char* input;   // null: the picture starts here
    const char* origin;  // what the picture is when it starts here
};

// Three numbers per SDI input: 71 to 73 belong to input index 0, 74 to 76 to index 1, and the last
// range ends at 81, still index 3. Rows with an input name pass a picture on and the search
// continues there; rows without one end it and need an origin text.
constexpr SourceRow kSources[] = {
    {6,  7,  GRV4_WidgetType_BayerFramer,     1, nullptr,  "raw camera link"},
    {8,  8,  GRV4_WidgetType_None,            1, nullptr,  "black"},
    {9,  13, GRV4_WidgetType_LUT1D,           1, "Source", nullptr},
    {14, 18, GRV4_WidgetType_CSC,             1, "Input",  nullptr},
    {24, 27, GRV4_WidgetType_DeBayer,         1, nullptr,  "debayered raw frame"},
    {29, 32, GRV4_WidgetType_DualLinkIn,      1, "LinkA",  nullptr},
    {33, 42, GRV4_WidgetType_DualLinkOut,     2, "Source", nullptr},
    {57, 60, GRV4_WidgetType_FrameBufferPlay, 1, nullptr,  "frame buffer"},
    {66, 69, GRV4_WidgetType_ProResDecoder,   0, nullptr,  "ProRes decoder"},
    {71, 81, GRV4_WidgetType_SDIInput,        3, nullptr,  "SDI input"},
    {82, 82, GRV4_WidgetType_Scaler4k2k,      1, "A",      nullptr},
    {86, 87, GRV4_WidgetType_TestSignal,      1, nullptr,  "test signal"},
    {88, 88, GRV4_WidgetType_TimeCodeBurn,    1, "Source", nullptr},
};
// clang-format on

Timecode timecodeAt(const TimecodeSignal& signal, uint64_t setFrame, uint64_t atFrame, GRV4VideoRate rate)
{
    // Above 30 frames a second two video frames share one timecode number and the field flag tells
    // them apart, so the counting below is done in video frames and halved at the end.
    const int fps = timecodeRate(rate);
    const bool pairs = GRV4VideoFormatInfo::GetVideoRateScale(rate) / GRV4VideoFormatInfo::GetVideoRateDuration(rate) > 30;
    // Signed, so a frame before the one at which the signal was set counts backwards and does not
    // wrap to a huge number.
    const int64_t elapsed = static_cast<int64_t>(atFrame) - static_cast<int64_t>(setFrame);
    // With pairs, a start that counts as timecode frame 100 with its field set becomes 2 * 100 + 1
    // = 201. Three video frames later the count is 204, which gives timecode frame 102 with the
    // field clear.
    const int64_t start = timecodeToFrames(signal.start, fps) * (pairs ? 2 : 1) + (pairs && signal.start.field ? 1 : 0);
    int64_t count = start + elapsed;
    Timecode tc = timecodeFromFrames(pairs ? count / 2 : count, fps, signal.start.dropFrame);
    tc.field = pairs && (count & 1);
    // User bits do not advance with time; they are carried over from the start value.
    tc.userBits = signal.start.userBits;
    return tc;
}

// Finds the row whose range holds the source number. Null means no row covers it, which
// pictureLocked shows as black.
const SourceRow* sourceRow(int source)
{
    for (const SourceRow& row : kSources)
        if (source >= row.first && source <= row.last)
            return &row;
    return nullptr;
}

} // namespace

namespace {

// One table serves both directions, so a name that parses is also the name that is printed.
struct HardwareStateName
{
    int state;
    const char* name;
};

// clang-format off
const HardwareStateName kHardwareStateNames[] = {
    {GRV4_HardwareState_Enable,  "enable"},
    {GRV4_HardwareState_Disable, "disable"},
    {GRV4_HardwareState_Sleep,   "sleep"},
};
// clang-format on

} // namespace

// Accepts a name from the table or a decimal number, so states without a name can be set too. On
// failure the caller's state is left untouched.
bool parseHardwareState(const std::string& text, int& state)
{
    for (const HardwareStateName& row : kHardwareStateNames) {
        if (text == row.name) {
            state = row.state;
            return true;
        }
    }
    // strtol leaves `end` at the first character it did not use, so "12x" is refused. Empty text
    // needs its own test, because there `end` already points at the terminator and the number
    // reads as 0.
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < INT32_MIN || number > INT32_MAX)
        return false;
    state = static_cast<int>(number);
    return true;
}

// A state without a name prints as its number, which parseHardwareState reads back.
std::string hardwareStateName(int state)
{
    for (const HardwareStateName& row : kHardwareStateNames)
        if (row.state == state)
            return row.name;
    return std::to_string(state);
}

uint64_t frameFirstSample(uint64_t frame, GRV4VideoRate rate)
{
    const uint64_t scale = GRV4VideoFormatInfo::GetVideoRateScale(rate);
    const uint64_t duration = GRV4VideoFormatInfo::GetVideoRateDuration(rate);
    // A rate with no scale cannot be divided by, so it gets a flat 1601 samples a frame: frame 10
    // then starts at sample 16010.
    return scale ? frameSampleStart(frame, scale, duration) : frame * 1601;
}

// Taken as the difference of two frame starts, not as a rounded average, so the counts of
// successive frames add up to the exact start of a later frame and no rounding error builds up.
unsigned cadenceSamples(uint64_t index, GRV4VideoRate rate)
{
    return static_cast<unsigned>(frameFirstSample(index + 1, rate) - frameFirstSample(index, rate));
}

// Gives "sdiin[2]" for a type with several widgets and plain "regio" for a single one, whatever
// the index. These labels are the first part of the crosspoint keys and also the keys of the
// settings, so changing a name here breaks lookups that use the old one.
std::string widgetLabel(int type, unsigned index)
{
    for (const LabelRow& row : kLabels)
        if (row.type == type)
            return row.count > 1 ? std::string(row.name) + "[" + std::to_string(index) + "]" : row.name;
    return "widget" + std::to_string(type) + "[" + std::to_string(index) + "]";
}

// For calls that belong to no widget: the empty label makes injectedLocked look for the bare call
// name alone. It takes the board's lock itself, unlike the methods ending in Locked, which expect
// the caller to hold it.
int valueCall(const char* name)
{
    Board::State& s = board().state();
    std::lock_guard lock(s.mutex);
    return s.injectedLocked(std::string(), name);
}

// ---- State

void Board::State::resetLocked()
{
    // The caller holds the lock. Open handles, the play log and the clock's mode, speed and thread
    // are not touched here; Board::reset stops the clock before it calls this.
    deviceCount = 1;
    pushButtonInterruptOff = false;
    hardwareState = GRV4_HardwareState_Enable;
    hardwareStateReads = 0;
    sdi = {};
    reference = {};
    ltc = {};
    rp188 = {};
    ltcSetFrame = rp188SetFrame = 0;
    ancPackets.clear();
    ancScript = nullptr;
    frame = 0;
    clockTiming = ClockTiming();
    interruptCount.clear();
    pendingTimeouts = pendingDmaErrors = 0;
    failures.clear();
    absent.clear();
    wrongClass.clear();
    journal.clear();
    crosspoints.clear();
    settings.clear();
    pages.clear();
    encodeEnable = false;
    encoderFormat = decoderFormat = GRV4_VideoFormat_None;
    encoderQuality = decoderQuality = 0;
    audioCaptureEnable = audioPlaybackEnable = audioTone = false;
    audioSource = 0;
    audioRingAddress = audioRingSize = 0;
    ancBufferAddress = ancBufferSize = 0;
    ancExtraction = false;
    ancIgnoreDIDs = {};
    cropMode = {1, 1, 1, 1};
    syncFormat = GRV4_VideoFormat_None;
    syncReference = 2;
    panelRate = GRV4_VideoRate_2997;
    productId = kDefaultProductId;
    boards.clear();
    registerWindows = defaultRegisterWindows();
    lcdIntensity = -1;
    audioLevels.clear();
    meterPair = 1;
    hdmiDynamic = false;
    tcgRun = tcgSourceWrite = tcgDropFrame = false;
    tcgFrames = 0;
    tcgFps = 30;
    tcgPairs = false;
    tcgSource = GRV4_TimeCodeGenSource_Internal;
    tcgSourceAdvance = 0;
    tcgFormat = GRV4_VideoFormat_None;
    ringSize = 16;
    decoderChecking = playLog != nullptr;  // the play log outlives a reset
    played.clear();
    writtenTimecodes.clear();
    ancInserted.clear();
    audioSamplesPlayed = 0;
    p2pSent.clear();
    for (auto& inbox : p2pInbox)
        inbox.clear();
    p2pBusy = 0;
    unplugged = {};
    hasUnplugged = {};
    running.clear();  // sequencers still alive stay in their state but are no longer clocked
}

int Board::State::injectedLocked(const std::string& label, const char* name)
{
    // The key for one widget, such as "sdiin[0].Name", is tried before the bare call name. When it
    // matches, the general failure is neither returned nor counted down.
    for (const std::string& key : {label.empty() ? std::string() : label + "." + name, std::string(name)}) {
        if (key.empty())
            continue;
        auto it = failures.find(key);
        if (it == failures.end())
            continue;
        // Copied before the countdown, because erasing the entry invalidates the iterator.
        const int status = it->second.status;
        // A positive count is the number of calls still to fail: with 2, the first call leaves 1,
        // and the second returns the status and removes the entry. Zero or a negative count never
        // runs down, so the failure lasts until it is cleared or replaced.
        if (it->second.count > 0 && --it->second.count == 0)
            failures.erase(it);
        return status;
    }
    return GRV4_Status_Success;
}

void Board::State::journalLocked(int handle, const std::string& object, const char* call, const std::string& args,
                                 int status)
{
    // Erasing from the front moves the remaining entries. Dropping half at a time makes that
    // happen once in 50000 calls and not on each call past the limit.
    if (journal.size() >= kJournalLimit)
        journal.erase(journal.begin(), journal.begin() + kJournalLimit / 2);
    journal.push_back({handle, object, call, args, status, frame});
}

GRV4VideoRate Board::State::outputRateLocked() const
{
    // Without a known sync format the board runs at 29.97, so the clock thread has a rate from
    // which to compute its period.
    const GRV4VideoRate rate = GRV4VideoFormatInfo::GetFrameRate(syncFormat);
    return rate == GRV4_VideoRate_Unknown ? GRV4_VideoRate_2997 : rate;
}

bool Board::State::inputTimecodeLocked(bool ltcSource, uint64_t atFrame, uint32_t& word1, uint32_t& word2) const
{
    // RP188 timecode travels inside SDI input 1 and disappears with that signal; LTC has its own
    // connection and needs only to be present. When the result is false the two words are left as
    // they were.
    const TimecodeSignal& signal = ltcSource ? ltc : rp188;
    if (!signal.present || (!ltcSource && !sdi[0].valid))
        return false;
    // LTC advances at the output rate, RP188 at the rate of the picture that carries it. If input
    // 1 has no known rate, the count falls back to the output rate.
    const GRV4VideoRate rate = ltcSource ? outputRateLocked() : GRV4VideoFormatInfo::GetFrameRate(sdi[0].format);
    const Timecode tc = timecodeAt(signal, ltcSource ? ltcSetFrame : rp188SetFrame, atFrame,
                                   rate == GRV4_VideoRate_Unknown ? outputRateLocked() : rate);
    packTimecode(tc, timecodeRate(rate), word1, word2);
    return true;
}

void Board::State::generatorTimecodeLocked(uint32_t& word1, uint32_t& word2) const
{
    // With pairs, tcgFrames counts video frames: 61 reads as timecode frame 30 with the field set.
    // loadGeneratorLocked does the reverse.
    Timecode tc = timecodeFromFrames(tcgPairs ? tcgFrames / 2 : tcgFrames, tcgFps, tcgDropFrame);
    tc.field = tcgPairs && (tcgFrames & 1);
    packTimecode(tc, tcgFps, word1, word2);
}

void Board::State::loadGeneratorLocked(uint32_t word1, uint32_t word2)
{
    // The drop-frame flag comes from the loaded words and replaces the generator's own. With
    // pairs, timecode frame 30 with its field set is stored as 61, so reading it back gives the
    // same value.
    const Timecode tc = unpackTimecode(word1, word2);
    tcgDropFrame = tc.dropFrame;
    tcgFrames
        = tcgPairs ? timecodeToFrames(tc, tcgFps) * 2 + (tc.field ? 1 : 0) : timecodeToFrames(tc, tcgFps);
}

bool Board::State::p2pWaitingLocked(int channel) const
{
    // A negative channel asks about all the inboxes together, as the tick does. A channel number
    // past the end has nothing waiting, and the range test must come before the index.
    if (channel >= 0)
        return channel < kP2PChannels && !p2pInbox[size_t(channel)].empty();
    return std::any_of(p2pInbox.begin(), p2pInbox.end(), [](const auto& inbox) { return !inbox.empty(); });
}

bool Board::State::p2pQueueLocked(int channel, int kind, const std::string& bytes)
{
    // An unknown channel or a full inbox refuses the message: nothing is queued and no interrupt
    // is raised.
    if (channel < 0 || channel >= kP2PChannels || p2pInbox[size_t(channel)].size() >= kP2PInboxLimit)
        return false;
    p2pInbox[size_t(channel)].push_back({channel, kind, bytes});
    // Raised at once, so a waiting receiver need not sit out the rest of the frame. The tick
    // raises it again each frame while a message is still waiting.
    raiseLocked(GRV4_InterruptSource_P2PReceive);
    interrupt.notify_all();
    return true;
}

bool Board::State::p2pTakeSentLocked(int channel, P2PMessage& message)
{
    // Takes the oldest message of the channel. Those of other channels keep their places and their
    // order.
    const auto it = std::find_if(
        p2pSent.begin(), p2pSent.end(), [&](const P2PMessage& m) { return m.channel == channel; });
    if (it == p2pSent.end())
        return false;
    message = std::move(*it);
    p2pSent.erase(it);
    return true;
}

void Board::State::raiseLocked(int source)
{
    // This only counts the interrupt and wakes nobody. The caller notifies when it is done, so a
    // tick can raise several sources with a single wake-up.
    ++interruptCount[source];
}

void Board::State::tickLocked()
{
    // The number moves on first, so the journal entries and sequencers of this tick see the new
    // frame.
    ++frame;
    raiseLocked(GRV4_InterruptSource_VideoOutputFrame);
    // The four input interrupts must have consecutive source numbers, since the input index is
    // added to the first. An input without a valid signal raises none.
    for (int i = 0; i < 4; ++i)
        if (sdi[i].valid)
            raiseLocked(GRV4_InterruptSource_SDIInput1Frame + i);
    if (p2pBusy == 0)
        raiseLocked(GRV4_InterruptSource_P2PSend);
    if (p2pWaitingLocked(-1))
        raiseLocked(GRV4_InterruptSource_P2PReceive);

    // While the generator follows an outside source it does not count by itself, even if tcgRun is
    // set: when the source has no timecode, the generator holds its last value. With a source
    // value of 100 and an advance of 1 it shows 101, where frames are not paired.
    if (tcgSourceWrite && tcgSource != GRV4_TimeCodeGenSource_Internal) {
        // The source's value arrives with the frame before; the source advance makes up for that frame.
        uint32_t w1 = 0, w2 = 0;
        if (inputTimecodeLocked(tcgSource == GRV4_TimeCodeGenSource_LTCInput, frame - 1, w1, w2)) {
            loadGeneratorLocked(w1, w2);
            tcgFrames += tcgSourceAdvance;
        }
    } else if (tcgRun) {
        ++tcgFrames;
    }

    // Read once before the sequencers run, so they are all judged by the same state of input 1.
    const bool input1 = sdi[0].valid;
    // The loop walks a copy, so a change to `running` during onTick cannot invalidate its
    // iterator.
    for (GRV4Sequencer* seq : std::vector<GRV4Sequencer*>(running.begin(), running.end())) {
        const int source = seq->clockSource();
        // A sequencer clocked by input 1 stands still while that input has no signal; the others
        // go on with the output frame.
        if (source == GRV4_InterruptSource_SDIInput1Frame && !input1)
            continue;
        seq->onTick(frame);
    }
    // Comes last, so that the waiters wake to a finished tick with its counts, timecode and
    // sequencers up to date.
    interrupt.notify_all();
}

// A missing widget or name gives an empty string, which the caller cannot tell from a setting
// stored as empty. Looking up with find keeps a query from adding entries.
std::string Board::State::settingLocked(const std::string& widget, const std::string& name) const
{
    auto w = settings.find(widget);
    if (w == settings.end())
        return std::string();
    auto it = w->second.find(name);
    return it == w->second.end() ? std::string() : it->second;
}

// Walks the routing backwards from an input to whatever makes its picture. Each pass looks up what
// feeds `current`, then either moves to the input of the widget found or returns.
PictureContent Board::State::pictureLocked(const std::string& widget, const std::string& input) const
{
    const PictureContent black {PictureKind::Black};
    std::string current = widget + "." + input;
    // Widgets can be routed in a circle, for instance a csc fed by its own output. The hop limit
    // ends such a walk, and the result is black.
    for (int hop = 0; hop < 32; ++hop) {
        auto it = crosspoints.find(current);
        const SourceRow* row = it == crosspoints.end() ? nullptr : sourceRow(it->second);
        if (!row)
            return black; // nothing routed
        const int source = it->second;
        // Source 78 gives (78 - 71) / 3 = 2, which is "sdiin[2]"; source 36 gives (36 - 33) / 2 =
        // 1, which is "dlout[1]".
        const unsigned index = row->step ? static_cast<unsigned>(source - row->first) / row->step : 0;
        const std::string producer = row->type == GRV4_WidgetType_None ? "" : widgetLabel(row->type, index);
        if (row->input) {
            current = producer + "." + row->input;
            continue;
        }
        switch (row->type) {
        case GRV4_WidgetType_SDIInput:
        case GRV4_WidgetType_BayerFramer: {
            // An input shows its picture while it is locked; a raw camera link is carried by the input
            // of its number.
            const int number = static_cast<int>(index) + 1;
            // The table's ranges keep the index within the four inputs. The number is filled in
            // even when the input is unlocked and the kind is black.
            return {sdi[index].valid ? PictureKind::Input : PictureKind::Black, number};
        }
        case GRV4_WidgetType_TestSignal:
            // A prefix test: rfind starting at 0 can match only at the beginning, so "bars75"
            // counts as bars and "colorbars" does not.
            if (settingLocked(producer, "Pattern").rfind("bars", 0) == 0)
                return {PictureKind::TestSignal, static_cast<int>(index) + 1};
            return black;
        case GRV4_WidgetType_DeBayer:
        case GRV4_WidgetType_FrameBufferPlay: {
            // A player shows what a capture wrote into its area; a debayer what its player reads.
            const std::string player = widgetLabel(GRV4_WidgetType_FrameBufferPlay, index);
            // Debayer and player are paired by index, so the debayer's frame is found through the
            // base address of the player with its number.
            const std::string base = settingLocked(player, "SetFrameBufferBaseAddress");
            std::string writer;
            // The first capture with the same base address is taken as the writer. An empty base
            // skips the search, since otherwise a player that was never set up would match a
            // capture that was not set up either.
            for (unsigned i = 0; i < 4 && !base.empty() && writer.empty(); ++i) {
                const std::string capture = widgetLabel(GRV4_WidgetType_FrameBufferCapture, i);
                if (settingLocked(capture, "SetFrameBufferBaseAddress") == base)
                    writer = capture;
            }
            if (writer.empty())
                return black;
            // The walk goes on at the capture's own input, so what is seen is its present source
            // and not the stored memory. This jump counts as a hop too.
            current = writer + ".Source";
            continue;
        }
        default:
            return black; // black, the decoder's outputs
        }
    }
    return black;
}

// Null data writes zeros. A range that runs past the end of memory is refused as a whole before
// anything is stored.
bool Board::State::writeMemoryLocked(uint32_t address, const void* data, size_t bytes)
{
    // Added in 64 bits: 0xFFFFF000 plus 0x2000 gives 0x100001000 and fails the test, where 32 bits
    // would wrap to 0x1000 and pass.
    if (static_cast<uint64_t>(address) + bytes > GRV4_BoardMemorySize)
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const uint32_t page = address >> kPageBits;
        const uint32_t offset = address & (kPageSize - 1);
        // Each pass stops at the page's edge. Writing 32 bytes at 0x1FFF0 puts 16 at the end of
        // page 1 and 16 at the start of page 2.
        const size_t n = std::min<size_t>(bytes, kPageSize - offset);
        auto& slot = pages[page];
        if (!slot) {
            // Pages are created on first write, even a write of zeros. The whole page is cleared,
            // because the bytes around the written part must read as zero, just as they did while
            // the page was absent.
            slot.reset(new uint8_t[kPageSize]);
            std::memset(slot.get(), 0, kPageSize);
        }
        if (in)
            std::memcpy(slot.get() + offset, in, n);
        else
            std::memset(slot.get() + offset, 0, n);
        if (in)
            in += n;
        address += static_cast<uint32_t>(n);
        bytes -= n;
    }
    return true;
}

bool Board::State::readMemoryLocked(uint32_t address, void* data, size_t bytes) const
{
    if (static_cast<uint64_t>(address) + bytes > GRV4_BoardMemorySize)
        return false;
    uint8_t* out = static_cast<uint8_t*>(data);
    while (bytes > 0) {
        const uint32_t page = address >> kPageBits;
        const uint32_t offset = address & (kPageSize - 1);
        const size_t n = std::min<size_t>(bytes, kPageSize - offset);
        // Looked up with find, because reading must not create pages. Memory that was never
        // written reads as zeros and does not count in memoryPagesInUse.
        auto it = pages.find(page);
        if (it == pages.end())
            std::memset(out, 0, n);
        else
            std::memcpy(out, it->second.get() + offset, n);
        out += n;
        address += static_cast<uint32_t>(n);
        bytes -= n;
    }
    return true;
}

// ---- Board

Board::Board() : _state(std::make_unique<State>()) {}

Board::~Board()
{
    stopControl();
    // The clock thread works through a plain pointer to the state, so it has to be stopped and
    // joined before the state is destroyed.
    setClockMode(ClockMode::Manual);
    // An empty path closes an open play log.
    setPlayLog({});
}

Board& Board::instance()
{
    // A process that runs the board on its own (the recorder, a demo) names its scenario file here.
    static Board board;
    // Static initialisers run these steps once, on the first call and in this order. They use
    // `board` directly: calling instance() from within would enter an initialiser that is still
    // running. A failure is reported on stderr and the board is returned all the same.
    static const bool scenarioLoaded = [] {
        const char* path = std::getenv("GRV4SIM_SCENARIO");
        if (!path || !*path)
            return false;
        std::string error;
        if (board.loadScenario(path, &error))
            return true;
        std::fprintf(stderr, "grv4sim: scenario %s not loaded: %s\n", path, error.c_str());
        return false;
    }();
    // ... and the socket through which tests change its inputs while it runs.
    static const bool controlStarted = [] {
        const char* path = std::getenv("GRV4SIM_CONTROL");
        if (!path || !*path)
            return false;
        std::string error;
        if (board.startControl(path, &error))
            return true;
        std::fprintf(stderr, "grv4sim: control socket %s not opened: %s\n", path, error.c_str());
        return false;
    }();
    (void)scenarioLoaded;
    (void)controlStarted;
    static const bool playLogOpen = [] {
        const char* path = std::getenv("GRV4SIM_PLAY_LOG");
        if (!path || !*path)
            return false;
        if (board.setPlayLog(path))
            return true;
        std::fprintf(stderr, "grv4sim: play log %s not opened\n", path);
        return false;
    }();
    (void)playLogOpen;
    return board;
}

void Board::reset()
{
    // Must come before the lock: setClockMode takes the same mutex and waits for the clock thread,
    // which needs that mutex to finish.
    setClockMode(ClockMode::Manual);
    std::lock_guard lock(_state->mutex);
    _state->resetLocked();
}

void Board::setDeviceCount(int count)
{
    std::lock_guard lock(_state->mutex);
    _state->deviceCount = count;
}

void Board::setHardwareState(int state)
{
    std::lock_guard lock(_state->mutex);
    _state->hardwareState = state;
}

int Board::hardwareState() const
{
    std::lock_guard lock(_state->mutex);
    return _state->hardwareState;
}

void Board::setProductId(uint32_t id)
{
    std::lock_guard lock(_state->mutex);
    _state->productId = id;
}

int Board::lcdIntensity() const
{
    std::lock_guard lock(_state->mutex);
    return _state->lcdIntensity;
}

void Board::setAudioLevels(const std::vector<uint32_t>& levels)
{
    std::lock_guard lock(_state->mutex);
    // Cut to 18 because audioLevelsLocked copies the list into an array of that size. A shorter
    // list leaves the remaining levels at zero, and an empty one brings back the levels derived
    // from the tone or the input.
    _state->audioLevels.assign(levels.begin(), levels.begin() + std::min<size_t>(levels.size(), 18));
}

std::vector<uint32_t> Board::audioLevels() const
{
    std::lock_guard lock(_state->mutex);
    const std::array<uint32_t, 18> levels = _state->audioLevelsLocked();
    return {levels.begin(), levels.end()};
}

void Board::setMeterChannelPair(uint32_t selector)
{
    std::lock_guard lock(_state->mutex);
    _state->meterPair = selector;
}

// Levels set by a test take precedence, then the tone, then sound embedded in input 1; without any
// of these the levels are zero.
std::array<uint32_t, 18> Board::State::audioLevelsLocked() const
{
    std::array<uint32_t, 18> levels{};
    if (!audioLevels.empty()) {
        std::copy(audioLevels.begin(), audioLevels.end(), levels.begin());
        return levels;
    }
    // A tone at -20 dBFS on every channel; programme sound from -10 dBFS on channel 1 down 2 dB a channel.
    if (audioTone) {
        // -20 dBFS is a tenth of full scale: 32767 / 10 rounds to 3277. The last two of the 18
        // levels stay zero, here and in the branch below.
        std::fill(levels.begin(), levels.begin() + 16, 3277u);
    } else if (sdi[0].valid && sdi[0].embeddedAudio) {
        // Channel 1 at -10 dBFS gives 32767 * 0.3162, rounded to 10362; channel 6, 10 dB lower,
        // gives 3277 like the tone.
        for (size_t k = 0; k < 16; ++k)
            levels[k] = static_cast<uint32_t>(std::lround(32767.0 * std::pow(10.0, (-10.0 - 2.0 * double(k)) / 20.0)));
    }
    return levels;
}

void Board::setSdiInput(int index, const SdiInputSignal& signal)
{
    // An index outside the four inputs is ignored without a message.
    if (index < 0 || index > 3)
        return;
    std::lock_guard lock(_state->mutex);
    _state->sdi[index] = signal;
    // RP188 timecode arrives with input 1, so changing that signal starts the timecode again from
    // its start value at this frame.
    if (index == 0)
        _state->rp188SetFrame = _state->frame;
}

SdiInputSignal Board::sdiInput(int index) const
{
    std::lock_guard lock(_state->mutex);
    return index >= 0 && index < 4 ? _state->sdi[index] : SdiInputSignal();
}

void Board::unplug(int index)
{
    // Goes through setSdiInput, so a bad index is ignored here too, and unplugging input 1 also
    // restarts the RP188 count.
    setSdiInput(index, SdiInputSignal());
}

void Board::setReference(const ReferenceSignal& signal)
{
    std::lock_guard lock(_state->mutex);
    _state->reference = signal;
}

void Board::setLtc(const TimecodeSignal& signal)
{
    std::lock_guard lock(_state->mutex);
    _state->ltc = signal;
    // Ties the start value to the present frame. Set at frame 100, it has moved on by 30 video
    // frames at frame 130.
    _state->ltcSetFrame = _state->frame;
}

void Board::setRp188(const TimecodeSignal& signal)
{
    std::lock_guard lock(_state->mutex);
    _state->rp188 = signal;
    _state->rp188SetFrame = _state->frame;
}

void Board::addAncPacket(uint64_t frame, const AncPacket& packet)
{
    std::lock_guard lock(_state->mutex);
    // Keyed by the board's frame number; several packets for one frame keep the order in which
    // they were added.
    _state->ancPackets[frame].push_back(packet);
}

void Board::setAncScript(std::function<std::vector<AncPacket>(uint64_t)> script)
{
    std::lock_guard lock(_state->mutex);
    _state->ancScript = std::move(script);
}

// Stops the running clock, if there is one, and then starts a new one for RealTime. In other modes
// no thread runs and frames pass only through tick().
void Board::setClockMode(ClockMode mode, double speed)
{
    std::thread old;
    {
        std::lock_guard lock(_state->mutex);
        _state->clockStop = true;
        _state->interrupt.notify_all();
        // Moved out under the lock but joined after it is released. The clock thread needs the
        // mutex to wake up and see clockStop, so joining while holding it would never end.
        old = std::move(_state->clockThread);
    }
    if (old.joinable())
        old.join();
    std::promise<void> started;
    std::future<void> running = started.get_future();
    {
        std::lock_guard lock(_state->mutex);
        _state->clockMode = mode;
        // A speed outside the limits is replaced by 1.0, not moved to the nearest limit. NaN fails
        // both comparisons and ends up at 1.0 as well.
        _state->speed = speed >= kMinClockSpeed && speed <= kMaxClockSpeed ? speed : 1.0;
        // Cleared before the new thread starts, which would otherwise leave its loop at once.
        _state->clockStop = false;
        if (mode != ClockMode::RealTime)
            return;
        _state->clockTiming = ClockTiming();
        _state->clockThread = std::thread([s = _state.get(), started = std::move(started)]() mutable {
            const bool realTime = raiseClockPriority();
            // Signalled before the thread asks for the mutex, so the starter waits for the
            // priority change alone and not for the first tick.
            started.set_value();
            auto next = std::chrono::steady_clock::now();
            std::unique_lock lock(s->mutex);
            s->clockTiming.realTimePriority = realTime;
            while (!s->clockStop) {
                // Read anew for each tick, so a change of sync format or output rate takes effect
                // with the next frame.
                const GRV4VideoRate rate = s->outputRateLocked();
                // At 29.97 the period is 1001 / 30000 s, about 33.37 ms; a speed of 2 halves it to
                // about 16.68 ms.
                const double period = GRV4VideoFormatInfo::GetVideoRateDuration(rate)
                    / static_cast<double>(GRV4VideoFormatInfo::GetVideoRateScale(rate)) / s->speed;
                const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(period));
                // Counted from the previous due time and not from now, so the lateness of one tick
                // does not shift those that follow.
                next += step;
                // The clock thread uses its own wake-ups; ticks and P2P events share the condition.
                while (!s->clockStop && std::chrono::steady_clock::now() < next)
                    s->interrupt.wait_until(lock, next);
                // A stop request during the wait ends the thread without another tick.
                if (s->clockStop)
                    break;
                // Ticks that were given up move the due time forward by whole steps, which keeps
                // the clock on its original grid.
                next += step * noteTickTime(s->clockTiming, std::chrono::steady_clock::now() - next, step);
                s->tickLocked();
            }
        });
    }
    // Back once the clock runs at its own priority: a thread that started it at ordinary priority
    // and is kept waiting for its processor holds up no tick.
    running.wait();
}

ClockMode Board::clockMode() const
{
    std::lock_guard lock(_state->mutex);
    return _state->clockMode;
}

ClockTiming Board::clockTiming() const
{
    std::lock_guard lock(_state->mutex);
    return _state->clockTiming;
}

void Board::tick(int count)
{
    std::lock_guard lock(_state->mutex);
    // The lock is held across the whole run, so other threads see the board only after the last of
    // these ticks.
    for (int i = 0; i < count; ++i)
        _state->tickLocked();
}

uint64_t Board::frameCount() const
{
    std::lock_guard lock(_state->mutex);
    return _state->frame;
}

GRV4VideoRate Board::outputRate() const
{
    std::lock_guard lock(_state->mutex);
    return _state->outputRateLocked();
}

void Board::injectFailure(const std::string& call, int status, int count)
{
    std::lock_guard lock(_state->mutex);
    // Replaces an earlier failure for the same key, including what was left of its count.
    _state->failures[call] = {status, count};
}

void Board::clearFailures()
{
    std::lock_guard lock(_state->mutex);
    // Widgets that were removed or given another class come back as well, not just the failing
    // calls.
    _state->failures.clear();
    _state->absent.clear();
    _state->wrongClass.clear();
    _state->pendingTimeouts = 0;
    _state->pendingDmaErrors = 0;
}

void Board::removeWidget(GRV4WidgetType type, unsigned index)
{
    std::lock_guard lock(_state->mutex);
    _state->absent.insert({type, index});
}

void Board::replaceWidgetClass(GRV4WidgetType type, unsigned index)
{
    std::lock_guard lock(_state->mutex);
    _state->wrongClass.insert({type, index});
}

void Board::injectInterruptTimeouts(int count)
{
    std::lock_guard lock(_state->mutex);
    // Sets the number still to come and does not add to one already pending; injectDmaErrors works
    // the same way.
    _state->pendingTimeouts = count;
}

void Board::injectDmaErrors(int count)
{
    std::lock_guard lock(_state->mutex);
    _state->pendingDmaErrors = count;
}

std::vector<JournalEntry> Board::journal() const
{
    std::lock_guard lock(_state->mutex);
    return _state->journal;
}

std::vector<std::string> Board::journalLines() const
{
    std::vector<std::string> lines;
    // journal() hands back a copy, so the lock is held for copying only and not while the lines
    // are put together.
    for (const JournalEntry& e : journal())
        lines.push_back(e.object + "." + e.call + "(" + e.args + ") = " + std::to_string(e.status));
    return lines;
}

void Board::clearJournal()
{
    std::lock_guard lock(_state->mutex);
    _state->journal.clear();
}

GRV4VideoSource Board::crosspoint(const std::string& widget, const std::string& input) const
{
    std::lock_guard lock(_state->mutex);
    auto it = _state->crosspoints.find(widget + "." + input);
    // An input never routed and one routed to GRV4_VideoSource_None look the same to the caller.
    return it == _state->crosspoints.end() ? GRV4_VideoSource_None : static_cast<GRV4VideoSource>(it->second);
}

std::map<std::string, GRV4VideoSource> Board::crosspoints() const
{
    std::lock_guard lock(_state->mutex);
    std::map<std::string, GRV4VideoSource> out;
    for (const auto& [key, source] : _state->crosspoints)
        out[key] = static_cast<GRV4VideoSource>(source);
    return out;
}

// The readable counterpart of pictureLocked: one line per hop. It shows the routing alone, so it
// does not go from a frame buffer player to the capture that filled its memory and does not ask
// whether an input is locked.
std::vector<std::string> Board::traceBack(const std::string& widget, const std::string& input) const
{
    std::vector<std::string> trace;
    std::string current = widget + "." + input;
    for (int hop = 0; hop < 32; ++hop) {
        // The lock is taken afresh for each hop and released before the text is built, so routing
        // changed meanwhile can show in the later lines.
        const GRV4VideoSource source = [&] {
            std::lock_guard lock(_state->mutex);
            auto it = _state->crosspoints.find(current);
            return it == _state->crosspoints.end() ? GRV4_VideoSource_None : static_cast<GRV4VideoSource>(it->second);
        }();
        if (source == GRV4_VideoSource_None) {
            trace.push_back(current + " <- (not routed)");
            break;
        }
        const SourceRow* row = nullptr;
        for (const SourceRow& r : kSources)
            if (source >= r.first && source <= r.last)
                row = &r;
        // A number outside the table is reported as it is, which makes a wrong route visible where
        // pictureLocked would only show black.
        if (!row) {
            trace.push_back(current + " <- " + std::to_string(source) + " (unknown source)");
            break;
        }
        const unsigned index = row->step ? static_cast<unsigned>(source - row->first) / row->step : 0;
        const std::string producer = row->type == GRV4_WidgetType_None ? "" : widgetLabel(row->type, index);
        if (!row->input) {
            std::string origin = row->origin;
            if (row->type == GRV4_WidgetType_SDIInput) {
                // Appended piece by piece: g++ 12 at -O3 warns falsely about " " + std::string.
                origin += ' ';
                origin += std::to_string(index + 1);
                // The first of an input's three numbers is link A, the other two are link B: 71 is
                // input 1 link A, 72 and 73 are link B.
                origin += (source - row->first) % 3 ? " link B" : " link A";
            }
            // Black has no widget behind it, so the producer and its leading space are left out:
            // "csc[0].Input <- 8 (black)".
            trace.push_back(current + " <- " + std::to_string(source) + (producer.empty() ? "" : " " + producer) +
                            " (" + origin + ")");
            break;
        }
        trace.push_back(current + " <- " + std::to_string(source) + " " + producer);
        current = producer + "." + row->input;
    }
    return trace;
}

std::string Board::setting(const std::string& widget, const std::string& name) const
{
    std::lock_guard lock(_state->mutex);
    return _state->settingLocked(widget, name);
}

int Board::openHandles() const
{
    std::lock_guard lock(_state->mutex);
    return _state->openHandles;
}

CaptureBacklog Board::captureBacklog() const
{
    std::lock_guard lock(_state->mutex);
    CaptureBacklog backlog;
    for (const GRV4Sequencer* seq : _state->running) {
        for (const GRV4Track* track : seq->tracks()) {
            if (!track->captures() || !track->transfers())
                continue;
            // Level and queue size come from the same track, so they can be compared. With >= a
            // track at level 0 still supplies its queue size, and of equal levels the last one
            // visited wins.
            if (track->level() >= backlog.level) {
                backlog.level = track->level();
                // At least 1, so a caller can divide the level by it.
                backlog.queueSize = static_cast<unsigned>(std::max(1, seq->queueSize()));
            }
            // The largest count of any one such track, not a sum; it may come from a different
            // track than the level.
            backlog.dropped = std::max<uint64_t>(backlog.dropped, track->dropped());
        }
    }
    return backlog;
}

bool Board::writeMemory(uint32_t address, const void* data, size_t bytes)
{
    std::lock_guard lock(_state->mutex);
    return _state->writeMemoryLocked(address, data, bytes);
}

bool Board::readMemory(uint32_t address, void* data, size_t bytes) const
{
    std::lock_guard lock(_state->mutex);
    return _state->readMemoryLocked(address, data, bytes);
}

size_t Board::memoryPagesInUse() const
{
    std::lock_guard lock(_state->mutex);
    return _state->pages.size();
}

void Board::setProResRingSize(int frames)
{
    std::lock_guard lock(_state->mutex);
    // A ring of zero or fewer frames is raised to 1.
    _state->ringSize = std::max(1, frames);
}

int Board::proResRingSize() const
{
    std::lock_guard lock(_state->mutex);
    return _state->ringSize;
}

void Board::setDecoderChecking(bool on)
{
    std::lock_guard lock(_state->mutex);
    _state->decoderChecking = on;
}

bool Board::setPlayLog(const std::string& path)
{
    std::lock_guard lock(_state->mutex);
    // The old log is closed before the new one is opened, so if opening fails, no log is left.
    if (_state->playLog)
        std::fclose(_state->playLog);
    _state->playLog = nullptr;
    // Closing leaves decoder checking as it was; only opening a log switches it on.
    if (path.empty())
        return true;
    // Opened for appending, so lines from earlier runs are kept.
    _state->playLog = std::fopen(path.c_str(), "a");
    if (_state->playLog)
        _state->decoderChecking = true;
    return _state->playLog != nullptr;
}

std::vector<PlayedFrame> Board::playedFrames() const
{
    std::lock_guard lock(_state->mutex);
    return _state->played;
}

std::vector<std::pair<uint32_t, uint32_t>> Board::writtenTimecodes() const
{
    std::lock_guard lock(_state->mutex);
    return _state->writtenTimecodes;
}

std::vector<InsertedAncillary> Board::insertedAncillary() const
{
    std::lock_guard lock(_state->mutex);
    return _state->ancInserted;
}

PictureContent Board::pictureAt(const std::string& widget, const std::string& input) const
{
    std::lock_guard lock(_state->mutex);
    return _state->pictureLocked(widget, input);
}

uint64_t Board::audioSamplesPlayed() const
{
    std::lock_guard lock(_state->mutex);
    return _state->audioSamplesPlayed;
}

std::vector<std::string> Board::p2pSent() const
{
    std::lock_guard lock(_state->mutex);
    std::vector<std::string> sent;
    for (const P2PMessage& message : _state->p2pSent)
        if (message.channel == 2)
            sent.push_back(message.bytes);
    return sent;
}

std::vector<P2PMessage> Board::p2pSentMessages() const
{
    std::lock_guard lock(_state->mutex);
    return {_state->p2pSent.begin(), _state->p2pSent.end()};
}

bool Board::p2pTakeSent(int channel, P2PMessage& message)
{
    std::lock_guard lock(_state->mutex);
    return _state->p2pTakeSentLocked(channel, message);
}

void Board::p2pQueueMessage(const std::string& bytes)
{
    // Queues on channel 2 with kind 1 and drops the result: if the inbox is full, the message is
    // lost without notice. The other overload reports that.
    p2pQueueMessage(2, 1, bytes);
}

bool Board::p2pQueueMessage(int channel, int kind, const std::string& bytes)
{
    std::lock_guard lock(_state->mutex);
    return _state->p2pQueueLocked(channel, kind, bytes);
}

void Board::setP2PBusy(int count)
{
    std::lock_guard lock(_state->mutex);
    // While this is not zero, the tick raises no P2P send interrupt.
    _state->p2pBusy = count;
}

} // namespace grv4sim
