// The page of an integer parameter: the value on the value line, in the special form its id calls for
// (audio levels in decibels, scene, take and reel numbers, scene letters).
#pragma once

#include "look_editing.h"
#include "lookhelper.h"
#include "param_signed.h"

namespace zel::ui::look::tavin {

class CLook_Signed : public CLook_Editing
{
public:
    // The model stays the caller's.
    explicit CLook_Signed(CParam_Signed* model);
    ~CLook_Signed() override;

    void UpdateLook() override;
    // Redraws the value line (no update bracket of its own); the argument is not used.
    void UpdateLook_ValueOnly(int) override;
    void BlankZone(int) override { }
    void IlluminateZone(int) override { }

    // The value text by the model's id; parameter 0x50050000 leaves it as it is.
    void UpdateValue();

private:
    CParam_Signed* _model;
    LookHelper<CParam_Signed> _helper;
};

} // namespace zel::ui::look::tavin
