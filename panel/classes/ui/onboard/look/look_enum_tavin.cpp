// The enumeration page.
#include "look_enum_tavin.h"

#include "display_tavin.h"

#include "paramstore/enumdescriptor.h"
#include "ramtex/ramtex.h"

namespace zel::ui::look::tavin {

namespace {

constexpr uint8_t kEnumValueWindow = 4;

} // namespace

CLook_Enum::CLook_Enum(CParam_Enum* model)
    : CLook_Editing(_rPanelDisplay)
    , _model(model)
    , _helper(model)
{
    // Starts one row below the heading windows, which end at row 30, and spans the full 306
    // columns.
    _display.ViewportDefine(kEnumValueWindow, 0, 31, 306, 51, &ariel18, 0x284);
}

CLook_Enum::~CLook_Enum() = default;

void CLook_Enum::UpdateLook()
{
    DrawPage(*_model, 5);
}

void CLook_Enum::UpdateValue()
{
    // Read as signed, so 0xFFFFFFFF becomes -1 and takes the empty-text path instead of being
    // looked up as an entry.
    const auto v = static_cast<int32_t>(_model->GetValue());
    // The cast gives null both for a missing descriptor and for one of another kind, so one test
    // covers both cases.
    const auto* descriptor = dynamic_cast<const EnumDescriptor*>(_model->GetParamDescriptor());
    // A parameter without an integer descriptor shows an empty line rather than stopping the panel.
    _value = v >= 0 && descriptor ? descriptor->GetEnumValue(uint32_t(v)).GetText() : std::string();
}

void CLook_Enum::UpdateLook_ValueOnly(int)
{
    UpdateValue();
    _display.DelayedUpdateON();
    _display.CurrentWindowSelect(kEnumValueWindow);
    _display.ClearWindow();
    _display.WriteStr(_value.c_str());
    _display.DelayedUpdateOffandFlush();
}

} // namespace zel::ui::look::tavin
