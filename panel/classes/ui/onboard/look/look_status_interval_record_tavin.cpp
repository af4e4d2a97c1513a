// The interval-record status page.
#include "look_status_interval_record_tavin.h"

namespace zel::ui::look::tavin {

// Fills the two inherited text lines, the first fixed and the second built from the helper's frame
// count and time, then lets the base's Draw() define the windows and write them.
CLook_Status_Interval_Record::CLook_Status_Interval_Record(CStatusModeParam* model)
    : CLook_Status_TwoLines(model)
{
}

CLook_Status_Interval_Record::~CLook_Status_Interval_Record() = default;

void CLook_Status_Interval_Record::UpdateLook()
{
    _line1 = "Interval Record Enabled";
    _line2 = "Interval Frames: " + _helper.GetIntervalFramesString()
        + "  Time: " + _helper.GetIntervalTimeString();
    Draw();
}

} // namespace zel::ui::look::tavin
