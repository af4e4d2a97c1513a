// The transport page.
#include "look_transport_tavin.h"

#include "display_tavin.h"
#include "look_p.h"

#include "mirex/cp437.h"
#include "ramtex/ramtex.h"

#include <cstdio>

namespace zel::ui::look::tavin {

namespace {

// Draws the clip, medium, reel and timecode texts of the transport model in five windows, which
// the constructor defines before anything is written. UpdateLook() reads the model, keeps the
// texts in members and calls Draw() for all windows but the timecode's. The timecode takes its own
// path through UpdateLookTimecode(), which can also be called alone and draws only when the text
// differs from the one kept.
constexpr uint8_t kClipWindow = 3;
constexpr uint8_t kMediaNameWindow = 4;
constexpr uint8_t kReelWindow = 5;
constexpr uint8_t kMediaUsageWindow = 6;
constexpr uint8_t kTransportTimecodeWindow = 7;
constexpr int kLeftMode = 640;
constexpr int kRightMode = 648;

// Sizes handed to the code page 437 copy, terminator included.
constexpr int kClipNameSize = 17;
constexpr int kStateWordSize = 16;

} // namespace

CLook_Transport::CLook_Transport(CTransportModeParam* model)
    : _model(model)
{
    AllocateWindows();
}

CLook_Transport::~CLook_Transport() = default;

void CLook_Transport::AllocateWindows()
{
    PanelDisplay& d = _rPanelDisplay;
    detail::SetStatusDrawingArea(d);
    d.ViewportDefine(kClipWindow, 0, 10, 230, 30, &ariel18, kLeftMode);
    d.ViewportDefine(kMediaNameWindow, 231, 10, 265, 30, &ariel18, kRightMode);
    d.ViewportDefine(kMediaUsageWindow, 266, 10, 306, 30, &ariel18, kRightMode);
    d.ViewportDefine(kReelWindow, 0, 31, 75, 51, &ariel18, kLeftMode);
    d.ViewportDefine(kTransportTimecodeWindow, 76, 31, 306, 51, &ariel18, kRightMode);
}

void CLook_Transport::SetClipNameChars(std::string name)
{
    // The last dot decides: "A.001.mov" loses only ".mov", and "A.001" stays whole because ".001"
    // is neither of the two extensions.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string extension = name.substr(dot);
        if (extension == ".mov" || extension == ".mxf")
            name.erase(dot);
    }
    strncpyasutf8_map_cp437(_clipNameChars, name.c_str(), kClipNameSize);
}

void CLook_Transport::SetAllClipNameChars(std::string text)
{
    strncpyasutf8_map_cp437(_clipNameChars, text.c_str(), kStateWordSize);
}

void CLook_Transport::UpdateLook()
{
    const std::string clipName = _model->GetClipNameFromConfig();
    auto stateWord = [this](const char* word) {
        // Keeping the word here makes a returning clip name count as changed. Otherwise a clip
        // that comes back after "Loading" would match its old entry and the word would stay on the
        // page.
        _clipText = word;
        SetAllClipNameChars(word);
    };
    // The order sets the priority: loading hides the unformatted alarm, and both hide a clip name
    // that is still in the configuration.
    if (_model->GetMediaLoadingFromConfig()) {
        stateWord("Loading");
    } else if (_model->GetMediaUnformattedAlarm()) {
        stateWord("Unformatted");
    } else if (!clipName.empty()) {
        if (clipName != _clipText) {
            _clipText = clipName;
            SetClipNameChars(clipName);
        }
    } else {
        stateWord("N/A");
    }

    const std::string slot = _model->GetSlotStatusFromConfig();
    // Splits at the first blank: "A 75%" gives the name "A" and the usage "75%". Without a blank
    // both windows show the whole text.
    const size_t blank = slot.find(' ');
    _mediaName = blank == std::string::npos ? slot : slot.substr(0, blank);
    _mediaUsage = blank == std::string::npos ? slot : slot.substr(blank + 1);
    _reelText = "Reel " + detail::ToCodePage437(_model->GetVolumeNameFromConfig().c_str());
    Draw();
    UpdateLookTimecode();
}

void CLook_Transport::UpdateLookTimecode()
{
    std::string timecode = _model->GetTimecodeFromConfig();
    // The kept text starts empty, so an empty timecode draws nothing at first.
    if (timecode == _timecodeText)
        return;
    _timecodeText = std::move(timecode);
    DrawTimecode();
}

void CLook_Transport::DrawValue()
{
    std::puts("Not Implemented");
}

void CLook_Transport::Draw()
{
    PanelDisplay& d = _rPanelDisplay;
    d.DelayedUpdateON();
    detail::WriteWindow(d, kClipWindow, _clipNameChars);
    detail::WriteWindow(d, kMediaNameWindow, _mediaName);
    detail::WriteWindow(d, kMediaUsageWindow, _mediaUsage);
    detail::WriteWindow(d, kReelWindow, _reelText);
    d.DelayedUpdateOffandFlush();
}

void CLook_Transport::DrawTimecode()
{
    PanelDisplay& d = _rPanelDisplay;
    d.DelayedUpdateON();
    detail::WriteWindow(d, kTransportTimecodeWindow, _timecodeText);
    d.DelayedUpdateOffandFlush();
}

} // namespace zel::ui::look::tavin
