// The play status page: the format and codec of the media being played, and the output conversion.
#pragma once

#include "look_status_twolines_tavin.h"

namespace zel::ui::look::tavin {

class CLook_Status_Play : public CLook_Status_TwoLines
{
public:
    // The model stays the caller's. Nothing is drawn before the first UpdateLook().
    explicit CLook_Status_Play(CStatusModeParam* model);
    ~CLook_Status_Play() override;

    // Reads the texts afresh and draws both lines.
    void UpdateLook() override;
};

} // namespace zel::ui::look::tavin
