// The timecode status page.
#include "look_status_timecode_tavin.h"

#include "display_tavin.h"
#include "look_p.h"

#include "ramtex/ramtex.h"

namespace zel::ui::look::tavin {

namespace {

// Shows the timecode source at the right of a label line and the running input timecode below it.
// The constructor defines the three windows, so the drawing methods can select them by number.
// UpdateLook() writes all three, while UpdateLookTimecode() goes straight to Draw() and rewrites
// the timecode line alone.
constexpr uint8_t kLabelWindow = 3;
constexpr uint8_t kSourceWindow = 4;
constexpr uint8_t kStatusTimecodeWindow = 5;

} // namespace

CLook_Status_Timecode::CLook_Status_Timecode(CStatusModeParam* model)
    : _model(model)
    , _helper(model)
{
    AllocateWindows();
}

CLook_Status_Timecode::~CLook_Status_Timecode() = default;

void CLook_Status_Timecode::AllocateWindows()
{
    PanelDisplay& d = _rPanelDisplay;
    // Defined once whole so that its font is current when the source's room is measured.
    d.ViewportDefine(kLabelWindow, 0, 10, 306, 30, &ariel18, 0x280);
    const int w = d.FontWidth();
    // Ends one pixel before the source window starts: with w = 10 the label spans 0 to 185 and the
    // source 186 to 306.
    d.ViewportDefine(kLabelWindow, 0, 10, 305 - 12 * w, 30, &ariel18, 0x280);
    d.ViewportDefine(kSourceWindow, 306 - 12 * w, 10, 306, 30, &ariel18, 0x288);
    d.ViewportDefine(kStatusTimecodeWindow, 0, 31, 306, 51, &ariel18, 0x280);
}

void CLook_Status_Timecode::UpdateLook()
{
    PanelDisplay& d = _rPanelDisplay;
    detail::WriteWindow(d, kLabelWindow, "TC In");
    detail::WriteWindow(d, kSourceWindow, _model->GetTimecodeInString(_model->GetTimecodeIn()));
    Draw();
}

void CLook_Status_Timecode::UpdateLookTimecode()
{
    Draw();
}

void CLook_Status_Timecode::Draw()
{
    PanelDisplay& d = _rPanelDisplay;
    d.DelayedUpdateON();
    detail::WriteWindow(d, kStatusTimecodeWindow, _model->GetInputTimecodeFromConfig());
    d.DelayedUpdateOffandFlush();
}

} // namespace zel::ui::look::tavin
