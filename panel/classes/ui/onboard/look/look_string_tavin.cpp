// The string page.
#include "look_string_tavin.h"

#include "display_tavin.h"
#include "look_p.h"

#include "mirex/cp437.h"
#include "ramtex/ramtex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zel::ui::look::tavin {

// Shows a text value either whole in window 25 or split over twenty one-character cells with a
// cursor. Both forms lie on the same strip of the display, so UpdateLook_ValueOnly() clears window
// 25 first and then writes the form that its position asks for. _value holds the text, filled from
// the model by UpdateValue() or from outside by the SetParamValueChars() calls, whereas
// IlluminateChar() reads the model directly. _scrollOffset and _cursorWindow carry the cell shift
// and the cursor's place from one call to the next.
int widthOfViewPortsChar = 0;
bool _bDoubleWide = false;

namespace {

constexpr uint8_t kFirstCell = 4;
constexpr uint8_t kStringValueWindow = 25;
constexpr int kNoCursor = -1;
constexpr SGUCHAR kCursorOff = 0;
constexpr SGUCHAR kCursorOn = 0xD0;
constexpr SGUCHAR kCursorMode = 0x53;

} // namespace

CLook_String::CLook_String(CParam_String* model)
    : CLook_Editing(_rPanelDisplay)
    , _model(model)
{
    _display.ViewportDefine(kStringValueWindow, 0, 31, 306, 51, &ariel18, 0x280);
    // The first cell with the width of the previous construction, so that its font becomes current.
    _display.ViewportDefine(kFirstCell, 0, 31, widthOfViewPortsChar, 51, &ms_ariel18, 0x280);
    widthOfViewPortsChar = _display.FontWidth();
    const int w = widthOfViewPortsChar;
    // A cell covers x to x + w, so the next starts at x + w + 1 and shares no column with it: with
    // w = 10 the cells start at 0, 11, 22 and the last at 209.
    for (int k = 0, x = 0; k < kCells; ++k, x += w + 1)
        _display.ViewportDefine(uint8_t(kFirstCell + k), x, 31, x + w, 51, &ms_ariel18, 0x280);
    UpdateValue();
}

CLook_String::~CLook_String() = default;

void CLook_String::UpdateLook()
{
    if (!_model) {
        std::puts("_pParam is NULL");
        return;
    }
    DrawPage(*_model, kNoCursor);
}

void CLook_String::DrawTitle()
{
    if (_model)
        DrawHeading(*_model);
}

uint8_t CLook_String::cellWindow(int pos) const
{
    // Clamping gives a usable cell for positions outside the visible part: at offset 1, position
    // 20 is cell 19 (window 23) and position 0 is cell 0 instead of -1.
    const int cell = std::clamp(pos - _scrollOffset, 0, kCells - 1);
    return uint8_t(kFirstCell + cell);
}

void CLook_String::UpdateLook_ValueOnly(int pos)
{
    _display.DelayedUpdateON();
    // The cursor goes off before window 25 covers its cell: a library that keeps a cursor per window
    // would otherwise still show (and blink) it in a cell under the whole value.
    if (_cursorWindow) {
        _display.CurrentWindowSelect(_cursorWindow);
        gi_setcursor(kCursorOff);
        _cursorWindow = 0;
    }
    // Past the last position the cells would show bytes beyond the value's buffer.
    pos = std::min(pos, kLastPosition);
    // Only position 20 scrolls: 20 - 19 = 1, so the cells show characters 1 to 20 and the cursor
    // lands in the last cell.
    _scrollOffset = pos > kCells - 1 ? pos - (kCells - 1) : 0;
    _display.CurrentWindowSelect(kStringValueWindow);
    _display.ClearWindow();
    if (pos == kNoCursor) {
        _display.CurrentWindowSelect(kStringValueWindow);
        _display.ClearWindow();
        gi_setcursor(kCursorOff);
        _display.WriteStr(_value.c_str());
        // This path returns early, so it must close the update bracket itself.
        _display.DelayedUpdateOffandFlush();
        return;
    }
    char buffer[kValueBytes];
    // strncpy pads a short value with zeros, so the cells past its end are just cleared. It adds
    // no terminator when the value fills all 21 bytes, hence the zero stored at index 20, the
    // highest one the loop reads.
    std::strncpy(buffer, _value.c_str(), sizeof buffer);
    buffer[kValueBytes - 1] = 0;
    for (int k = 0; k < kCells; ++k) {
        const char cell[2] = {buffer[k + _scrollOffset], 0};
        _display.CurrentWindowSelect(uint8_t(kFirstCell + k));
        _display.ClearWindow();
        _display.WriteStr(cell);
        gi_setcursor(kCursorOff);
    }
    if (pos >= 0) {
        const uint8_t c = cellWindow(pos);
        // The loop leaves the last cell's window current, so the cursor's own cell has to be
        // selected again.
        _display.CurrentWindowSelect(c);
        gi_setcursor(kCursorOn);
        gsetcpos_vp(c, 0, 0);
        // Remembered so that the next redraw can switch this cursor off first.
        _cursorWindow = c;
    }
    _display.DelayedUpdateOffandFlush();
}

void CLook_String::SetCursor(int)
{
    gi_setcursor(kCursorMode);
}

void CLook_String::cursorBlink(int pos)
{
    // Relies on the scroll offset left by the last UpdateLook_ValueOnly().
    _display.CurrentWindowSelect(cellWindow(pos));
    gcursorblink();
}

void CLook_String::SetParamValueChars(const char* text)
{
    _value = detail::ToCodePage437(text);
    _bDoubleWide = false;
}

void CLook_String::SetParamValueChars(const char* first, const char* second)
{
    _value = detail::ToCodePage437(first) + detail::ToCodePage437(second);
    _bDoubleWide = false;
}

void CLook_String::SetParamValueChars_Wide(const char* text)
{
    _value = detail::ToCodePage437(text);
    _bDoubleWide = true;
}

void CLook_String::Blink()
{
    _blink = !_blink;
}

// The whole value line: a text drawn into the first cell alone would show only its first character and
// leave the rest of the line as it was.
void CLook_String::DrawValue()
{
    _display.DelayedUpdateON();
    _display.CurrentWindowSelect(kStringValueWindow);
    _display.ClearWindow();
    _display.FontStyle(eFontStyle_Value);
    _display.WriteStr(_value.c_str());
    _display.DelayedUpdateOffandFlush();
}

void CLook_String::BlankChar(int pos)
{
    _display.CurrentWindowSelect(kStringValueWindow);
    // A negative position only selects the window; any other clears the whole line, not one
    // character.
    if (pos >= 0)
        _display.ClearWindow();
}

void CLook_String::IlluminateChar(int pos)
{
    _display.CurrentWindowSelect(kStringValueWindow);
    _display.FontStyle(eFontStyle_Value);
    if (pos < 0) {
        char text[kValueBytes];
        GetValueString(text);
        _display.WriteStr(text);
    } else {
        // Past position 20 GetCharOfString() returns 0, which makes this an empty string.
        const char text[2] = {GetCharOfString(pos), 0};
        _display.WriteStr(text);
    }
}

void CLook_String::IlluminateTempChar(int pos)
{
    // Folds all negative positions into -1, so -2 draws the whole value here and not the cells
    // without a cursor.
    UpdateLook_ValueOnly(pos < 0 ? kNoCursor : pos);
}

void CLook_String::IlluminateString()
{
    UpdateLook_ValueOnly(kNoCursor);
}

void CLook_String::BlankString()
{
    _display.CurrentWindowSelect(kStringValueWindow);
    _display.ClearWindow();
}

void CLook_String::GetValueString(char* out)
{
    if (!out)
        return;
    std::string value;
    if (_model)
        _model->GetParamValue(value);
    strncpyasutf8_map_cp437(out, value.c_str(), kValueBytes);
}

char CLook_String::GetCharOfString(int pos)
{
    // kLastPosition is 20, the last index of the 21-byte buffer, so this check bounds the read
    // below.
    if (pos < 0 || pos > kLastPosition)
        return 0;
    char text[kValueBytes];
    GetValueString(text);
    return text[pos];
}

void CLook_String::UpdateValue()
{
    if (!_model)
        return;
    std::string value;
    _model->GetValue(value);
    SetParamValueChars(value.c_str());
}

void CLook_String::DrawParameter()
{
    if (_model)
        SetParamNumChars(_model->GetParamEnum());
    _display.FontStyle(eFontStyle_Title);
    _display.CurrentWindowSelect(2);
    _display.ClearWindow();
    _display.FontStyle(eFontStyle_Name);
    _display.CurrentWindowSelect(3);
    _display.ClearWindow();
}

} // namespace zel::ui::look::tavin
