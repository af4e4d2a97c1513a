// What every look of the panel offers its look capsule: draw the page, redraw the value, blink zones,
// characters or a cursor. The operations a look does not need do nothing.
#pragma once

namespace zel::ui::look {

class Look
{
public:
    virtual ~Look();

    // The whole page.
    virtual void UpdateLook() = 0;
    // The value only; the argument is a zone or a character position as each look defines it (-1 or 5
    // mean the whole value).
    virtual void UpdateLook_ValueOnly(int zone) = 0;
    // The off and on phases of a blinking zone.
    virtual void BlankZone(int zone) = 0;
    virtual void IlluminateZone(int zone) = 0;
    virtual void SetCursor(int position);
    virtual void cursorBlink(int position);
    virtual void UpdateLookTimecode();
    virtual void SetParamValueChars(const char* text);
    virtual void DrawValue();
    virtual void BlankChar(int position);
    virtual void IlluminateChar(int position);
    virtual void IlluminateTempChar(int position);
    virtual void IlluminateString();
    virtual void BlankString();
    virtual void DrawTitle();
};

} // namespace zel::ui::look
