// The preset page.
#include "look_preset_tavin.h"

#include "display_tavin.h"

#include "ramtex/ramtex.h"

#include <sstream>

namespace zel::ui::look::tavin {

namespace {

constexpr uint8_t kNumberWindow = 4;
constexpr uint8_t kStatusWindow = 5;
// Zones are what the caller blinks, windows are where they are drawn: zone 1 is window 4 and zone
// 2 is window 5.
constexpr int kNumberZone = 1;
constexpr int kStatusZone = 2;

} // namespace

CLook_Preset::CLook_Preset(CParam_Signed* model)
    : CLook_Editing(_rPanelDisplay)
    , _model(model)
    , _helper(model)
{
    _display.ViewportDefine(kNumberWindow, 0, 31, 31, 51, &ariel18, 0x284);
    _display.ViewportDefine(kStatusWindow, 32, 31, 306, 51, &ariel18, 0x284);
}

CLook_Preset::~CLook_Preset() = default;

void CLook_Preset::UpdateLook()
{
    DrawPage(*_model, 5);
}

void CLook_Preset::UpdateLook_ValueOnly(int)
{
    _display.DelayedUpdateON();
    std::ostringstream number;
    number << _model->GetValue();
    // Kept in _value so that the lit phase of a blink redraws this text without asking the model
    // again.
    _value = number.str();
    // Both draw calls sit between the delay and the flush, so number and status change together.
    DrawValue();
    DrawStatus();
    _display.DelayedUpdateOffandFlush();
}

void CLook_Preset::BlankZone(int zone)
{
    // Returns before selecting a window, so other zones, including the whole-value 5, leave the
    // display and its current window as they were.
    if (zone != kNumberZone && zone != kStatusZone)
        return;
    _display.CurrentWindowSelect(zone == kNumberZone ? kNumberWindow : kStatusWindow);
    _display.ClearWindow();
}

void CLook_Preset::IlluminateZone(int zone)
{
    if (zone == kNumberZone)
        DrawValue();
    else if (zone == kStatusZone)
        DrawStatus();
}

// Draws at once when called from IlluminateZone, but joins the pending update when called from
// UpdateLook_ValueOnly.
void CLook_Preset::DrawValue()
{
    _display.CurrentWindowSelect(kNumberWindow);
    _display.ClearWindow();
    _display.WriteStr(_value.c_str());
}

void CLook_Preset::DrawStatus()
{
    _display.CurrentWindowSelect(kStatusWindow);
    _display.ClearWindow();
    _display.WriteStr(_statusText.c_str());
}

} // namespace zel::ui::look::tavin
