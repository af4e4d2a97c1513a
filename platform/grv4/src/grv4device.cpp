// Device factory, device handles and the widget base.
#include "grv4device.h"

#include "grv4simboard.h"
#include "grv4widgets.h"

using grv4sim::board;

namespace {

// Runs one device call under the board mutex: ask for an injected status, apply the effect, write
// the journal. The effect runs with the mutex held, so it should use the board state directly and
// not make another call that locks it.
int deviceOp(int handle, const char* name, const std::string& args, const std::function<int()>& effect)
{
    grv4sim::Board::State& s = board().state();
    std::lock_guard lock(s.mutex);
    // An injected status below 1 skips the effect, but the call is still journaled with that
    // status. Otherwise the effect's own result replaces it.
    int status = s.injectedLocked("device", name);
    if (status >= 1)
        status = effect();
    // Written before the lock is released, so journal order matches the order in which effects
    // took place.
    s.journalLocked(handle, "device", name, args, status);
    return status;
}

// Must stay in step with grv4WidgetCount. GetWidget checks the count first, so a new type needs an
// entry in both: without a count it is refused, and without a case here it yields null.
std::unique_ptr<GRV4Widget> makeWidget(GRV4Device* device, GRV4WidgetType type, unsigned index)
{
    switch (type) {
    case GRV4_WidgetType_SDIInput: return std::make_unique<GRV4SDIInputV2Widget>(device, index);
    case GRV4_WidgetType_SDIOutput: return std::make_unique<GRV4SDIOutputV2Widget>(device, index);
    case GRV4_WidgetType_FrameBufferCapture: return std::make_unique<GRV4FrameBufferCaptureWidget>(device, index);
    case GRV4_WidgetType_FrameBufferPlay: return std::make_unique<GRV4FrameBufferPlayWidget>(device, index);
    case GRV4_WidgetType_CSC: return std::make_unique<GRV4CSCWidget>(device, index);
    case GRV4_WidgetType_RegisterIO: return std::make_unique<GRV4RegisterIO>(device, index);
    case GRV4_WidgetType_InterruptIO: return std::make_unique<GRV4InterruptIO>(device, index);
    case GRV4_WidgetType_SyncGenerator: return std::make_unique<GRV4SyncGeneratorWidget>(device, index);
    case GRV4_WidgetType_DualLinkIn: return std::make_unique<GRV4DualLinkInWidget>(device, index);
    case GRV4_WidgetType_DualLinkOut: return std::make_unique<GRV4DualLinkOutWidget>(device, index);
    case GRV4_WidgetType_AncExtractor: return std::make_unique<GRV4AncExtractorV2Widget>(device, index);
    case GRV4_WidgetType_DmaIO: return std::make_unique<GRV4DmaIO>(device, index);
    case GRV4_WidgetType_LUT1D: return std::make_unique<GRV4LUT1DWidget>(device, index);
    case GRV4_WidgetType_AudioBuffer: return std::make_unique<GRV4AudioBufferWidget>(device, index);
    case GRV4_WidgetType_DeBayer: return std::make_unique<GRV4DeBayerWidget>(device, index);
    case GRV4_WidgetType_BayerFramer: return std::make_unique<GRV4BayerFramerWidget>(device, index);
    case GRV4_WidgetType_ProResDecoder: return std::make_unique<GRV4ProResDecoderWidget>(device, index);
    case GRV4_WidgetType_Scaler4k2k: return std::make_unique<GRV4Scaler4k2kWidget>(device, index);
    case GRV4_WidgetType_MirexNovaControl: return std::make_unique<GRV4MirexNovaControlWidget>(device, index);
    case GRV4_WidgetType_MirexNovaBoot: return std::make_unique<GRV4MirexNovaBootWidget>(device, index);
    case GRV4_WidgetType_PanelDisplay: return std::make_unique<GRV4PanelDisplayWidget>(device, index);
    case GRV4_WidgetType_ProResEncoder: return std::make_unique<GRV4ProResEncoderWidget>(device, index);
    case GRV4_WidgetType_HDMI4kOut: return std::make_unique<GRV4HDMI4kOutV2Widget>(device, index);
    case GRV4_WidgetType_LTCIO: return std::make_unique<GRV4LTCIOWidget>(device, index);
    case GRV4_WidgetType_TestSignal: return std::make_unique<GRV4TestSignalWidget>(device, index);
    case GRV4_WidgetType_TimeCodeBurn: return std::make_unique<GRV4TimeCodeBurnWidget>(device, index);
    case GRV4_WidgetType_P2PComm: return std::make_unique<GRV4P2PCommWidget>(device, index);
    case GRV4_WidgetType_TimeCodeGen: return std::make_unique<GRV4TimeCodeGenWidget>(device, index);
    default: return nullptr;
    }
}

} // namespace

// Gives the number of instances per type, so valid indexes run from 0 to one less: SDI inputs are
// 0 to 3. An unknown type has 0, which makes GetWidget refuse any index.
unsigned grv4WidgetCount(GRV4WidgetType type)
{
    switch (type) {
    case GRV4_WidgetType_SDIInput:
    case GRV4_WidgetType_FrameBufferCapture:
    case GRV4_WidgetType_FrameBufferPlay:
    case GRV4_WidgetType_DualLinkIn:
    case GRV4_WidgetType_DeBayer:
        return 4;
    case GRV4_WidgetType_SDIOutput:
    case GRV4_WidgetType_CSC:
    case GRV4_WidgetType_DualLinkOut:
    case GRV4_WidgetType_LUT1D:
        return 5;
    case GRV4_WidgetType_InterruptIO:
    case GRV4_WidgetType_BayerFramer:
    case GRV4_WidgetType_TestSignal:
        return 2;
    case GRV4_WidgetType_RegisterIO:
    case GRV4_WidgetType_SyncGenerator:
    case GRV4_WidgetType_AncExtractor:
    case GRV4_WidgetType_DmaIO:
    case GRV4_WidgetType_AudioBuffer:
    case GRV4_WidgetType_ProResDecoder:
    case GRV4_WidgetType_Scaler4k2k:
    case GRV4_WidgetType_MirexNovaControl:
    case GRV4_WidgetType_MirexNovaBoot:
    case GRV4_WidgetType_PanelDisplay:
    case GRV4_WidgetType_ProResEncoder:
    case GRV4_WidgetType_HDMI4kOut:
    case GRV4_WidgetType_LTCIO:
    case GRV4_WidgetType_TimeCodeBurn:
    case GRV4_WidgetType_P2PComm:
    case GRV4_WidgetType_TimeCodeGen:
        return 1;
    default:
        return 0;
    }
}

// ---- GRV4Widget

GRV4Widget::GRV4Widget(GRV4Device* device, GRV4WidgetType type, unsigned index)
    : _device(device), _type(type), _index(index), _label(grv4sim::widgetLabel(type, index))
{
}

GRV4Widget::~GRV4Widget() = default;

// The widget counterpart of deviceOp, with the widget's label in place of "device". A widget
// without a device is journaled under handle 0. It can be const because what changes is board
// state, not the widget.
int GRV4Widget::op(const char* name, const std::string& args, const std::function<int()>& effect) const
{
    grv4sim::Board::State& s = board().state();
    std::lock_guard lock(s.mutex);
    int status = s.injectedLocked(_label, name);
    if (status >= 1)
        status = effect();
    s.journalLocked(_device ? _device->GetHandleId() : 0, _label, name, args, status);
    return status;
}

// Journals a status the caller already has, without asking for an injected one or running an
// effect.
int GRV4Widget::record(const char* name, const std::string& args, int status) const
{
    grv4sim::Board::State& s = board().state();
    std::lock_guard lock(s.mutex);
    s.journalLocked(_device ? _device->GetHandleId() : 0, _label, name, args, status);
    return status;
}

// Looks up the injected status without journaling. Used together with record it takes the lock
// twice, so other calls may come in between, which op rules out.
int GRV4Widget::injected(const char* name) const
{
    grv4sim::Board::State& s = board().state();
    std::lock_guard lock(s.mutex);
    return s.injectedLocked(_label, name);
}

// Inside an op effect: the board lock is held.
void GRV4Widget::setCrosspoint(const char* input, int source) const
{
    // The key is the label, a dot and the input name, so an input holds one source and a later
    // call replaces it.
    board().state().crosspoints[_label + "." + input] = source;
}

// Like setCrosspoint this takes no lock itself and relies on running inside an op effect. Settings
// are grouped by label, then by name.
void GRV4Widget::setSetting(const char* name, const std::string& value) const
{
    board().state().settings[_label][name] = value;
}

// Stores the same text that is journaled, under the method's name. A failing injected status
// leaves the earlier setting in place.
int GRV4Widget::setValue(const char* name, const std::string& args) const
{
    return op(name, args, [&] {
        setSetting(name, args);
        return static_cast<int>(GRV4_Status_Success);
    });
}

// The journal entry shows the source number, while the crosspoint is changed only if no failure
// was injected. The lambda may capture by reference because op runs it before returning.
int GRV4Widget::setSource(const char* name, const char* input, int source) const
{
    return op(name, grv4sim::argText(source), [&] {
        setCrosspoint(input, source);
        return static_cast<int>(GRV4_Status_Success);
    });
}

// ---- GRV4Device

GRV4Device::GRV4Device(unsigned short index) : _index(index)
{
    // The counter is shared by all devices, so it is read and advanced under the lock. The id
    // marks this object's journal entries.
    grv4sim::Board::State& s = board().state();
    std::lock_guard lock(s.mutex);
    _handleId = s.nextHandle++;
}

// Closing here gives back the open handle and journals the Close even if the owner deletes the
// device while it is open.
GRV4Device::~GRV4Device()
{
    if (_open)
        Close();
}

// The index is checked again here because deviceCount is board state and may differ from when the
// device was created. Opening an open device succeeds without counting a second handle.
int GRV4Device::Open()
{
    return deviceOp(_handleId, "Open", grv4sim::argText(_index), [this] {
        grv4sim::Board::State& s = board().state();
        if (_index >= s.deviceCount)
            return static_cast<int>(GRV4_Status_NotReady);
        if (!_open)
            ++s.openHandles;
        _open = true;
        return static_cast<int>(GRV4_Status_Success2);
    });
}

// Closing a closed device also succeeds. The count is lowered only for an open device and only
// above zero, so it cannot wrap. An injected failure leaves the device open.
int GRV4Device::Close()
{
    return deviceOp(_handleId, "Close", std::string(), [this] {
        if (_open && board().state().openHandles > 0)
            --board().state().openHandles;
        _open = false;
        return static_cast<int>(GRV4_Status_Success);
    });
}

// One int carries either a hardware state or an error: NotReady for a closed device, or an
// injected status below 1, comes back cast to the state type. hardwareStateReads counts only reads
// that got as far as the state.
_GRV4HardwareState GRV4Device::GetHardwareState()
{
    const int state = deviceOp(_handleId, "GetHardwareState", std::string(), [this] {
        grv4sim::Board::State& s = board().state();
        if (!_open)
            return static_cast<int>(GRV4_Status_NotReady);
        ++s.hardwareStateReads;
        return s.hardwareState;
    });
    return static_cast<_GRV4HardwareState>(state);
}

// Returns null for a closed device, an index past the count or a widget marked absent. Otherwise
// the widget is made on first request and kept, so later calls get the same pointer. The device
// owns it; callers must not delete it.
GRV4Widget* GRV4Device::GetWidget(GRV4WidgetType type, unsigned index)
{
    if (!_open || index >= grv4WidgetCount(type))
        return nullptr;
    bool wrong = false;
    {
        // This scope releases the board mutex before _widgetsMutex is taken, so the two are not
        // held together while a widget is constructed.
        grv4sim::Board::State& s = board().state();
        std::lock_guard lock(s.mutex);
        if (s.absent.count({type, index}))
            return nullptr;
        wrong = s.wrongClass.count({type, index}) > 0;
    }
    std::lock_guard lock(_widgetsMutex);
    // Negating the type gives the wrong-class widget its own slot. Switching wrongClass on or off
    // later therefore does not destroy a widget that was already handed out.
    auto& slot = _widgets[{wrong ? -type : type, index}];
    if (!slot) {
        if (wrong) {
            // A widget of another class under the type number.
            if (type == GRV4_WidgetType_MirexNovaControl)
                slot = std::make_unique<GRV4RegisterIO>(this, index);
            else
                slot = std::make_unique<GRV4MirexNovaControlWidget>(this, index);
        } else {
            slot = makeWidget(this, type, index);
        }
    }
    return slot.get();
}

// ---- GRV4DeviceFactory

GRV4DeviceFactory::GRV4DeviceFactory() = default;

GRV4DeviceFactory::~GRV4DeviceFactory() = default;

int GRV4DeviceFactory::FindLocalDevices()
{
    // Reset before the call, so an injected failure leaves 0 rather than the count from an earlier
    // search.
    _found = 0;
    return deviceOp(0, "FindLocalDevices", std::string(), [this] {
        _found = board().state().deviceCount;
        return static_cast<int>(GRV4_Status_Success2);
    });
}

// Reports what the last search found, not the board's current deviceCount.
int GRV4DeviceFactory::GetNumberOfLocalDevices() const
{
    return _found;
}

// On success the caller owns the new device, which still has to be opened, and hands it back
// through ReleaseDevice. On failure device is set to null. The call is journaled under handle 0
// because no device handle exists yet.
int GRV4DeviceFactory::CreateLocalDevice(unsigned short index, GRV4Device*& device)
{
    int status = deviceOp(0, "CreateLocalDevice", grv4sim::argText(index), [&] {
        return index < board().state().deviceCount ? static_cast<int>(GRV4_Status_Success2)
                                                   : static_cast<int>(GRV4_Status_BadArgument);
    });
    // Constructed after deviceOp has returned, because the GRV4Device constructor takes the same
    // board mutex.
    device = status >= 1 ? new GRV4Device(index) : nullptr;
    return status;
}

// Deleting runs the destructor, which closes an open device. The caller's pointer is then cleared,
// so releasing it a second time gives BadArgument.
int GRV4DeviceFactory::ReleaseDevice(GRV4Device*& device)
{
    if (!device)
        return GRV4_Status_BadArgument;
    delete device;
    device = nullptr;
    return GRV4_Status_Success;
}

// Overload for a pointer that cannot be changed: it is not cleared, so the caller must not use or
// release it again.
int GRV4DeviceFactory::ReleaseDevice(GRV4Device* const& device)
{
    if (!device)
        return GRV4_Status_BadArgument;
    delete device;
    return GRV4_Status_Success;
}
