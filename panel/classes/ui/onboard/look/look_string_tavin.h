// The page of a text parameter and the character editor's view of it: the value in twenty fixed-width
// cells (windows 4 to 23) with a cursor on the edited character, scrolling by one when the cursor stands
// after a 20-character value; or the whole value in window 25, plain or blinking.
#pragma once

#include "look_editing.h"
#include "param_string.h"

#include <string>

namespace zel::ui::look::tavin {

// The cell width in pixels, measured by each construction.
extern int widthOfViewPortsChar;
// Set by SetParamValueChars_Wide, cleared by SetParamValueChars; the drawing does not depend on it.
extern bool _bDoubleWide;

class CLook_String : public CLook_Editing
{
public:
    static constexpr int kCells = 20;
    // Cursor positions run from 0 to kLastPosition, the place after a 20-character value.
    static constexpr int kLastPosition = 20;
    // Bytes of the code page 437 form of a value that the cells and characters come from.
    static constexpr int kValueBytes = 21;

    // The model stays the caller's; a null model draws no page.
    explicit CLook_String(CParam_String* model);
    ~CLook_String() override;

    void UpdateLook() override;
    // The menu number and the name, without the value (the hidden text's page starts so).
    void DrawTitle() override;
    // -1: the whole value in window 25 without cursor. Other negative positions: the cells without
    // cursor. 0 to 20: the cells with the cursor on that character; positions above 20 are taken as 20.
    void UpdateLook_ValueOnly(int pos) override;
    void BlankZone(int) override { }
    void IlluminateZone(int) override { }
    void SetCursor(int) override;
    // Toggles the cursor of the cell that shows `pos` (a cell of windows 4 to 23 whatever `pos`).
    void cursorBlink(int pos) override;
    // The value text, as UTF-8 or code page 437; it is kept in code page 437.
    void SetParamValueChars(const char* text) override;
    void DrawValue() override;
    void BlankChar(int pos) override;
    void IlluminateChar(int pos) override;
    void IlluminateTempChar(int pos) override;
    void IlluminateString() override;
    void BlankString() override;
    // The model's value in code page 437, at most 20 characters; `out` holds kValueBytes bytes.
    virtual void GetValueString(char* out);
    virtual void SetParamValueChars_Wide(const char* text);
    virtual void Blink();

    void UpdateValue();
    // The byte at `pos` of the model's value in code page 437; 0 outside 0 to 20.
    char GetCharOfString(int pos);
    void SetParamValueChars(const char* first, const char* second);
    void DrawParameter();

    int ScrollOffset() const { return _scrollOffset; }
    bool BlinkFlag() const { return _blink; }

private:
    // The cell window of value position `pos` at the current scroll offset, kept inside the cells.
    uint8_t cellWindow(int pos) const;

    CParam_String* _model;
    int _scrollOffset = 0;
    bool _blink = false;
    uint8_t _cursorWindow = 0; // the cell showing the cursor, 0 for none
};

} // namespace zel::ui::look::tavin
