// The play status page.
#include "look_status_play_tavin.h"

namespace zel::ui::look::tavin {

// Builds the media line and the output conversion line from the helper's texts on each
// UpdateLook(), then has the base's Draw() define the windows and write them.
CLook_Status_Play::CLook_Status_Play(CStatusModeParam* model)
    : CLook_Status_TwoLines(model)
{
}

CLook_Status_Play::~CLook_Status_Play() = default;

void CLook_Status_Play::UpdateLook()
{
    _line1 = "MEDIA " + _helper.GetMediaFormatString() + " " + _helper.GetDecodeTypeSuffixString();
    _line2 = "OUT CONV " + _helper.GetOutputFormatString_play();
    Draw();
}

} // namespace zel::ui::look::tavin
