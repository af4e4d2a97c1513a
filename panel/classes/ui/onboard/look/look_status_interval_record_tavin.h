// The interval-record status page: a fixed first line and the interval-record settings below it.
#pragma once

#include "look_status_twolines_tavin.h"

namespace zel::ui::look::tavin {

class CLook_Status_Interval_Record : public CLook_Status_TwoLines
{
public:
    // The model stays the caller's. Nothing is drawn before the first UpdateLook().
    explicit CLook_Status_Interval_Record(CStatusModeParam* model);
    ~CLook_Status_Interval_Record() override;

    // Reads the settings afresh and draws both lines.
    void UpdateLook() override;
};

} // namespace zel::ui::look::tavin
