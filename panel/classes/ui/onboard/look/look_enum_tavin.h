// The page of an enumerated parameter: the text of the value's descriptor entry on the value line.
#pragma once

#include "look_editing.h"
#include "lookhelper.h"
#include "param_enum.h"

namespace zel::ui::look::tavin {

class CLook_Enum : public CLook_Editing
{
public:
    // The model stays the caller's.
    explicit CLook_Enum(CParam_Enum* model);
    ~CLook_Enum() override;

    void UpdateLook() override;
    // Redraws the value line in one update; the argument is not used.
    void UpdateLook_ValueOnly(int) override;
    void BlankZone(int) override { }
    void IlluminateZone(int) override { }

    // The value text: the first text of the value's entry; empty for a negative value or without an
    // integer descriptor.
    void UpdateValue();

private:
    CParam_Enum* _model;
    LookHelper<CParam_Enum> _helper;
};

} // namespace zel::ui::look::tavin
