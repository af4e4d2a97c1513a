// The page of the preset recall and store parameters: the preset number and, beside it, a status text
// that the look capsule sets. Both blink as zones 1 (number) and 2 (status).
#pragma once

#include "look_editing.h"
#include "lookhelper.h"
#include "param_signed.h"

#include <string>

namespace zel::ui::look::tavin {

class CLook_Preset : public CLook_Editing
{
public:
    // The model stays the caller's.
    explicit CLook_Preset(CParam_Signed* model);
    ~CLook_Preset() override;

    void UpdateLook() override;
    // Number and status in one update; the argument is not used.
    void UpdateLook_ValueOnly(int) override;
    void BlankZone(int zone) override;
    void IlluminateZone(int zone) override;
    // The number, as last formatted.
    void DrawValue() override;

    void UpdateValue() { }
    void DrawStatus();

    // Shown from the next redraw on.
    void SetStatusText(const std::string& text) { _statusText = text; }
    const std::string& StatusText() const { return _statusText; }

private:
    CParam_Signed* _model;
    LookHelper<CParam_Signed> _helper;
    std::string _statusText;
};

} // namespace zel::ui::look::tavin
