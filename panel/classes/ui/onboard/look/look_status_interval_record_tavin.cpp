// The interval-record status page.
#include "look_status_interval_record_tavin.h"

#include "display_tavin.h"
#include "look_p.h"

namespace zel::ui::look::tavin {

CLook_Status_Interval_Record::CLook_Status_Interval_Record(CStatusModeParam* model)
    : _helper(model)
    , _model(model)
{
}

CLook_Status_Interval_Record::~CLook_Status_Interval_Record() = default;

void CLook_Status_Interval_Record::UpdateLook()
{
    _line1 = "Interval Record Enabled";
    _line2 = "Interval Frames: " + _helper.GetIntervalFramesString() + "  Time: "
        + _helper.GetIntervalTimeString();
    Draw();
}

void CLook_Status_Interval_Record::AllocateWindows()
{
    detail::AllocateTwoLineWindows(_rPanelDisplay);
}

void CLook_Status_Interval_Record::Draw()
{
    detail::DrawTwoLines(_rPanelDisplay, _line1, _line2);
}

} // namespace zel::ui::look::tavin
