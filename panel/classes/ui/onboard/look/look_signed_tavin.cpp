// The signed-value page.
#include "look_signed_tavin.h"

#include "display_tavin.h"

#include "ramtex/ramtex.h"

namespace zel::ui::look::tavin {

namespace {

// Draws the page of a signed parameter: the constructor defines window 4, UpdateLook() hands the
// model to the base's DrawPage(), and UpdateLook_ValueOnly() fetches the text through the helper
// and rewrites that window.
constexpr uint8_t kSignedValueWindow = 4;
// A parameter whose value the page never shows.
constexpr uint32_t kNotImplemented = 0x50050000;

} // namespace

CLook_Signed::CLook_Signed(CParam_Signed* model)
    : CLook_Editing(_rPanelDisplay)
    , _model(model)
    , _helper(model)
{
    _display.ViewportDefine(kSignedValueWindow, 0, 31, 306, 51, &ariel18, 0x280);
}

CLook_Signed::~CLook_Signed() = default;

void CLook_Signed::UpdateLook()
{
    DrawPage(*_model, 5);
}

void CLook_Signed::UpdateValue()
{
    const uint32_t id = _model->GetParamEnum();
    if (id != kNotImplemented)
        _value = _helper.GetSignedString(int(id));
}

void CLook_Signed::UpdateLook_ValueOnly(int)
{
    // For id 0x50050000 this leaves _value untouched, so the previous text is drawn again.
    UpdateValue();
    _display.CurrentWindowSelect(kSignedValueWindow);
    _display.ClearWindow();
    _display.WriteStr(_value.c_str());
}

} // namespace zel::ui::look::tavin
