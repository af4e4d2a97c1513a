// The two-line status pages.
#include "look_status_twolines_tavin.h"

#include "display_tavin.h"
#include "look_p.h"

#include "ramtex/ramtex.h"

namespace zel::ui::look::tavin {

namespace {

// Gives the derived status pages two full-width text lines. A derived UpdateLook() fills _line1
// and _line2 and then calls Draw(), which defines the windows again before it writes. The
// constructor defines none, so AllocateWindows() has to run before a line is written.
constexpr uint8_t kLine1Window = 3;
constexpr uint8_t kLine2Window = 4;

} // namespace

CLook_Status_TwoLines::CLook_Status_TwoLines(CStatusModeParam* model)
    : _helper(model)
    , _model(model)
{
}

CLook_Status_TwoLines::~CLook_Status_TwoLines() = default;

void CLook_Status_TwoLines::AllocateWindows()
{
    PanelDisplay& d = _rPanelDisplay;
    detail::SetStatusDrawingArea(d);
    d.ViewportDefine(kLine1Window, 0, 10, 306, 30, &ariel18, 0x280);
    d.ViewportDefine(kLine2Window, 0, 31, 306, 51, &ariel18, 0x280);
}

void CLook_Status_TwoLines::Draw()
{
    AllocateWindows();
    _rPanelDisplay.FontStyle(eFontStyle_Name);
    detail::WriteWindow(_rPanelDisplay, kLine1Window, _line1);
    detail::WriteWindow(_rPanelDisplay, kLine2Window, _line2);
}

} // namespace zel::ui::look::tavin
