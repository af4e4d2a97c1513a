// The board's widgets on the simulated board.
#include "grv4widgets.h"

#include "grv4simboard.h"
#include "grv4simswitches.h"

#include <chrono>
#include <cstring>
#include <thread>

using grv4sim::argText;
using grv4sim::board;
using grv4sim::kOk;
using grv4sim::state;

namespace {

// Renders a configuration as one line of text that callers use both as the journalled argument and
// as the stored setting, for instance "format 7 YUV" for a non-RGB configuration whose format
// number is 7. A null pointer gives "null", so callers may build the text before they have checked
// the pointer.
std::string cfgText(const GRV4VideoConfiguration* config)
{
    if (!config)
        return "null";
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    config->GetVideoFormat(format);
    return "format " + std::to_string(format) + (config->IsColorSpaceRGB() ? " RGB" : " YUV");
}

// Takes a reference, so callers check their pointer first. The three locals start at None and 0
// and are then filled through the getters' reference parameters. The result reads like "format 7
// pixel 2 channel 0", with enum values printed as plain numbers.
std::string frameBufferText(const GRV4FrameBufferConfiguration& config)
{
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    GRV4PixelFormat pixelFormat = GRV4_PixelFormat_None;
    int channel = 0;
    config.GetVideoFormat(format);
    config.GetPixelFormat(pixelFormat);
    config.GetVideoChannel(channel);
    return "format " + std::to_string(format) + " pixel " + std::to_string(pixelFormat) + " channel " +
           std::to_string(channel);
}

// Works like cfgText for a transport: null becomes "null", anything else becomes text such as "map
// 1 link 0". The callers join the two texts with ", " to describe a configuration and its
// transport in one setting.
std::string transportText(const GRV4SDITransport* transport)
{
    if (!transport)
        return "null";
    int map = 0;
    GRV4TransportLink link = GRV4_TransportLink_Default;
    transport->GetTransportMap(map);
    transport->GetTransportLink(link);
    return "map " + std::to_string(map) + " link " + std::to_string(link);
}

// Gives GRV4_VideoFormat_None for a null pointer, so the result can be used without a separate
// check at the call.
GRV4VideoFormat formatOf(const GRV4VideoConfiguration* config)
{
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    if (config)
        config->GetVideoFormat(format);
    return format;
}

// What SDI input `index` reports for the scenario's signal.
GRV4SDIInputStatus inputStatus(int index)
{
    // The flags form a chain in which each one needs the one before it: valid needs present,
    // vpidPresent needs valid, and vpidValid needs vpidPresent. A scenario with present false but
    // valid and vpidPresent true therefore reports false for all four flags. Keep this order,
    // because each line reads the flag set just above it.
    const grv4sim::SdiInputSignal& signal = state().sdi[index];
    GRV4SDIInputStatus status;
    status.hardwarePresent = signal.present;
    status.valid = signal.present && signal.valid;
    status.vpidPresent = status.valid && signal.vpidPresent;
    status.vpidValid = status.vpidPresent && signal.vpidValid;
    // Without a valid signal, videoConfig and sdiTransport keep the values they were constructed
    // with.
    if (status.valid) {
        status.videoConfig.SetDefaultFormat(signal.format);
        // RGB is laid over the default configuration, with colour space and 4:4:4 sampling set as
        // a pair. This has to come before the transport is built, since the transport is derived
        // from the finished videoConfig.
        if (signal.rgb) {
            status.videoConfig.SetVideoColorSpace(GRV4_VideoColorSpace_RGB);
            status.videoConfig.SetVideoSampling(GRV4_VideoSampling_444);
        }
        status.sdiTransport = GRV4SDITransport(status.videoConfig, signal.map, GRV4_TransportLink_Default);
    }
    return status;
}

// Interrupt sources a mask covers.
constexpr int kSources[] = {GRV4_InterruptSource_SDIInput1Frame, GRV4_InterruptSource_SDIInput2Frame,
                            GRV4_InterruptSource_SDIInput3Frame, GRV4_InterruptSource_SDIInput4Frame,
                            GRV4_InterruptSource_VideoOutputFrame, GRV4_InterruptSource_P2PSend,
                            GRV4_InterruptSource_P2PReceive};

// Turns a source number into its single mask bit: source 3 gives 8. The "& 63" keeps the shift
// below the width of the 64-bit type, where a larger shift would be undefined; the price is that
// numbers 64 apart share a bit, so 66 gives the same mask as 2.
uint64_t maskOf(int source)
{
    return uint64_t{1} << (source & 63);
}

} // namespace

// ---- control, registers, DMA

GRV4MirexNovaControlWidget::GRV4MirexNovaControlWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_MirexNovaControl, index)
{
}

// ---- GRV4MirexNovaBootWidget

GRV4MirexNovaBootWidget::GRV4MirexNovaBootWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_MirexNovaBoot, index)
{
}

// Shows the pattern used by the simple getters here: op gets the method name, the argument text
// and a lambda that copies a field of the board state into the caller's reference. The lambdas use
// state() and its "Locked" helpers without taking the mutex, whereas code here that works outside
// op locks s.mutex itself.
int GRV4MirexNovaBootWidget::GetProductID(uint32_t& id)
{
    return op("GetProductID", std::string(), [&] {
        id = state().productId;
        return kOk;
    });
}

int GRV4MirexNovaBootWidget::SetLCDIntensity(unsigned short intensity)
{
    return op("SetLCDIntensity", argText(intensity), [&] {
        // Accepts 0 to 15. A value of 16 returns BadArgument before either store, so both the
        // state field and the recorded setting keep their earlier value. The cast to int is needed
        // because all return statements of a lambda must deduce the same type and kOk is an int.
        if (intensity > 15)
            return static_cast<int>(GRV4_Status_BadArgument);
        // The value goes to two places: a typed field that simulation code can read directly, and
        // a text setting under the method's name. Setters of this kind must update both, or the
        // two views of the board drift apart.
        state().lcdIntensity = intensity;
        setSetting("SetLCDIntensity", argText(intensity));
        return kOk;
    });
}

GRV4RegisterIO::GRV4RegisterIO(GRV4Device* device, unsigned index) : GRV4Widget(device, GRV4_WidgetType_RegisterIO, index)
{
}

int GRV4RegisterIO::ReadRegister(unsigned offset, uint32_t& value)
{
    // Only the offset is journalled, since the value is an output. Board::readRegister reports
    // success as a bool, which is mapped here to kOk or Failure.
    return op("ReadRegister", argText(offset), [&] {
        return grv4sim::Board::readRegister(offset, value) ? kOk : GRV4_Status_Failure;
    });
}

int GRV4RegisterIO::WriteRegister(unsigned offset, uint32_t value)
{
    return op("WriteRegister", argText(offset, value), [&] {
        return grv4sim::Board::writeRegister(offset, value) ? kOk : GRV4_Status_Failure;
    });
}

GRV4DmaIO::GRV4DmaIO(GRV4Device* device, unsigned index) : GRV4Widget(device, GRV4_WidgetType_DmaIO, index) {}

// Common path for both directions; WriteToBoard and ReadFromBoard only choose the direction and
// forward. The checks run in a fixed order: null buffer, then a planned DMA error, then the
// direction.
int GRV4DmaIO::Transfer(GRV4DmaDirection direction, void* hostBuffer, unsigned boardAddress, unsigned byteCount)
{
    return op("Transfer", argText(direction, hostBuffer, boardAddress, byteCount), [&] {
        grv4sim::Board::State& s = state();
        if (!hostBuffer)
            return static_cast<int>(GRV4_Status_BadArgument);
        // Each planned error is used up by one transfer and returned before any board memory is
        // touched. With pendingDmaErrors at 2, the next two transfers with a buffer fail and the
        // third one runs. A call with a null buffer has already returned above and does not use
        // one up.
        if (s.pendingDmaErrors > 0) {
            --s.pendingDmaErrors;
            return static_cast<int>(GRV4_Status_DmaError);
        }
        bool done = false;
        // The direction decides which side hostBuffer is on: source for ToBoard, destination for
        // FromBoard. Any other value is a bad argument, not a DMA error.
        if (direction == GRV4_DmaDirection_ToBoard)
            done = s.writeMemoryLocked(boardAddress, hostBuffer, byteCount);
        else if (direction == GRV4_DmaDirection_FromBoard)
            done = s.readMemoryLocked(boardAddress, hostBuffer, byteCount);
        else
            return static_cast<int>(GRV4_Status_BadArgument);
        // A false result from the memory helpers comes back as DmaError, the same status as a
        // planned error, so a caller cannot tell the two apart by status alone.
        return done ? kOk : static_cast<int>(GRV4_Status_DmaError);
    });
}

int GRV4DmaIO::WriteToBoard(const void* hostBuffer, unsigned boardAddress, unsigned byteCount)
{
    // The const_cast is needed because Transfer takes one non-const pointer for both directions.
    // With ToBoard the buffer is passed on only as the source for writeMemoryLocked. The call goes
    // through op as "Transfer", not under this method's name.
    return Transfer(GRV4_DmaDirection_ToBoard, const_cast<void*>(hostBuffer), boardAddress, byteCount);
}

int GRV4DmaIO::ReadFromBoard(void* hostBuffer, unsigned boardAddress, unsigned byteCount)
{
    return Transfer(GRV4_DmaDirection_FromBoard, hostBuffer, boardAddress, byteCount);
}

// ---- interrupts

GRV4InterruptIO::GRV4InterruptIO(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_InterruptIO, index)
{
}

// Defined here, where SwitchWatch is a complete type, because destroying the owned _switches
// object needs its full definition.
GRV4InterruptIO::~GRV4InterruptIO() = default;

// Has two separate paths. The push button is served by a SwitchWatch and uses the fault name
// "WaitForInterrupt"; every other source becomes a one-bit mask for WaitForInterrupts and so uses
// the fault name "WaitForInterrupts". A test that plans a fault must use the name that matches the
// source.
int GRV4InterruptIO::WaitForInterrupt(GRV4InterruptSource source, int milliseconds)
{
    if (source == GRV4_InterruptSource_PushButton) {
        // Not journalled: the panel waits here once a second for as long as it runs.
        if (const int status = injected("WaitForInterrupt"); status < 1)
            return status;
        bool interruptOff = false;
        {
            // The mutex is held only for this block. The flag is copied out so that the sleep and
            // the switch wait below run without the lock and do not stall other threads that need
            // the board state.
            grv4sim::Board::State& s = state();
            std::lock_guard lock(s.mutex);
            // pendingTimeouts is shared with WaitForInterrupts, so a planned time-out goes to
            // whichever waiter arrives first. It is returned at once, without waiting for the
            // given time.
            if (s.pendingTimeouts > 0) {
                --s.pendingTimeouts;
                return GRV4_Status_Timeout;
            }
            interruptOff = s.pushButtonInterruptOff;
        }
        // With the interrupt switched off only the time-out wakes the waiter.
        if (interruptOff) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            return GRV4_Status_Timeout;
        }
        // The watch is created on the first push-button wait that gets this far and is then kept,
        // so later waits use the same object and whatever it holds from earlier ones.
        if (!_switches)
            _switches = std::make_unique<grv4sim::SwitchWatch>();
        return _switches->wait(milliseconds) ? kOk : GRV4_Status_Timeout;
    }
    uint64_t fired = 0;
    // The fired mask can be dropped because only one source was asked for. Success2 is translated
    // to kOk, so callers of the single-source wait see the ordinary success value; time-outs and
    // injected statuses pass through unchanged.
    const int status = WaitForInterrupts(maskOf(source), milliseconds, fired);
    return status == GRV4_Status_Success2 ? kOk : status;
}

// Waits until at least one source in the mask has a new interrupt, and reports all sources that
// had one. Detection compares counters instead of clearing flags, so several threads can wait for
// the same source and each sees the event. Success is Success2, not kOk, and fired is 0 on every
// other result.
int GRV4InterruptIO::WaitForInterrupts(uint64_t mask, int milliseconds, uint64_t& fired)
{
    fired = 0;
    if (const int status = injected("WaitForInterrupts"); status < 1)
        return record("WaitForInterrupts", argText(mask, milliseconds), status);
    grv4sim::Board::State& s = state();
    std::unique_lock lock(s.mutex);
    // A planned time-out is consumed under the mutex, but the lock is released before record is
    // called. The other record calls in these widgets are also made without holding the mutex.
    if (s.pendingTimeouts > 0) {
        --s.pendingTimeouts;
        lock.unlock();
        return record("WaitForInterrupts", argText(mask, milliseconds), GRV4_Status_Timeout);
    }
    // Snapshot of the counters of the requested sources. It is taken under the same lock that the
    // wait then releases, so an interrupt raised between snapshot and wait cannot be lost.
    // Interrupts from before this call do not count.
    std::map<int, uint64_t> before;
    // Only sources listed in kSources are looked at. A mask with no bit from that list leaves the
    // snapshot empty, and the call then waits the full time and returns Timeout.
    for (int source : kSources)
        if (mask & maskOf(source))
            before[source] = s.interruptCount[source];
    // wait_for releases the mutex while sleeping and holds it again whenever the predicate runs,
    // so the counters are read consistently. The predicate also filters wake-ups meant for someone
    // else, such as a P2P waiter on the same condition variable. A negative time is raised to 0,
    // which makes the call a single check.
    const bool came = s.interrupt.wait_for(lock, std::chrono::milliseconds(std::max(0, milliseconds)), [&] {
        for (const auto& [source, count] : before)
            if (s.interruptCount[source] != count)
                return true;
        return false;
    });
    if (!came)
        return GRV4_Status_Timeout;
    // The lock is still held, so the counters match those the predicate saw. More than one bit can
    // be set: if SDI input 1 and the video output both advanced, fired holds both of their bits.
    for (const auto& [source, count] : before)
        if (s.interruptCount[source] != count)
            fired |= maskOf(source);
    return GRV4_Status_Success2;
}

// Uses the same maskOf as WaitForInterrupts, so masks obtained here can be combined with OR and
// passed to that method.
int GRV4InterruptIO::SourceToMask(GRV4InterruptSource source, uint64_t& mask)
{
    return op("SourceToMask", argText(source), [&] {
        mask = maskOf(source);
        return kOk;
    });
}

// ---- ancillary extractor

GRV4AncExtractorV2Widget::GRV4AncExtractorV2Widget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_AncExtractor, index)
{
}

int GRV4AncExtractorV2Widget::EnableExtraction()
{
    // Enable and disable write the same key, "Extraction", in place of their own method names. The
    // setting then holds the current state, "1" or "0", instead of two entries that could
    // contradict each other.
    return op("EnableExtraction", std::string(), [&] {
        state().ancExtraction = true;
        setSetting("Extraction", "1");
        return kOk;
    });
}

int GRV4AncExtractorV2Widget::DisableExtraction()
{
    return op("DisableExtraction", std::string(), [&] {
        state().ancExtraction = false;
        setSetting("Extraction", "0");
        return kOk;
    });
}

int GRV4AncExtractorV2Widget::SetExtractionMode(int mode)
{
    // Plain setters such as this one only hand the method name and the value as text to setValue;
    // no typed field of the board state is set here.
    return setValue("SetExtractionMode", argText(mode));
}

int GRV4AncExtractorV2Widget::SetConfiguration(GRV4AncBufferConfiguration* config)
{
    // The argument text is evaluated before op runs, so it needs its own null test in addition to
    // the one in the lambda. A null configuration is thus still journalled, as "null", before
    // BadArgument is returned.
    return op("SetConfiguration", config ? argText(config->GetBufferBaseAddress(), config->GetBufferSize()) : "null", [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        // Address and size are stored together within one op call, so code that reads them under
        // the same protection sees a matching pair.
        state().ancBufferAddress = config->GetBufferBaseAddress();
        state().ancBufferSize = config->GetBufferSize();
        setSetting("SetConfiguration", argText(config->GetBufferBaseAddress(), config->GetBufferSize()));
        return kOk;
    });
}

int GRV4AncExtractorV2Widget::SetSourceConfiguration(GRV4VideoConfiguration* config, GRV4SDITransport* transport)
{
    // The text is built once and used for both the journal and the setting. A null transport is
    // accepted and shows as "null" after the comma, while a null config is rejected in the lambda.
    const std::string args = cfgText(config) + ", " + transportText(transport);
    return op("SetSourceConfiguration", args, [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        setSetting("SetSourceConfiguration", args);
        return kOk;
    });
}

int GRV4AncExtractorV2Widget::SetHancCEnable(bool enable)
{
    return setValue("SetHancCEnable", argText(enable));
}

int GRV4AncExtractorV2Widget::SetVancCEnable(bool enable)
{
    return setValue("SetVancCEnable", argText(enable));
}

int GRV4AncExtractorV2Widget::GetPacketIgnoreDIDs(uint8_t* dids)
{
    return op("GetPacketIgnoreDIDs", std::string(), [&] {
        if (!dids)
            return static_cast<int>(GRV4_Status_BadArgument);
        // Copies the whole table. The caller passes no length, so its buffer must have room for
        // ancIgnoreDIDs.size() bytes.
        std::memcpy(dids, state().ancIgnoreDIDs.data(), state().ancIgnoreDIDs.size());
        return kOk;
    });
}

int GRV4AncExtractorV2Widget::SetPacketIgnoreDIDs(const uint8_t* dids)
{
    return op("SetPacketIgnoreDIDs", std::string(), [&] {
        if (!dids)
            return static_cast<int>(GRV4_Status_BadArgument);
        // Replaces the whole table, so dids must point to ancIgnoreDIDs.size() readable bytes. The
        // journal entry has no arguments; the contents are visible only in the setting written
        // below.
        std::memcpy(state().ancIgnoreDIDs.data(), dids, state().ancIgnoreDIDs.size());
        std::string text;
        // Builds a list separated by spaces. The empty test leaves out the separator before the
        // first entry, so bytes 96, 97 and 0 become "96 97 0".
        for (uint8_t did : state().ancIgnoreDIDs)
            text += (text.empty() ? "" : " ") + std::to_string(did);
        setSetting("SetPacketIgnoreDIDs", text);
        return kOk;
    });
}

int GRV4AncExtractorV2Widget::SetAnalogStartLineField1(int line)
{
    return setValue("SetAnalogStartLineField1", argText(line));
}

int GRV4AncExtractorV2Widget::SetAnalogYCaptureField1(uint32_t mask)
{
    return setValue("SetAnalogYCaptureField1", argText(mask));
}

int GRV4AncExtractorV2Widget::SetAnalogCCaptureField1(uint32_t mask)
{
    return setValue("SetAnalogCCaptureField1", argText(mask));
}

int GRV4AncExtractorV2Widget::GetTimecodeStatus(bool& present, uint8_t& payloadType)
{
    return op("GetTimecodeStatus", std::string(), [&] {
        // Timecode counts as present only when the scenario supplies RP188 and the first SDI input
        // is valid. Input 0 is used whatever the widget's own index is. The payload type is
        // reported as 0 in either case.
        present = state().rp188.present && state().sdi[0].valid;
        payloadType = 0;
        return kOk;
    });
}

int GRV4AncExtractorV2Widget::GetTimecode(uint32_t& word1, uint32_t& word2)
{
    return op("GetTimecode", std::string(), [&] {
        grv4sim::Board::State& s = state();
        // Uses the same helper as the LTC widget, which passes true as the first argument where
        // this one passes false. A false result means no timecode is available and becomes
        // NotReady.
        return s.inputTimecodeLocked(false, s.frame, word1, word2) ? kOk : static_cast<int>(GRV4_Status_NotReady);
    });
}

// ---- audio buffer

GRV4AudioBufferWidget::GRV4AudioBufferWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_AudioBuffer, index)
{
}

int GRV4AudioBufferWidget::SetCaptureEnable(bool enable)
{
    return op("SetCaptureEnable", argText(enable), [&] {
        state().audioCaptureEnable = enable;
        setSetting("SetCaptureEnable", argText(enable));
        return kOk;
    });
}

int GRV4AudioBufferWidget::SetPlaybackEnable(bool enable)
{
    return op("SetPlaybackEnable", argText(enable), [&] {
        state().audioPlaybackEnable = enable;
        setSetting("SetPlaybackEnable", argText(enable));
        return kOk;
    });
}

int GRV4AudioBufferWidget::SetOutputMute(bool mute)
{
    return setValue("SetOutputMute", argText(mute));
}

int GRV4AudioBufferWidget::SetAnalogInputGain(int gain)
{
    // Gains 1 to 4 are valid; 0 and 5 are rejected. The refusal goes through record so that the
    // failed call leaves a trace, and it returns before setValue, so the previous gain setting
    // stays.
    if (gain < 1 || gain > 4)
        return record("SetAnalogInputGain", argText(gain), GRV4_Status_BadArgument);
    return setValue("SetAnalogInputGain", argText(gain));
}

int GRV4AudioBufferWidget::SetConfiguration(GRV4RingBufferConfiguration* config)
{
    // Tests for null while building the text, because this runs before the lambda's own check. The
    // same string is later stored as the setting, so journal and setting agree.
    const std::string args =
        config ? argText(config->GetCaptureBufferAddress(), config->GetRingBufferSize()) : std::string("null");
    return op("SetConfiguration", args, [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        state().audioRingAddress = config->GetCaptureBufferAddress();
        state().audioRingSize = config->GetRingBufferSize();
        setSetting("SetConfiguration", args);
        return kOk;
    });
}

int GRV4AudioBufferWidget::SetAudioSource(int source)
{
    return op("SetAudioSource", argText(source), [&] {
        state().audioSource = source;
        setSetting("SetAudioSource", argText(source));
        return kOk;
    });
}

int GRV4AudioBufferWidget::SetHeadphoneSource(GRV4AudioHeadphoneSource source)
{
    return setValue("SetHeadphoneSource", argText(source));
}

int GRV4AudioBufferWidget::SetCaptureSDIClock(bool sdiClock)
{
    return setValue("SetCaptureSDIClock", argText(sdiClock));
}

int GRV4AudioBufferWidget::SetSampleEndian(bool bigEndian)
{
    return setValue("SetSampleEndian", argText(bigEndian));
}

int GRV4AudioBufferWidget::SetCaptureWriteOffset(unsigned offset)
{
    return setValue("SetCaptureWriteOffset", argText(offset));
}

int GRV4AudioBufferWidget::SetStreamReadOffset(GRV4AudioStream stream, unsigned offset)
{
    // Both arguments go into one value under a single key, so the setting shows the most recent
    // call, whichever stream it was for.
    return setValue("SetStreamReadOffset", argText(stream, offset));
}

int GRV4AudioBufferWidget::SetCaptureTone(bool tone)
{
    return op("SetCaptureTone", argText(tone), [&] {
        state().audioTone = tone;
        setSetting("SetCaptureTone", argText(tone));
        return kOk;
    });
}

int GRV4AudioBufferWidget::SetPassThroughEnable(bool enable)
{
    return setValue("SetPassThroughEnable", argText(enable));
}

// Works outside op, so it handles planned faults and locking itself, and a successful read is not
// passed to record. The caller's array must have room for 18 values, the fixed size of the array
// copied below.
int GRV4AudioBufferWidget::GetAudioInputLevels(uint32_t* levels)
{
    if (const int status = injected("GetAudioInputLevels"); status < 1)
        return status;
    if (!levels)
        return GRV4_Status_BadArgument;
    grv4sim::Board::State& s = state();
    // Needed because audioLevelsLocked expects the board mutex to be held. It is taken only after
    // the early returns, which touch no board state here.
    std::lock_guard lock(s.mutex);
    const std::array<uint32_t, 18> now = s.audioLevelsLocked();
    std::copy(now.begin(), now.end(), levels);
    return kOk;
}

// Follows the same pattern as GetAudioInputLevels: planned fault first, then the null check, then
// a read under the mutex.
int GRV4AudioBufferWidget::GetMeterChannelPair(uint32_t* selector)
{
    if (const int status = injected("GetMeterChannelPair"); status < 1)
        return status;
    if (!selector)
        return GRV4_Status_BadArgument;
    grv4sim::Board::State& s = state();
    std::lock_guard lock(s.mutex);
    *selector = s.meterPair;
    return kOk;
}

// ---- HDMI output

GRV4HDMI4kOutV2Widget::GRV4HDMI4kOutV2Widget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_HDMI4kOut, index)
{
}

int GRV4HDMI4kOutV2Widget::SetVendorName(const std::string& name)
{
    return setValue("SetVendorName", argText(name));
}

int GRV4HDMI4kOutV2Widget::SetProductName(const std::string& name)
{
    return setValue("SetProductName", argText(name));
}

int GRV4HDMI4kOutV2Widget::SetSourceAudioMode(GRV4AudioFormat format)
{
    return setValue("SetSourceAudioMode", argText(format));
}

int GRV4HDMI4kOutV2Widget::SetAudioMute(bool mute)
{
    return setValue("SetAudioMute", argText(mute));
}

int GRV4HDMI4kOutV2Widget::SetDynamicMode(bool dynamic)
{
    return op("SetDynamicMode", argText(dynamic), [&] {
        state().hdmiDynamic = dynamic;
        setSetting("SetDynamicMode", argText(dynamic));
        return kOk;
    });
}

int GRV4HDMI4kOutV2Widget::GetDynamicMode(bool& dynamic)
{
    return op("GetDynamicMode", std::string(), [&] {
        dynamic = state().hdmiDynamic;
        return kOk;
    });
}

int GRV4HDMI4kOutV2Widget::UpdateConfiguration()
{
    // The setters of this widget store their values straight away, so no pending values are left
    // to apply here. The call still goes through op, like the other methods.
    return op("UpdateConfiguration", std::string(), [] { return kOk; });
}

int GRV4HDMI4kOutV2Widget::SetVideoSourceA(GRV4VideoSource source)
{
    // setSource takes the method name for the journal, the name of the widget's input, and the
    // source to connect to it. Widgets with several inputs use a different name for each, so that
    // one connection does not replace another.
    return setSource("SetVideoSourceA", "A", source);
}

int GRV4HDMI4kOutV2Widget::SetCenterCut(bool enable)
{
    return setValue("SetCenterCut", argText(enable));
}

int GRV4HDMI4kOutV2Widget::SetSourceConfiguration(GRV4VideoConfiguration* config)
{
    // The check has to come before setValue. cfgText accepts null and returns "null", so without
    // it a null pointer would be stored as though it were a configuration.
    if (!config)
        return record("SetSourceConfiguration", "null", GRV4_Status_BadArgument);
    return setValue("SetSourceConfiguration", cfgText(config));
}

int GRV4HDMI4kOutV2Widget::DisableOutput()
{
    // There is no argument to record, so a fixed word marks that the call was made.
    return setValue("DisableOutput", "disabled");
}

// ---- LTC

GRV4LTCIOWidget::GRV4LTCIOWidget(GRV4Device* device, unsigned index) : GRV4Widget(device, GRV4_WidgetType_LTCIO, index) {}

int GRV4LTCIOWidget::SetConfiguration(GRV4VideoConfiguration* config)
{
    if (!config)
        return record("SetConfiguration", "null", GRV4_Status_BadArgument);
    return setValue("SetConfiguration", cfgText(config));
}

int GRV4LTCIOWidget::GetTimecode(uint32_t& word1, uint32_t& word2)
{
    return op("GetTimecode", std::string(), [&] {
        grv4sim::Board::State& s = state();
        // Passing true selects the LTC side of the helper that the ancillary extractor calls with
        // false. Both pass the current board frame, so the two timecodes are worked out for the
        // same moment.
        return s.inputTimecodeLocked(true, s.frame, word1, word2) ? kOk : static_cast<int>(GRV4_Status_NotReady);
    });
}

int GRV4LTCIOWidget::GetVideoRate(GRV4VideoRate& rate)
{
    return op("GetVideoRate", std::string(), [&] {
        // LTC must be present, but the rate returned is the board's output rate, the same value
        // the sync generator reports. Without LTC the caller's rate is left untouched.
        if (!state().ltc.present)
            return static_cast<int>(GRV4_Status_NotReady);
        rate = state().outputRateLocked();
        return kOk;
    });
}

// ---- sync generator

GRV4SyncGeneratorWidget::GRV4SyncGeneratorWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_SyncGenerator, index)
{
}

int GRV4SyncGeneratorWidget::SetReferenceSource(int source)
{
    return op("SetReferenceSource", argText(source), [&] {
        // Valid sources are 1 to 6; 0 and 7 are rejected and the earlier choice stays.
        // GetReferenceLocked gives these numbers their meaning and must be changed together with
        // this range.
        if (source < 1 || source > 6)
            return static_cast<int>(GRV4_Status_BadArgument);
        state().syncReference = source;
        setSetting("SetReferenceSource", argText(source));
        return kOk;
    });
}

int GRV4SyncGeneratorWidget::GetReferenceSource(int& source)
{
    return op("GetReferenceSource", std::string(), [&] {
        source = state().syncReference;
        return kOk;
    });
}

int GRV4SyncGeneratorWidget::SetConfiguration(GRV4VideoConfiguration* config)
{
    return op("SetConfiguration", cfgText(config), [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        state().syncFormat = formatOf(config);
        setSetting("SetConfiguration", cfgText(config));
        return kOk;
    });
}

int GRV4SyncGeneratorWidget::GetReferenceInputFormat(GRV4VideoFormat& format)
{
    return op("GetReferenceInputFormat", std::string(), [&] {
        // A missing reference is a successful answer with format None, not an error, so callers
        // must look at the format as well as the status.
        format = state().reference.present ? state().reference.format : GRV4_VideoFormat_None;
        return kOk;
    });
}

int GRV4SyncGeneratorWidget::GetOutputFrameRate(GRV4VideoRate& rate)
{
    return op("GetOutputFrameRate", std::string(), [&] {
        rate = state().outputRateLocked();
        return kOk;
    });
}

int GRV4SyncGeneratorWidget::GetReferenceLocked(bool& locked)
{
    return op("GetReferenceLocked", std::string(), [&] {
        const grv4sim::Board::State& s = state();
        const int ref = s.syncReference;
        // Source 2 is locked unconditionally, source 1 needs the reference signal, and sources 3
        // to 6 need a valid SDI input 0 to 3; source 5, for example, looks at sdi[2]. The range
        // test stands before the array access so that ref - 3 stays within 0 to 3. Any other
        // number reads as not locked.
        locked = ref == 2 || (ref == 1 && s.reference.present) || (ref >= 3 && ref <= 6 && s.sdi[ref - 3].valid);
        return kOk;
    });
}

// ---- ProRes codec

GRV4ProResDecoderWidget::GRV4ProResDecoderWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_ProResDecoder, index)
{
}

int GRV4ProResDecoderWidget::SetConfiguration(GRV4ProResCodecConfiguration* config)
{
    // Only "ptr" or "null" is journalled for the configuration object. The format and quality it
    // contained are found in the setting written at the end.
    return op("SetConfiguration", config ? "ptr" : "null", [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        GRV4VideoFormat format = GRV4_VideoFormat_None;
        int quality = 0;
        config->GetVideoFormat(format);
        config->GetCodecQuality(quality);
        // These fields belong to the board state, not to the widget, and
        // GetOutputVideoConfiguration depends on them. Format and quality are stored together so
        // the output is derived from one matching pair.
        state().decoderFormat = format;
        state().decoderQuality = quality;
        setSetting("SetConfiguration", "format " + std::to_string(format) + " quality " + std::to_string(quality));
        return kOk;
    });
}

int GRV4ProResDecoderWidget::GetOutputVideoConfiguration(GRV4VideoConfiguration* config)
{
    return op("GetOutputVideoConfiguration", std::string(), [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        // SetConfiguration must have supplied a real format first; until then the answer is
        // NotReady and the caller's configuration is not changed.
        if (state().decoderFormat == GRV4_VideoFormat_None)
            return static_cast<int>(GRV4_Status_NotReady);
        config->SetDefaultFormat(state().decoderFormat);
        // Quality 5 is the one level reported as RGB 4:4:4. For the others the colour space and
        // sampling stay as SetDefaultFormat chose them.
        if (state().decoderQuality == 5) {
            config->SetVideoColorSpace(GRV4_VideoColorSpace_RGB);
            config->SetVideoSampling(GRV4_VideoSampling_444);
        }
        return kOk;
    });
}

GRV4ProResEncoderWidget::GRV4ProResEncoderWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_ProResEncoder, index)
{
}

int GRV4ProResEncoderWidget::SetEncodeEnable(bool enable)
{
    return op("SetEncodeEnable", argText(enable), [&] {
        state().encodeEnable = enable;
        setSetting("SetEncodeEnable", argText(enable));
        return kOk;
    });
}

int GRV4ProResEncoderWidget::GetEncodeEnable(bool& enable)
{
    return op("GetEncodeEnable", std::string(), [&] {
        enable = state().encodeEnable;
        return kOk;
    });
}

int GRV4ProResEncoderWidget::SetConfiguration(GRV4ProResCodecConfiguration* config)
{
    return op("SetConfiguration", config ? "ptr" : "null", [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        GRV4VideoFormat format = GRV4_VideoFormat_None;
        int quality = 0;
        config->GetVideoFormat(format);
        config->GetCodecQuality(quality);
        // Quality must be 1 to 5. The values are read into locals and checked before anything is
        // stored, so a rejected configuration leaves the previous format and quality in force
        // together.
        if (quality < 1 || quality > 5)
            return static_cast<int>(GRV4_Status_BadArgument);
        state().encoderFormat = format;
        state().encoderQuality = quality;
        setSetting("SetConfiguration", "format " + std::to_string(format) + " quality " + std::to_string(quality));
        return kOk;
    });
}

int GRV4ProResEncoderWidget::SetInputVideoConfiguration(GRV4VideoConfiguration* config)
{
    if (!config)
        return record("SetInputVideoConfiguration", "null", GRV4_Status_BadArgument);
    return setValue("SetInputVideoConfiguration", cfgText(config));
}

int GRV4ProResEncoderWidget::SetVideoSourceA(GRV4VideoSource source)
{
    return setSource("SetVideoSourceA", "A", source);
}

int GRV4ProResEncoderWidget::SetVideoSourceB(GRV4VideoSource source)
{
    return setSource("SetVideoSourceB", "B", source);
}

int GRV4ProResEncoderWidget::SetVideoSourceC(GRV4VideoSource source)
{
    return setSource("SetVideoSourceC", "C", source);
}

int GRV4ProResEncoderWidget::SetVideoSourceD(GRV4VideoSource source)
{
    return setSource("SetVideoSourceD", "D", source);
}

int GRV4ProResEncoderWidget::GetMaxFrameSize(unsigned& size)
{
    return op("GetMaxFrameSize", std::string(), [&] {
        // The size depends on what SetConfiguration stored, so that call must come first. It is
        // worked out anew each time: after a change of format or quality, callers have to ask
        // again before relying on an earlier buffer size.
        if (state().encoderFormat == GRV4_VideoFormat_None)
            return static_cast<int>(GRV4_Status_NotReady);
        size = grv4sim::proresMaxFrameSize(state().encoderFormat, state().encoderQuality);
        return kOk;
    });
}

// ---- panel, scaler, burner, generator

GRV4PanelDisplayWidget::GRV4PanelDisplayWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_PanelDisplay, index)
{
}

int GRV4PanelDisplayWidget::SetInputBlackEnable(bool enable)
{
    return setValue("SetInputBlackEnable", argText(enable));
}

int GRV4PanelDisplayWidget::GetVideoFrameRate(GRV4VideoRate& rate)
{
    return op("GetVideoFrameRate", std::string(), [&] {
        rate = state().panelRate;
        return kOk;
    });
}

int GRV4PanelDisplayWidget::SetVideoFrameRate(GRV4VideoRate rate)
{
    return op("SetVideoFrameRate", argText(rate), [&] {
        state().panelRate = rate;
        setSetting("SetVideoFrameRate", argText(rate));
        return kOk;
    });
}

int GRV4PanelDisplayWidget::SetFrameBufferAddress(unsigned address)
{
    return setValue("SetFrameBufferAddress", argText(address));
}

int GRV4PanelDisplayWidget::SetVideoConfiguration(GRV4VideoConfiguration* config)
{
    return op("SetVideoConfiguration", cfgText(config), [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        // A configuration with a known frame rate also changes the panel rate, so it overrides an
        // earlier SetVideoFrameRate, and a later SetVideoFrameRate overrides it in turn. With an
        // unknown rate the old panel rate is kept, though the configuration is still recorded.
        const GRV4VideoRate rate = GRV4VideoFormatInfo::GetFrameRate(formatOf(config));
        if (rate != GRV4_VideoRate_Unknown)
            state().panelRate = rate;
        setSetting("SetVideoConfiguration", cfgText(config));
        return kOk;
    });
}

int GRV4PanelDisplayWidget::SetVideoSource(GRV4VideoSource source)
{
    return setSource("SetVideoSource", "Source", source);
}

int GRV4PanelDisplayWidget::SetScalerEnable(bool enable)
{
    return setValue("SetScalerEnable", argText(enable));
}

GRV4Scaler4k2kWidget::GRV4Scaler4k2kWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_Scaler4k2k, index)
{
}

int GRV4Scaler4k2kWidget::SetBaseAddress(unsigned address)
{
    return setValue("SetBaseAddress", argText(address));
}

int GRV4Scaler4k2kWidget::SetConfiguration(GRV4VideoConfiguration* config)
{
    return op("SetConfiguration", cfgText(config), [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        setSetting("SetConfiguration", cfgText(config));
        // "format" and "rgb" are kept apart from the readable text because
        // GetVideoOutputConfiguration reads them back. The key names, the decimal number and the
        // "1"/"0" spelling must stay the same in both methods.
        setSetting("format", std::to_string(formatOf(config)));
        setSetting("rgb", config->IsColorSpaceRGB() ? "1" : "0");
        return kOk;
    });
}

int GRV4Scaler4k2kWidget::GetVideoOutputConfiguration(GRV4VideoConfiguration* config)
{
    return op("GetVideoOutputConfiguration", std::string(), [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        // Reads the settings filed under this widget's label, so the result follows this widget's
        // own SetConfiguration. If that has not run, there is no "format" entry and the call
        // returns NotReady.
        const auto& settings = state().settings[GetLabel()];
        auto it = settings.find("format");
        if (it == settings.end())
            return static_cast<int>(GRV4_Status_NotReady);
        // std::stoi undoes the std::to_string from SetConfiguration; it would throw if anything
        // but a number were stored under this key. The output is the link format of the stored
        // input format, not the input format itself.
        const auto input = static_cast<GRV4VideoFormat>(std::stoi(it->second));
        config->SetDefaultFormat(GRV4VideoFormatInfo::GetLinkFormat(input));
        // The count test guards at(), which throws for a missing key. A missing "rgb" entry
        // therefore simply means that the default colour space stays.
        if (settings.count("rgb") && settings.at("rgb") == "1") {
            config->SetVideoColorSpace(GRV4_VideoColorSpace_RGB);
            config->SetVideoSampling(GRV4_VideoSampling_444);
        }
        return kOk;
    });
}

int GRV4Scaler4k2kWidget::SetVideoSourceA(GRV4VideoSource source)
{
    return setSource("SetVideoSourceA", "A", source);
}

int GRV4Scaler4k2kWidget::SetVideoSourceB(GRV4VideoSource source)
{
    return setSource("SetVideoSourceB", "B", source);
}

int GRV4Scaler4k2kWidget::SetVideoSourceC(GRV4VideoSource source)
{
    return setSource("SetVideoSourceC", "C", source);
}

int GRV4Scaler4k2kWidget::SetVideoSourceD(GRV4VideoSource source)
{
    return setSource("SetVideoSourceD", "D", source);
}

GRV4TimeCodeBurnWidget::GRV4TimeCodeBurnWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_TimeCodeBurn, index)
{
}

int GRV4TimeCodeBurnWidget::SetBurnPosition(int position)
{
    return setValue("SetBurnPosition", argText(position));
}

int GRV4TimeCodeBurnWidget::SetTransportMode(GRV4TCBurnTransportMode mode)
{
    // The cast selects the int overload, which holds the range check. Without it the call would
    // resolve to this same overload and recurse without end.
    return SetTransportMode(static_cast<int>(mode));
}

int GRV4TimeCodeBurnWidget::SetTransportMode(int mode)
{
    // Relies on Stop being the lowest and Record the highest enumerator. A mode added outside that
    // span would be rejected until these limits are adjusted.
    if (mode < GRV4_TCBurnTransportMode_Stop || mode > GRV4_TCBurnTransportMode_Record)
        return record("SetTransportMode", argText(mode), GRV4_Status_BadArgument);
    return setValue("SetTransportMode", argText(mode));
}

int GRV4TimeCodeBurnWidget::SetBurnEnable(bool enable)
{
    return setValue("SetBurnEnable", argText(enable));
}

int GRV4TimeCodeBurnWidget::SetConfiguration(GRV4VideoConfiguration* config)
{
    if (!config)
        return record("SetConfiguration", "null", GRV4_Status_BadArgument);
    return setValue("SetConfiguration", cfgText(config));
}

int GRV4TimeCodeBurnWidget::SetVideoSource(GRV4VideoSource source)
{
    return setSource("SetVideoSource", "Source", source);
}

GRV4TimeCodeGenWidget::GRV4TimeCodeGenWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_TimeCodeGen, index)
{
}

int GRV4TimeCodeGenWidget::SetRunEnable(bool run)
{
    return op("SetRunEnable", argText(run), [&] {
        state().tcgRun = run;
        setSetting("SetRunEnable", argText(run));
        return kOk;
    });
}

int GRV4TimeCodeGenWidget::SetConfiguration(GRV4VideoConfiguration* config)
{
    return op("SetConfiguration", cfgText(config), [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        grv4sim::Board::State& s = state();
        s.tcgFormat = formatOf(config);
        // The value stays; above 30 fps it counts two frames to a timecode frame.
        uint32_t word1 = 0, word2 = 0;
        // The running timecode is read before tcgFps and tcgPairs change, while it can still be
        // worked out with the old counting rule. Reading it after those assignments would
        // interpret the elapsed frames at the new rate and make the value jump.
        s.generatorTimecodeLocked(word1, word2);
        const GRV4VideoRate rate = GRV4VideoFormatInfo::GetFrameRate(formatOf(config));
        s.tcgFps = grv4sim::timecodeRate(rate);
        // Tests whether the rate exceeds 30 fps by multiplying instead of dividing, which keeps
        // fractional rates exact. With scale 60000 and duration 1001 the test is 60000 > 30030, so
        // frames are paired; with 30000 and 1001 it is 30000 > 30030, so they are not. An unknown
        // rate stops at the first condition and gives false.
        s.tcgPairs = rate != GRV4_VideoRate_Unknown
            && GRV4VideoFormatInfo::GetVideoRateScale(rate)
                > 30 * GRV4VideoFormatInfo::GetVideoRateDuration(rate);
        // Loads the saved value again under the new rate, so counting goes on from the same
        // timecode. It must follow both assignments above.
        s.loadGeneratorLocked(word1, word2);
        setSetting("SetConfiguration", cfgText(config));
        return kOk;
    });
}

int GRV4TimeCodeGenWidget::SetInterruptSource(GRV4InterruptSource source)
{
    return setValue("SetInterruptSource", argText(source));
}

int GRV4TimeCodeGenWidget::GetSource(GRV4TimeCodeGenSource& source)
{
    return op("GetSource", std::string(), [&] {
        source = static_cast<GRV4TimeCodeGenSource>(state().tcgSource);
        return kOk;
    });
}

// An int reference cannot bind to an enum variable, so the value goes through a local of the enum
// type, which also selects the other overload. The caller's variable is written only on a success
// status, that is 1 or more.
int GRV4TimeCodeGenWidget::GetSource(int& source)
{
    GRV4TimeCodeGenSource value = GRV4_TimeCodeGenSource_Internal;
    const int status = GetSource(value);
    if (status >= 1)
        source = value;
    return status;
}

int GRV4TimeCodeGenWidget::SetSource(GRV4TimeCodeGenSource source)
{
    return op("SetSource", argText(source), [&] {
        state().tcgSource = source;
        setSetting("SetSource", argText(source));
        return kOk;
    });
}

int GRV4TimeCodeGenWidget::SetSourceAdvance(int frames)
{
    return op("SetSourceAdvance", argText(frames), [&] {
        state().tcgSourceAdvance = frames;
        setSetting("SetSourceAdvance", argText(frames));
        return kOk;
    });
}

int GRV4TimeCodeGenWidget::SetSourceValidate(bool validate)
{
    return setValue("SetSourceValidate", argText(validate));
}

int GRV4TimeCodeGenWidget::SetSourceWrite(bool write, bool writeUserBits)
{
    return op("SetSourceWrite", argText(write, writeUserBits), [&] {
        state().tcgSourceWrite = write;
        setSetting("SetSourceWrite", argText(write, writeUserBits));
        return kOk;
    });
}

int GRV4TimeCodeGenWidget::SetTargetAdvance(GRV4TimeCodeGenTarget target, int frames)
{
    // The target number becomes part of the key, so each target keeps its own entry: target 2 is
    // stored under "SetTargetAdvance.2". The journal uses the plain method name, with the target
    // as an argument.
    const std::string name = "SetTargetAdvance." + std::to_string(target);
    return op("SetTargetAdvance", argText(target, frames), [&] {
        setSetting(name.c_str(), argText(frames));
        return kOk;
    });
}

int GRV4TimeCodeGenWidget::SetTargetWrite(GRV4TimeCodeGenTarget target, bool write, bool writeUserBits)
{
    // Uses one key per target, as SetTargetAdvance does; a shared key would let the settings of
    // one target overwrite those of another.
    const std::string name = "SetTargetWrite." + std::to_string(target);
    return op("SetTargetWrite", argText(target, write, writeUserBits), [&] {
        setSetting(name.c_str(), argText(write, writeUserBits));
        return kOk;
    });
}

int GRV4TimeCodeGenWidget::SetTimeCode(unsigned word1, unsigned word2)
{
    return op("SetTimeCode", argText(word1, word2), [&] {
        // Restarts the generator from the given words through the same helper SetConfiguration
        // uses to keep the value across a rate change. GetTimecode then returns the value counted
        // on from here.
        state().loadGeneratorLocked(word1, word2);
        setSetting("SetTimeCode", argText(word1, word2));
        return kOk;
    });
}

int GRV4TimeCodeGenWidget::GetTimecode(uint32_t& word1, uint32_t& word2)
{
    return op("GetTimecode", std::string(), [&] {
        state().generatorTimecodeLocked(word1, word2);
        return kOk;
    });
}

int GRV4TimeCodeGenWidget::GetFrameRate(unsigned& fps)
{
    return op("GetFrameRate", std::string(), [&] {
        fps = static_cast<unsigned>(state().tcgFps);
        return kOk;
    });
}

// The signed variant reads through the unsigned overload and copies the result only on success, so
// the caller's value survives a failure.
int GRV4TimeCodeGenWidget::GetFrameRate(int& fps)
{
    unsigned value = 0;
    const int status = GetFrameRate(value);
    if (status >= 1)
        fps = static_cast<int>(value);
    return status;
}

// ---- converters and links

GRV4BayerFramerWidget::GRV4BayerFramerWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_BayerFramer, index)
{
}

int GRV4BayerFramerWidget::SetSourceConfiguration(GRV4VideoConfiguration* config)
{
    if (!config)
        return record("SetSourceConfiguration", "null", GRV4_Status_BadArgument);
    return setValue("SetSourceConfiguration", cfgText(config));
}

GRV4CSCWidget::GRV4CSCWidget(GRV4Device* device, unsigned index) : GRV4Widget(device, GRV4_WidgetType_CSC, index) {}

int GRV4CSCWidget::SetCSC_InputSelect(GRV4VideoSource source)
{
    return setSource("SetCSC_InputSelect", "Input", source);
}

int GRV4CSCWidget::SetInputPixelFormat(GRV4CSCPixelFormat format)
{
    return setValue("SetInputPixelFormat", argText(format));
}

int GRV4CSCWidget::SetOutputPixelFormat(GRV4CSCPixelFormat format)
{
    return setValue("SetOutputPixelFormat", argText(format));
}

int GRV4CSCWidget::SetCSC(const GRV4CSCMatrix& matrix)
{
    // What gets recorded is the matrix's preset, so the setting looks the same for two matrices
    // that share one.
    return setValue("SetCSC", argText(matrix.GetPreset()));
}

int GRV4CSCWidget::SetCSC(const GRV4CSCMatrix* matrix)
{
    if (!matrix)
        return record("SetCSC", "null", GRV4_Status_BadArgument);
    // Dereferencing picks the reference overload, so both forms of SetCSC record the same text
    // under the same name.
    return SetCSC(*matrix);
}

int GRV4CSCWidget::SetChromaFilterSelect(GRV4CSCChromaFilterSelect select)
{
    return setValue("SetChromaFilterSelect", argText(select));
}

int GRV4CSCWidget::SetChromaFilterEdgeMode(GRV4CSCChromaFilterEdge mode)
{
    return setValue("SetChromaFilterEdgeMode", argText(mode));
}

GRV4DualLinkInWidget::GRV4DualLinkInWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_DualLinkIn, index)
{
}

int GRV4DualLinkInWidget::SetConfiguration(GRV4VideoConfiguration* config, GRV4SDITransport* transport)
{
    // Both pointers are required here, whereas the ancillary extractor accepts a null transport.
    // The recorded argument is "null" whichever of the two was missing.
    if (!config || !transport)
        return record("SetConfiguration", "null", GRV4_Status_BadArgument);
    return setValue("SetConfiguration", cfgText(config) + ", " + transportText(transport));
}

int GRV4DualLinkInWidget::SetBypass(bool bypass)
{
    return setValue("SetBypass", argText(bypass));
}

int GRV4DualLinkInWidget::SetVideoSourceLinkA(GRV4VideoSource source)
{
    return setSource("SetVideoSourceLinkA", "LinkA", source);
}

int GRV4DualLinkInWidget::SetVideoSourceLinkB(GRV4VideoSource source)
{
    return setSource("SetVideoSourceLinkB", "LinkB", source);
}

GRV4DualLinkOutWidget::GRV4DualLinkOutWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_DualLinkOut, index)
{
}

int GRV4DualLinkOutWidget::SetConfiguration(GRV4VideoConfiguration* config, GRV4SDITransport* transport)
{
    // Applies the same rule as the dual-link input: configuration and transport must both be
    // given, or nothing is stored.
    if (!config || !transport)
        return record("SetConfiguration", "null", GRV4_Status_BadArgument);
    return setValue("SetConfiguration", cfgText(config) + ", " + transportText(transport));
}

int GRV4DualLinkOutWidget::SetVideoSource(GRV4VideoSource source)
{
    return setSource("SetVideoSource", "Source", source);
}

GRV4SDIOutputV2Widget::GRV4SDIOutputV2Widget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_SDIOutput, index)
{
}

int GRV4SDIOutputV2Widget::SquelchLinkA(bool squelch)
{
    return setValue("SquelchLinkA", argText(squelch));
}

int GRV4SDIOutputV2Widget::SquelchLinkB(bool squelch)
{
    return setValue("SquelchLinkB", argText(squelch));
}

int GRV4SDIOutputV2Widget::SetAudioSuppressLinkA(bool suppress)
{
    return setValue("SetAudioSuppressLinkA", argText(suppress));
}

int GRV4SDIOutputV2Widget::SetAudioSuppressLinkB(bool suppress)
{
    return setValue("SetAudioSuppressLinkB", argText(suppress));
}

int GRV4SDIOutputV2Widget::SetTimeCodeEnable(bool enable)
{
    return setValue("SetTimeCodeEnable", argText(enable));
}

int GRV4SDIOutputV2Widget::Set2kVideoCropMode(GRV4VideoCropMode mode)
{
    return setValue("Set2kVideoCropMode", argText(mode));
}

int GRV4SDIOutputV2Widget::SetVideoConfiguration(GRV4VideoConfiguration* config, GRV4SDITransport* transport)
{
    // Checked before the texts are built, since cfgText and transportText would turn a missing
    // object into "null" and that would be stored as a value.
    if (!config || !transport)
        return record("SetVideoConfiguration", "null", GRV4_Status_BadArgument);
    return setValue("SetVideoConfiguration", cfgText(config) + ", " + transportText(transport));
}

int GRV4SDIOutputV2Widget::SetVideoSourceLinkA(GRV4VideoSource source)
{
    return setSource("SetVideoSourceLinkA", "LinkA", source);
}

int GRV4SDIOutputV2Widget::SetVideoSourceLinkB(GRV4VideoSource source)
{
    return setSource("SetVideoSourceLinkB", "LinkB", source);
}

// ---- SDI inputs

GRV4SDIInputV2Widget::GRV4SDIInputV2Widget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_SDIInput, index)
{
}

int GRV4SDIInputV2Widget::SetIgnoreVPID(bool ignore, bool preferRGB)
{
    return setValue("SetIgnoreVPID", argText(ignore, preferRGB));
}

int GRV4SDIInputV2Widget::GetInputStatus(GRV4SDIInputStatus& status)
{
    return op("GetInputStatus", std::string(), [&] {
        // The widget index is the SDI input number, so widget 0 reports the scenario's first
        // input. A missing signal is reported through the flags with status kOk, not as an error.
        status = inputStatus(static_cast<int>(_index));
        return kOk;
    });
}

int GRV4SDIInputV2Widget::Set2kVideoCropMode(GRV4VideoCropMode mode)
{
    return op("Set2kVideoCropMode", argText(mode), [&] {
        if (mode < GRV4_VideoCropMode_Off || mode > GRV4_VideoCropMode_Right)
            return static_cast<int>(GRV4_Status_BadArgument);
        // The mode is kept per input and is used by GetCropStatus. A mode outside Off to Right is
        // rejected first, so the stored value stays one that the crop logic knows.
        state().cropMode[_index] = mode;
        setSetting("Set2kVideoCropMode", argText(mode));
        return kOk;
    });
}

// Reports the signal as it would look after cropping in crop and, if asked for, the untouched
// input in input. Both start as copies of one status, and crop is altered only when a crop really
// applies. Only crop is required.
int GRV4SDIInputV2Widget::GetCropStatus(GRV4SDIInputStatus* crop, GRV4SDIInputStatus* input)
{
    return op("GetCropStatus", argText(static_cast<const void*>(crop), static_cast<const void*>(input)), [&] {
        if (!crop)
            return static_cast<int>(GRV4_Status_BadArgument);
        const GRV4SDIInputStatus status = inputStatus(static_cast<int>(_index));
        if (input)
            *input = status;
        *crop = status;
        GRV4VideoFormat format = formatOf(&status.videoConfig);
        // Three things must hold: a valid signal, a crop mode other than Off, and an image width
        // of 2048. A 1920-wide signal therefore passes unchanged even with cropping on. Validity
        // is tested first, as an invalid signal has no usable format to look up.
        if (status.valid && state().cropMode[_index] != GRV4_VideoCropMode_Off &&
            GRV4VideoFormatInfo::GetImageWidth(format) == 2048) {
            const GRV4VideoScan scan = GRV4VideoFormatInfo::GetVideoScan(format);
            // A format counts as segmented-frame when its picture is progressive but its transport
            // scan is not. The distinction has to survive the crop, or a segmented 2048 signal
            // would be reported as a purely progressive 1920 one.
            const bool psf = scan == GRV4_VideoScan_Progressive &&
                             GRV4VideoStandardInfo::GetTransportScan(GRV4VideoFormatInfo::GetVideoStandard(format)) !=
                                 GRV4_VideoScan_Progressive;
            // Looks for the 1920x1080 format with the same scan type and frame rate as the input,
            // so only the width changes: 2048x1080 progressive at 24 fps becomes 1920x1080
            // progressive at 24 fps.
            const GRV4VideoFormat cropped = GRV4VideoFormatInfo::FindFormat(
                1920, 1080, psf, scan != GRV4_VideoScan_Progressive, GRV4VideoFormatInfo::GetFrameRate(format));
            crop->videoConfig.SetVideoFormat(cropped);
            // The transport is rebuilt for the cropped format. Whether it is single link is read
            // while the arguments are evaluated, before the call changes the object.
            crop->sdiTransport.SetDefaultFormat(cropped, crop->sdiTransport.IsTransportSingleLink() ? 1 : 0, 0);
            int map = 0;
            // The map is taken from the untouched status and set again after the rebuild, so crop
            // reports the same transport map as the input does.
            status.sdiTransport.GetTransportMap(map);
            crop->sdiTransport.SetTransportMap(map);
        }
        return kOk;
    });
}

int GRV4SDIInputV2Widget::GetVideoFormat(GRV4VideoFormat& format)
{
    return op("GetVideoFormat", std::string(), [&] {
        const grv4sim::SdiInputSignal& signal = state().sdi[_index];
        // No usable signal gives format None with a success status. GetVideoRate treats the same
        // condition as NotReady, so callers have to handle the two methods differently.
        format = signal.present && signal.valid ? signal.format : GRV4_VideoFormat_None;
        return kOk;
    });
}

int GRV4SDIInputV2Widget::GetVideoRate(GRV4VideoRate& rate)
{
    return op("GetVideoRate", std::string(), [&] {
        const grv4sim::SdiInputSignal& signal = state().sdi[_index];
        // Returns before rate is assigned, so the caller's variable keeps its old value when there
        // is no valid signal.
        if (!signal.present || !signal.valid)
            return static_cast<int>(GRV4_Status_NotReady);
        rate = GRV4VideoFormatInfo::GetFrameRate(signal.format);
        return kOk;
    });
}

int GRV4SDIInputV2Widget::GetInputState(uint32_t& inputState)
{
    return op("GetInputState", std::string(), [&] {
        const grv4sim::SdiInputSignal& signal = state().sdi[_index];
        // Presence is tested first: a signal marked valid but not present still reads as NoSignal.
        // Present without valid gives the middle state, Present.
        inputState = !signal.present ? GRV4_SDIInputState_NoSignal
                     : signal.valid  ? GRV4_SDIInputState_Valid
                                     : GRV4_SDIInputState_Present;
        return kOk;
    });
}

// ---- raw camera path

GRV4DeBayerWidget::GRV4DeBayerWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_DeBayer, index)
{
}

int GRV4DeBayerWidget::SetColorPhase(int phase)
{
    return setValue("SetColorPhase", argText(phase));
}

int GRV4DeBayerWidget::SetConfiguration(GRV4FrameBufferConfiguration* config, bool crop)
{
    return op("SetConfiguration", argText(static_cast<const void*>(config), crop), [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        GRV4VideoFormat format = GRV4_VideoFormat_None;
        config->GetVideoFormat(format);
        // Stores just what GetOutputConfiguration needs, the raw format number and the crop flag.
        // Both methods must agree on the key names and on the "1"/"0" spelling.
        setSetting("format", std::to_string(format));
        setSetting("crop", crop ? "1" : "0");
        return kOk;
    });
}

int GRV4DeBayerWidget::GetOutputConfiguration(GRV4VideoConfiguration* config)
{
    return op("GetOutputConfiguration", std::string(), [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        // The output is derived from this widget's stored settings, so SetConfiguration has to run
        // first; without a "format" entry the answer is NotReady.
        const auto& settings = state().settings[GetLabel()];
        auto it = settings.find("format");
        if (it == settings.end())
            return static_cast<int>(GRV4_Status_NotReady);
        const auto raw = static_cast<GRV4VideoFormat>(std::stoi(it->second));
        const bool crop = settings.count("crop") && settings.at("crop") == "1";
        // Without crop the output is half as wide as the raw image: 4096 gives 2048 and 3840 gives
        // 1920. With crop the width is 1920 whatever the raw width. The height is fixed at 1080
        // below, and only the frame rate is carried over from the raw format.
        const unsigned width = crop ? 1920 : GRV4VideoFormatInfo::GetImageWidth(raw) / 2;
        config->SetDefaultFormat(
            GRV4VideoFormatInfo::FindFormat(width, 1080, false, false, GRV4VideoFormatInfo::GetFrameRate(raw)));
        config->SetVideoColorSpace(GRV4_VideoColorSpace_RGB);
        config->SetVideoSampling(GRV4_VideoSampling_444);
        return kOk;
    });
}

// ---- frame buffers

GRV4FrameBufferCaptureWidget::GRV4FrameBufferCaptureWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_FrameBufferCapture, index)
{
}

int GRV4FrameBufferCaptureWidget::SetRegisterSync(GRV4RegisterSync sync)
{
    return setValue("SetRegisterSync", argText(sync));
}

int GRV4FrameBufferCaptureWidget::SetVideoMode(GRV4FrameBufferVideoMode mode)
{
    return setValue("SetVideoMode", argText(mode));
}

int GRV4FrameBufferCaptureWidget::SetVideoSource(GRV4VideoSource source, bool enable)
{
    // Calls setCrosspoint inside op instead of using setSource, so that the journal entry can show
    // the enable argument along with the source.
    return op("SetVideoSource", argText(source, enable), [&] {
        setCrosspoint("Source", source);
        return kOk;
    });
}

int GRV4FrameBufferCaptureWidget::SetFrameBufferConfiguration(GRV4FrameBufferConfiguration* config)
{
    return op("SetFrameBufferConfiguration", config ? "ptr" : "null", [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        // Dereferenced only after the null check, as frameBufferText takes a reference. This
        // widget keeps the text alone, while the play widget also keeps a copy of the object.
        setSetting("SetFrameBufferConfiguration", frameBufferText(*config));
        return kOk;
    });
}

int GRV4FrameBufferCaptureWidget::SetFrameBufferBaseAddress(unsigned address)
{
    return setValue("SetFrameBufferBaseAddress", argText(address));
}

int GRV4FrameBufferCaptureWidget::SetFrameBufferSize(unsigned size)
{
    return setValue("SetFrameBufferSize", argText(size));
}

int GRV4FrameBufferCaptureWidget::SetFrameBufferNumber(unsigned number)
{
    return setValue("SetFrameBufferNumber", argText(number));
}

int GRV4FrameBufferCaptureWidget::WritePreset()
{
    return op("WritePreset", std::string(), [] { return kOk; });
}

GRV4FrameBufferPlayWidget::GRV4FrameBufferPlayWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_FrameBufferPlay, index)
{
}

int GRV4FrameBufferPlayWidget::SetRegisterSync(GRV4RegisterSync sync)
{
    return setValue("SetRegisterSync", argText(sync));
}

int GRV4FrameBufferPlayWidget::SetVideoMode(GRV4FrameBufferVideoMode mode)
{
    return setValue("SetVideoMode", argText(mode));
}

int GRV4FrameBufferPlayWidget::SetFrameBufferConfiguration(GRV4FrameBufferConfiguration* config)
{
    return op("SetFrameBufferConfiguration", config ? "ptr" : "null", [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        // The widget keeps its own copy because GetVideoConfiguration answers from it later. The
        // caller's object does not have to outlive this call.
        _config = *config;
        setSetting("SetFrameBufferConfiguration", frameBufferText(*config));
        return kOk;
    });
}

int GRV4FrameBufferPlayWidget::SetFrameBufferBaseAddress(unsigned address)
{
    return setValue("SetFrameBufferBaseAddress", argText(address));
}

int GRV4FrameBufferPlayWidget::SetFrameBufferSize(unsigned size)
{
    return setValue("SetFrameBufferSize", argText(size));
}

int GRV4FrameBufferPlayWidget::SetFrameBufferNumber(unsigned number)
{
    return setValue("SetFrameBufferNumber", argText(number));
}

int GRV4FrameBufferPlayWidget::WritePreset()
{
    return op("WritePreset", std::string(), [] { return kOk; });
}

// Derives the video configuration from the frame buffer configuration given earlier, not from the
// board state. NotReady means that none with a real format has been set yet.
int GRV4FrameBufferPlayWidget::GetVideoConfiguration(GRV4VideoConfiguration* config)
{
    return op("GetVideoConfiguration", std::string(), [&] {
        if (!config)
            return static_cast<int>(GRV4_Status_BadArgument);
        GRV4VideoFormat format = GRV4_VideoFormat_None;
        GRV4PixelFormat pixelFormat = GRV4_PixelFormat_None;
        _config.GetVideoFormat(format);
        _config.GetPixelFormat(pixelFormat);
        if (format == GRV4_VideoFormat_None)
            return static_cast<int>(GRV4_Status_NotReady);
        config->SetDefaultFormat(format);
        // Only two pixel formats change the defaults: 10-bit RGB 4:4:4 sets colour space and
        // sampling, and 8-bit YCbCr 4:2:2 sets the bit depth. Other pixel formats keep what
        // SetDefaultFormat chose.
        if (pixelFormat == GRV4_PixelFormat_RGB444_10Bit) {
            config->SetVideoColorSpace(GRV4_VideoColorSpace_RGB);
            config->SetVideoSampling(GRV4_VideoSampling_444);
        }
        if (pixelFormat == GRV4_PixelFormat_YCbCr422_8Bit)
            config->SetVideoBitDepth(GRV4_VideoBitDepth_8);
        return kOk;
    });
}

int GRV4FrameBufferPlayWidget::GetOutputVideoConfiguration(GRV4VideoConfiguration* config)
{
    // Gives the same answer as GetVideoConfiguration and goes through op under that name, so
    // planned faults and journal checks must use "GetVideoConfiguration".
    return GetVideoConfiguration(config);
}

// ---- LUT, test signal

GRV4LUT1DWidget::GRV4LUT1DWidget(GRV4Device* device, unsigned index) : GRV4Widget(device, GRV4_WidgetType_LUT1D, index) {}

int GRV4LUT1DWidget::LoadLUT(int bank, int channel, GRV4VideoLut* lut)
{
    return op("LoadLUT", argText(bank, channel, static_cast<const void*>(lut)), [&] {
        // Banks 0 and 1 and channels 0 to 2 are valid. The null test comes first because GetSize
        // is called at the end of the same condition. An empty table is refused since its last
        // level would be -1 below.
        if (!lut || bank < 0 || bank > 1 || channel < 0 || channel > 2 || lut->GetSize() == 0)
            return static_cast<int>(GRV4_Status_BadArgument);
        int first = 0, last = 0;
        lut->GetLUTValueForInputLevel(0, first);
        lut->GetLUTValueForInputLevel(lut->GetSize() - 1, last);
        // Each bank and channel pair has its own key: bank 1, channel 2 uses "LoadLUT.1.2" for a
        // summary of size, first and last value, and "LoadLUT.1.2.values" for the full table.
        // Loading one channel leaves the others as they were.
        const std::string name = "LoadLUT." + std::to_string(bank) + "." + std::to_string(channel);
        setSetting(name.c_str(), argText(lut->GetSize(), first, last));
        // The whole table, one value per level, comma-separated.
        std::string values;
        // The separator goes in front of every level except 0, so a table holding 0, 512 and 1023
        // is stored as "0,512,1023".
        for (int level = 0; level < lut->GetSize(); ++level) {
            int value = 0;
            lut->GetLUTValueForInputLevel(level, value);
            values += (level ? "," : "") + std::to_string(value);
        }
        setSetting((name + ".values").c_str(), values);
        return kOk;
    });
}

int GRV4LUT1DWidget::SetOutputBank(int bank)
{
    return setValue("SetOutputBank", argText(bank));
}

int GRV4LUT1DWidget::SetVideoSource(GRV4VideoSource source)
{
    return setSource("SetVideoSource", "Source", source);
}

GRV4TestSignalWidget::GRV4TestSignalWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_TestSignal, index)
{
}

int GRV4TestSignalWidget::SetVideoConfiguration(GRV4VideoConfiguration* config)
{
    if (!config)
        return record("SetVideoConfiguration", "null", GRV4_Status_BadArgument);
    return setValue("SetVideoConfiguration", cfgText(config));
}

int GRV4TestSignalWidget::WriteBlackMatte()
{
    return op("WriteBlackMatte", std::string(), [&] {
        // Black and colour bars share the key "Pattern", so the setting names the pattern written
        // last.
        setSetting("Pattern", "black");
        return kOk;
    });
}

int GRV4TestSignalWidget::WriteColorBars(int variant, bool seventyFivePercent)
{
    return op("WriteColorBars", argText(variant, seventyFivePercent), [&] {
        // Variant 1 with seventyFivePercent set gives "bars75 variant 1". The explicit std::string
        // is needed because two character pointers cannot be joined with +.
        setSetting("Pattern", std::string(seventyFivePercent ? "bars75" : "bars100") + " variant " +
                                  std::to_string(variant));
        return kOk;
    });
}

// ---- processor-to-processor link

GRV4P2PCommWidget::GRV4P2PCommWidget(GRV4Device* device, unsigned index)
    : GRV4Widget(device, GRV4_WidgetType_P2PComm, index)
{
}

// Queues a message in the board's list of sent messages, where simulation code can inspect it. The
// channel is checked before the busy counter, so a call with a bad channel does not use up a
// planned busy result. The journal shows the length of the message, not its bytes.
int GRV4P2PCommWidget::Send(int channel, int kind, const std::string& bytes, int timeoutMs)
{
    return op("Send", argText(channel, kind, bytes.size(), timeoutMs), [&] {
        grv4sim::Board::State& s = state();
        if (channel < 0 || channel >= grv4sim::Board::kP2PChannels)
            return static_cast<int>(GRV4_Status_BadArgument);
        // Each count makes one send fail with Timeout straight away and leaves the message out of
        // the list. With p2pBusy at 1, the next valid send fails and a retry goes through.
        if (s.p2pBusy > 0) {
            --s.p2pBusy;
            return static_cast<int>(GRV4_Status_Timeout);
        }
        // Keeps the list bounded by dropping the oldest message first. When it already holds
        // kP2PSentLimit entries, one is removed and one added, so the size stays at the limit.
        if (s.p2pSent.size() >= grv4sim::Board::kP2PSentLimit)
            s.p2pSent.pop_front();
        s.p2pSent.push_back({channel, kind, bytes});
        return kOk;
    });
}

int GRV4P2PCommWidget::Send(int channel, int kind, const void* data, unsigned size, int timeoutMs)
{
    // A null pointer is refused only together with a non-zero size; null with size 0 sends an
    // empty message. The explicit length also lets the data contain zero bytes.
    if (!data && size)
        return record("Send", "null", GRV4_Status_BadArgument);
    return Send(channel, kind, std::string(static_cast<const char*>(data), size), timeoutMs);
}

// Takes the oldest waiting message without blocking; an empty inbox returns Failure at once.
// Success is Success2, not kOk, so callers should not compare the status with kOk.
int GRV4P2PCommWidget::Receive(int channel, int& value, std::string& bytes)
{
    return op("Receive", argText(channel), [&] {
        grv4sim::Board::State& s = state();
        // The negative test comes first because the channel is later converted to size_t, where -1
        // would turn into a huge index.
        if (channel < 0 || !s.p2pWaitingLocked(channel))
            return static_cast<int>(GRV4_Status_Failure);
        auto& inbox = s.p2pInbox[size_t(channel)];
        // The bytes are moved out to avoid a copy, and the kind is read before pop_front destroys
        // the entry. The removal has to stay last.
        bytes = std::move(inbox.front().bytes);
        value = inbox.front().kind;
        inbox.pop_front();
        return static_cast<int>(GRV4_Status_Success2);
    });
}

// Waits until the channel has a message but leaves it in the inbox for Receive. If several threads
// read one channel, another may take the message first, so Receive can still fail after a
// successful wait.
int GRV4P2PCommWidget::WaitForMessage(int timeoutMs, int channel)
{
    if (const int status = injected("WaitForMessage"); status < 1)
        return record("WaitForMessage", argText(timeoutMs), status);
    grv4sim::Board::State& s = state();
    std::unique_lock lock(s.mutex);
    // Tests the inbox itself, not a counter, so a message that arrived before the call ends the
    // wait at once. It sleeps on the same condition variable as WaitForInterrupts, so whoever adds
    // a message must notify s.interrupt. A negative time-out is treated as 0.
    const bool came = s.interrupt.wait_for(
        lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [&] { return s.p2pWaitingLocked(channel); });
    return came ? static_cast<int>(GRV4_Status_Success2) : static_cast<int>(GRV4_Status_Timeout);
}

int GRV4P2PCommWidget::GetSendInterruptSource(GRV4InterruptSource& source)
{
    return op("GetSendInterruptSource", std::string(), [&] {
        // This source and the receive source below are both in kSources, so callers can pass them
        // to the interrupt widget's wait methods.
        source = GRV4_InterruptSource_P2PSend;
        return kOk;
    });
}

int GRV4P2PCommWidget::GetReceiveInterruptSource(GRV4InterruptSource& source)
{
    return op("GetReceiveInterruptSource", std::string(), [&] {
        source = GRV4_InterruptSource_P2PReceive;
        return kOk;
    });
}

int GRV4P2PCommWidget::GetLinkInfo(uint32_t& word1, uint32_t& word2, std::string& name)
{
    return op("GetLinkInfo", std::string(), [&] {
        // The simulated link has a fixed identity, so the answer does not depend on the board
        // state.
        word1 = 1;
        word2 = 0;
        name = "peer";
        return kOk;
    });
}

int GRV4P2PCommWidget::ResetLink()
{
    // Answers kOk without touching the queues: sent and waiting messages as well as the busy
    // counter stay as they are.
    return op("ResetLink", std::string(), [] { return kOk; });
}
