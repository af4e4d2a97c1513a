// The display proxy.
#include "capdisplayproxytavin.h"

#include "caplookdefault.h"
#include "caplooktavinenum.h"
#include "caplooktavinoctets.h"
#include "caplooktavinpreset.h"
#include "caplooktavinprogressbar.h"
#include "caplooktavinscreensaver.h"
#include "caplooktavinsigned.h"
#include "caplooktavinstartupprogress.h"
#include "caplooktavinstatus.h"
#include "caplooktavinstatusintervalrecord.h"
#include "caplooktavinstatustimecode.h"
#include "caplooktavinstring.h"
#include "caplooktavinstringhidden.h"
#include "caplooktavinstringmessage.h"
#include "caplooktavintimecode.h"
#include "caplooktavintransport.h"
#include "caplooktavinusermessage.h"
#include "display_tavin.h"
#include "timecode_access.h"

#include "paramstore/paramstore.h"
#include "zel/sysroot.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using zel::ui::look::tavin::_rPanelDisplay;

// Packs type codes into a bit mask so that one table row can serve several types: types({4, 6}) is
// 0x10 | 0x40 = 0x50. Codes must stay below 32, the width of the mask.
constexpr uint32_t types(std::initializer_list<uint32_t> codes)
{
    uint32_t mask = 0;
    for (uint32_t code : codes)
        mask |= 1u << code;
    return mask;
}

// Parameter id 0 acts as the wildcard, so a table row cannot single out id 0 itself.
constexpr eParam_t kAnyParam = eParam_t(0);
constexpr const char* kUnsupported = "CapDisplayProxyTesk incarnate unsupported look type";
constexpr const char* kUnknown = "CapDisplayProxyTesk unknown look type";

struct LookRow
{
    uint32_t types; // descriptor type codes, as bits
    eParam_t id; // kAnyParam: every id
    // Held as a function and called only once a row is chosen, so building the table registers no
    // look class.
    const RTActorClass& (*cls)(); // null: no look
    const char* logLine;
};

// Tried in order; the first row of the type whose id matches wins.
// clang-format off
const LookRow kLookTable[] = {
    {types({1}),         kAnyParam,               nullptr,                          nullptr},
    {types({2}),         kAnyParam,               &CapLookTavinTransport::rtClass,  nullptr},
    {types({3}),         kAnyParam,               &CapLookTavinEnum::rtClass,       nullptr},
    {types({4, 6}),      eParamID_SystemTime,     &CapLookTavinString::rtClass,     nullptr},
    {types({4, 6}),      eParamID_SystemDate,     &CapLookTavinString::rtClass,     nullptr},
    {types({4, 6}),      eParamID_SceneLetter,    &CapLookTavinSigned::rtClass,     nullptr},
    {types({4, 6}),      eParamID_TimecodePreset, &CapLookTavinTimecode::rtClass,   nullptr},
    {types({4, 6}),      eParamID_PresetRecall,   &CapLookTavinPreset::rtClass,     nullptr},
    {types({4, 6}),      eParamID_PresetStore,    &CapLookTavinPreset::rtClass,     nullptr},
    {types({4, 6}),      kAnyParam,               &CapLookTavinSigned::rtClass,     nullptr},
    {types({5, 9, 11}),  kAnyParam,               &CapLookDefault::rtClass,         kUnsupported},
    {types({7, 8, 10}),  kAnyParam,               &CapLookTavinOctets::rtClass,     nullptr},
    {types({12}),        kAnyParam,               &CapLookTavinString::rtClass,     nullptr},
};
// clang-format on

} // namespace

// An inner state is tried before TOP, so S2's wildcard also hides the TOP transitions and nothing
// leads out of S2. In S1 the updates stay put and reach the existing look, the LEDs or the
// overlay. Requests that change the screen sit on TOP and end in S1, apart from
// sigDisplayRebootMessage, which ends in S2. S1 has no wildcard, so a new signal needs its own
// row.
const RTActorClass& CapDisplayProxyTavin::rtClass()
{
    using C = CapDisplayProxyTavin;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapDisplayProxyTavin", &CapDisplayProxyBase::rtClass)
        .states({"S1", "S2"})
        .initial("TOP", &C::initialize, "S1")
        .transitions({
            {"S2", "portDisplayUpdate", "*", &C::swallowT, rtStay},
            {"S1", "portDisplayUpdate", {"sigUpdateDisplay", "sigUpdateDisplayOctets", "sigUpdateDisplayString"},
                &C::passToLookT, rtStay},
            {"S1", "portDisplayUpdate", {"sigUpdateDiskUsage", "sigUpdateClipName", "sigVolumeName"},
                &C::passToTransportT, rtStay},
            {"S1", "portDisplayUpdate", "sigUpdateTimecodeIn", &C::passToStatusTimecodeT, rtStay},
            {"S1", "portDisplayUpdate", {"sigUpdateD1LED", "sigUpdateMediaLED", "sigUpdateDisplayIntensity"},
                &C::passToLEDsT, rtStay},
            {"S1", "portDisplayUpdate", "sigShutdownLEDs", &C::shutdownLEDsT, rtStay},
            {"S1", "portDisplayUpdate", "sigGraticuleOn", &C::graticuleOnT, rtStay},
            {"S1", "portDisplayUpdate", "sigGraticuleOff", &C::graticuleOffT, rtStay},
            {"S1", "portDisplayUpdate", "sigScreenRefresh", &C::screenRefreshT, rtStay},
            {"TOP", "portDisplayUpdate", "sigInitDisplay", &C::initDisplayT, "S1"},
            {"TOP", "portDisplayUpdate", "sigInitDisplayHidden", &C::initDisplayHiddenT, "S1"},
            {"TOP", "portDisplayUpdate", "sigInitUserStringMessage", &C::initUserStringMessageT, "S1"},
            {"TOP", "portDisplayUpdate", "sigInitStatusDisplay", &C::initStatusDisplayT, "S1"},
            {"TOP", "portDisplayUpdate", "sigDisplayWarningMessage", &C::displayWarningMessageT, "S1"},
            {"TOP", "portDisplayUpdate", "sigInitScreensaver", &C::initScreensaverT, "S1"},
            {"TOP", "portDisplayUpdate", "sigInitProgressScreen", &C::initProgressScreenT, "S1"},
            {"TOP", "portDisplayUpdate", "sigDisplayRebootMessage", &C::displayRebootMessageT, "S2"},
            {"TOP", "portDisplayUpdate", "sigInitStatusDisplayTimecode", &C::initStatusDisplayTimecodeT, "S1"},
            {"TOP", "portDisplayUpdate", "sigInitStatusDisplayIntervalRecord",
                &C::initStatusDisplayIntervalRecordT, "S1"},
        })
        .connectors({
            {"portDisplayUpdateLEDs", "capTavinFrontPanelLEDs.portDisplayUpdate"},
            {"portVideoDisplayUpdate", "capLookTavinVideoOverlay.portVideoDisplayUpdate"},
        })
        .build();
    // clang-format on
    return cls;
}

// Type 4 with eParamID_PresetStore passes the rows for types 1 to 3 and those for other ids, and
// stops at CapLookTavinPreset. Type 6 with an unlisted id falls to the CapLookTavinSigned row that
// takes every id, which must therefore stay behind the specific ones. Type 1 gives neither look
// nor log line; types 0, 13 and above give no look and kUnknown.
CapDisplayProxyTavin::LookChoice CapDisplayProxyTavin::ChooseLook(uint32_t descriptorType, eParam_t id)
{
    // Shifting a 32-bit value by 32 or more is undefined, so larger types skip the table.
    if (descriptorType < 32) {
        for (const LookRow& row : kLookTable) {
            if (!(row.types & (1u << descriptorType)) || (row.id != kAnyParam && row.id != id))
                continue;
            return {row.cls ? &row.cls() : nullptr, row.logLine};
        }
    }
    return {nullptr, kUnknown};
}

// The display, the graphics window and inverse video are settled before the first look is
// incarnated. No request has arrived yet, so the look's start data is made here.
void CapDisplayProxyTavin::initialize()
{
    _rPanelDisplay.Init();
    zel::ui::look::tavin::InitializeGraphicsWindow();
    if (CLinuxFileStat::FileExists(zel::sysPath(kSafeBootMarker))) {
        _rPanelDisplay.SetInverseVideoFlag(true);
        _rPanelDisplay.InverseVideo();
    }
    const CParamDisplayMessage start(eParamID_ScreenSaver, 0);
    changeScreen(CapLookTavinStartupProgress::rtClass(), start);
    frame.incarnate(
        capTavinFrontPanelLEDs, CapTavinFrontPanelLEDs::rtClass(), {.thread = "AudioLEDUpdateThread"});
}

// Does nothing when the role is empty, so a caller may clear the screen and still use
// changeScreen. Resetting the id lets lookIs see the empty role.
void CapDisplayProxyTavin::destroyLook()
{
    if (_currentLook.isValid())
        frame.destroy(_currentLook);
    _currentLook = RTActorId();
}

void CapDisplayProxyTavin::changeScreen(const RTActorClass& cls, RTTypedValue data)
{
    // The old look goes first (its destructor may clear what the new one is about to draw on); the role
    // never holds two.
    destroyLook();
    _currentLook = frame.incarnate(capDisplayControl, cls, {.data = data});
}

// Compares the exact registered class name, so a look derived from the named class does not match,
// and renaming a look means changing the callers' strings. The id is tested first, so the frame is
// never asked about an empty role.
bool CapDisplayProxyTavin::lookIs(const char* className) const
{
    return _currentLook.isValid() && std::strcmp(frame.classNameOf(capDisplayControl), className) == 0;
}

// ---- screen changes --------------------------------------------------------------------------------------

ParamDescriptor* CapDisplayProxyTavin::descriptorOf(const char* request, eParam_t id)
{
    ParamDescriptor* descriptor = GetDescriptor(id);
    if (!descriptor) {
        // Nothing to choose a look by: the screen stays as it is.
        char text[112];
        std::snprintf(text, sizeof text, "%s: CapDisplayProxyTesk no descriptor for parameter 0x%08x",
            request, unsigned(id));
        log.log(text);
    }
    return descriptor;
}

void CapDisplayProxyTavin::initDisplayT()
{
    const auto* data = getMsg()->dataAs<CParamDisplayMessage>();
    if (!data)
        return;
    const CParamDisplayMessage message = *data;
    ParamDescriptor* descriptor = descriptorOf("sigInitDisplay", message._param);
    if (!descriptor)
        return;
    const uint32_t type = descriptor->GetType();
    // A transport look already on screen gets the message as an update instead of being destroyed
    // and built again.
    if (type == eCParam_Transport && lookIs("CapLookTavinTransport")) {
        portDisplayUpdateInternal.send("sigUpdateDisplay", message);
        return;
    }
    const LookChoice choice = ChooseLook(type, message._param);
    // Destroyed before the choice is examined, so a parameter with no look, such as one of type 1,
    // does not leave another parameter's screen standing. The call inside changeScreen then finds
    // nothing to destroy.
    destroyLook();
    if (choice.logLine)
        log.log(choice.logLine);
    if (!choice.cls)
        return;
    // A secret is never drawn in the clear, whichever request shows it.
    const bool secret
        = choice.cls == &CapLookTavinString::rtClass() && descriptor->HasAttribute("hidestring");
    // rtClass() returns a reference to one static object, so comparing addresses identifies the
    // look. The test covers type 12 and also the system time and date, whose rows choose
    // CapLookTavinString too.
    changeScreen(secret ? CapLookTavinStringHidden::rtClass() : *choice.cls, message);
}

void CapDisplayProxyTavin::initDisplayHiddenT()
{
    const auto* data = getMsg()->dataAs<CParamDisplayMessage>();
    if (!data)
        return;
    const CParamDisplayMessage message = *data;
    ParamDescriptor* descriptor = descriptorOf("InitDisplayHidden", message._param);
    if (!descriptor)
        return;
    destroyLook();
    // Only string parameters have a hidden form here. Another type is refused after the old look
    // is gone, so the role stays empty.
    if (descriptor->GetType() != eCParam_String) {
        log.log("InitDisplayHidden: CapDisplayProxyTesk unknown look type");
        return;
    }
    changeScreen(CapLookTavinStringHidden::rtClass(), message);
}

void CapDisplayProxyTavin::initUserStringMessageT()
{
    if (const auto* type = getMsg()->dataAs<eUserMessageType>())
        changeScreen(CapLookTavinUserMessage::rtClass(), *type);
}

void CapDisplayProxyTavin::initStatusDisplayT()
{
    changeScreen(CapLookTavinStatus::rtClass(), CParamDisplayMessage(eParam_t(0), 0));
}

void CapDisplayProxyTavin::displayWarningMessageT()
{
    if (const auto* text = getMsg()->dataAs<std::string>())
        changeScreen(CapLookTavinStringMessage::rtClass(), *text);
}

void CapDisplayProxyTavin::initScreensaverT()
{
    changeScreen(CapLookTavinScreenSaver::rtClass(), CParamDisplayMessage(eParamID_ScreenSaver, 0));
}

void CapDisplayProxyTavin::initProgressScreenT()
{
    if (const auto* text = getMsg()->dataAs<std::string>())
        changeScreen(CapLookTavinProgressBar::rtClass(), *text);
}

void CapDisplayProxyTavin::displayRebootMessageT()
{
    // Draws the same look as a warning; the transition's target is what differs. S2 is entered
    // even when the payload is not a string and nothing new is drawn.
    if (const auto* text = getMsg()->dataAs<std::string>())
        changeScreen(CapLookTavinStringMessage::rtClass(), *text);
}

void CapDisplayProxyTavin::initStatusDisplayTimecodeT()
{
    changeScreen(CapLookTavinStatusTimecode::rtClass(), CParamDisplayMessage(eParam_t(0), 0));
}

void CapDisplayProxyTavin::initStatusDisplayIntervalRecordT()
{
    changeScreen(CapLookTavinStatusIntervalRecord::rtClass(), CParamDisplayMessage(eParam_t(0), 0));
}

// ---- requests passed on ----------------------------------------------------------------------------------

void CapDisplayProxyTavin::passToLookT()
{
    // Sent on under its own name with its raw data and type, so this code need not know the
    // payload and a new update signal only needs a transition.
    const RTMessage* msg = getMsg();
    portDisplayUpdateInternal.send(getSignalName(), RTTypedValue(msg->getData(), msg->getType()));
}

void CapDisplayProxyTavin::passToTransportT()
{
    // Disk usage, clip name and volume name are dropped while another look is up; they are not
    // kept for a transport look that comes later.
    if (lookIs("CapLookTavinTransport"))
        passToLookT();
}

void CapDisplayProxyTavin::passToStatusTimecodeT()
{
    if (lookIs("CapLookTavinStatusTimecode"))
        passToLookT();
}

void CapDisplayProxyTavin::passToLEDsT()
{
    const RTMessage* msg = getMsg();
    portDisplayUpdateLEDs.send(getSignalName(), RTTypedValue(msg->getData(), msg->getType()));
}

void CapDisplayProxyTavin::shutdownLEDsT()
{
    // The LED capsule runs on another thread, so blanking the display does not wait for the lamps
    // to go out. The state stays S1, so a later screen request still builds a look.
    portDisplayUpdateLEDs.send("sigShutdownLEDs");
    zel::ui::look::tavin::ShutdownBlankOutDisplay();
}

void CapDisplayProxyTavin::graticuleOnT()
{
    // The overlay has its own role and protocol, so the request is renamed on the way, and
    // replacing a look does not destroy the overlay.
    portVideoDisplayUpdate.send("sigGraticuleEnable");
}

void CapDisplayProxyTavin::graticuleOffT()
{
    portVideoDisplayUpdate.send("sigGraticuleDisable");
}

void CapDisplayProxyTavin::screenRefreshT()
{
    // Goes to the graphics layer directly; the look gets no message.
    zel::ui::look::tavin::ScreenRefresh();
}
