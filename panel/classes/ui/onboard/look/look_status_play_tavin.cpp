// The play status page.
#include "look_status_play_tavin.h"

#include "display_tavin.h"
#include "look_p.h"

namespace zel::ui::look::tavin {

CLook_Status_Play::CLook_Status_Play(CStatusModeParam* model)
    : _helper(model)
    , _model(model)
{
}

CLook_Status_Play::~CLook_Status_Play() = default;

void CLook_Status_Play::UpdateLook()
{
    _line1 = "MEDIA " + _helper.GetMediaFormatString() + " " + _helper.GetDecodeTypeSuffixString();
    _line2 = "OUT CONV " + _helper.GetOutputFormatString_play();
    Draw();
}

void CLook_Status_Play::AllocateWindows()
{
    detail::AllocateTwoLineWindows(_rPanelDisplay);
}

void CLook_Status_Play::Draw()
{
    detail::DrawTwoLines(_rPanelDisplay, _line1, _line2);
}

} // namespace zel::ui::look::tavin
