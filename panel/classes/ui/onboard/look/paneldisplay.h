// The abstract display of the panel's looks: numbered windows, text, clearing, inverse video and buffered
// updates. RamTex draws on the LCD; the external panel library's VFD driver implements it too.
#pragma once

#include <cstdint>

struct _GFONT;

// What a look is about to write: the driver may pick a style for it.
enum FontStyle_t : int {
    eFontStyle_Value = 1,
    eFontStyle_Name = 2,
    eFontStyle_Title = 3,
};

namespace zel::ui::look {

// Display types: 0 the VFD of the external panel library, 1 the Marl panel, 2 the LCD.
constexpr int kDisplayTypeVfd = 0;
constexpr int kDisplayTypeMarl = 1;
constexpr int kDisplayTypeLcd = 2;

class PanelDisplay
{
public:
    virtual ~PanelDisplay();
    virtual void Init() = 0;
    virtual void ResetDevice() = 0;
    virtual int GetDisplayType() = 0;
    virtual void Contrast(int);
    virtual void Brightness(int) = 0;
    virtual void Dim() = 0;
    virtual void ViewportDefine(
        uint8_t windowNum, int x1, int y1, int x2, int y2, const _GFONT* font, int mode);
    virtual void SetDrawingArea(int x1, int y1, int x2, int y2);
    virtual void UserWindowDefine(uint8_t windowNum, int x, int line, int width, int lines) = 0;
    virtual void UserWindowCancel(uint8_t windowNum) = 0;
    virtual void Home() = 0;
    virtual void Clear() = 0;
    virtual void ClearAll();
    virtual void ClearWindow() = 0;
    virtual int ClearViewPort(int window);
    virtual void InverseVideo() = 0;
    virtual void SetInverseVideoFlag(bool on) = 0;
    virtual void DelayedUpdateON();
    virtual void DelayedUpdateOffandFlush();
    virtual int GetStringLenInPixels(const char* text) = 0;
    virtual void WriteStr(const char* text) = 0;
    virtual void WriteChar(char ch) = 0;
    virtual void WriteStrR(const char* text) = 0;
    virtual void WriteStrL(const char* text) = 0;
    virtual void WriteStrC(const char* text) = 0;
    virtual void CurrentWindowSelect(uint8_t windowNum) = 0;
    virtual int CursorSet(int x, int y) = 0;
    virtual int FontWidth();
    virtual int FontStyle(FontStyle_t style) = 0;
    virtual int FontMagnification(int x, int y) = 0;
    virtual void SpeciyCharCodeType(int type) = 0;
    virtual void BeginDisplayFullScreenGraphic(int width, int height) = 0;
    virtual void SendBitmapDataToDisplay(const uint8_t* data, int bytes) = 0;
    virtual void ScrollScreen(int x, int y) = 0;
    virtual void ScrollWindow(int lines) = 0;
    virtual void DisplayLogo() = 0;
    virtual void SetBackgroundColor(unsigned int colour);
};

} // namespace zel::ui::look
