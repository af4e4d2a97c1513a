// Title and name of the editing pages.
#include "look_editing.h"

#include "paramstore/cparam.h"
#include "paramstore/paramdescriptor.h"
#include "ramtex/ramtex.h"

#include <cstdio>
#include <sstream>

namespace zel::ui::look {

namespace {

// Windows 2 and 3 are taken here for the heading, so the subclasses number their value windows
// from 4.
constexpr uint8_t kTitleWindow = 2;
constexpr uint8_t kNameWindow = 3;

} // namespace

// Runs before the subclass constructor, so on the LCD the drawing area set here is already in
// force when the subclass defines its value windows.
CLook_Editing::CLook_Editing(PanelDisplay& display)
    : _display(display)
{
    switch (_display.GetDisplayType()) {
    case kDisplayTypeMarl:
        AllocateWindowsMarl();
        break;
    case kDisplayTypeVfd:
        AllocateWindowsTesk();
        break;
    case kDisplayTypeLcd:
        AllocateWindowsTavin();
        break;
    default:
        std::fputs("CLook_Editing::CLookEditing(), Unknown display type\n", stderr);
        break;
    }
}

CLook_Editing::~CLook_Editing() = default;

void CLook_Editing::AllocateWindowsTesk()
{
    _display.Init();
    _display.UserWindowDefine(kTitleWindow, 0, 0, 28, 1);
    _display.UserWindowDefine(kNameWindow, 28, 0, 112, 1);
}

void CLook_Editing::AllocateWindowsMarl()
{
    _display.ViewportDefine(kTitleWindow, 0, 0, 127, 20, &ariel18, 0x280);
    _display.ViewportDefine(kNameWindow, 0, 21, 127, 42, &ariel18, 0x280);
}

void CLook_Editing::AllocateWindowsTavin()
{
    // Must come before the two definitions, whose coordinates count from the area's corner: the
    // title's 0,10 to 50,30 lands on 5,190 to 55,210 of the screen.
    _display.SetDrawingArea(5, 180, 311, 239);
    _display.ViewportDefine(kTitleWindow, 0, 10, 50, 30, &ariel18, 0x284);
    _display.ViewportDefine(kNameWindow, 51, 10, 306, 30, &ariel18, 0x280);
}

void CLook_Editing::SetParamNumChars(unsigned int id)
{
    // The low 16 bits are dropped, so 0x0201000a and 0x02010100 both give "2.1".
    std::ostringstream title;
    title << (id >> 24) << '.' << ((id >> 16) & 0xFF);
    _title = title.str();
}

void CLook_Editing::Draw()
{
    _display.DelayedUpdateON();
    _display.FontStyle(eFontStyle_Title);
    _display.CurrentWindowSelect(kTitleWindow);
    _display.ClearWindow();
    _display.WriteStr(_title.c_str());
    _display.FontStyle(eFontStyle_Name);
    _display.CurrentWindowSelect(kNameWindow);
    _display.ClearWindow();
    _display.WriteStr(_name.c_str());
    _display.DelayedUpdateOffandFlush();
}

void CLook_Editing::DrawPage(CParam& model, int valueArgument)
{
    // The heading is flushed as an update of its own; the virtual call below then lets the
    // subclass fetch and draw its value in a second one.
    DrawHeading(model);
    UpdateLook_ValueOnly(valueArgument);
}

void CLook_Editing::DrawHeading(CParam& model)
{
    SetParamNumChars(model.GetParamEnum());
    const ParamDescriptor* descriptor = model.GetParamDescriptor();
    // A null descriptor is tolerated here, so the page still appears with its number and value.
    _name = descriptor ? descriptor->GetDisplayName() : "No String";
    Draw();
}

} // namespace zel::ui::look
