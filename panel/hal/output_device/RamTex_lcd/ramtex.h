// The panel display on the 320 by 240 LCD, through the LCD graphics library. Windows are the library's
// viewports; ViewportDefine places them relative to the drawing area's left and top.
#pragma once

#include "paneldisplay.h"

#include <cstdint>

namespace zel::ui::look {

class RamTex : public PanelDisplay
{
public:
    RamTex();
    ~RamTex() override;
    RamTex(const RamTex&) = delete;
    RamTex& operator=(const RamTex&) = delete;

    void Init() override;
    void ResetDevice() override;
    int GetDisplayType() override;
    void Contrast(int) override;
    void Brightness(int) override;
    void Dim() override;
    // A window number of 30 or more stops the program (assertion windowNum < 30).
    void ViewportDefine(
        uint8_t windowNum, int x1, int y1, int x2, int y2, const _GFONT* font, int mode) override;
    void SetDrawingArea(int x1, int y1, int x2, int y2) override;
    // Lines 0 to 3 of the standard font; another line defines nothing.
    void UserWindowDefine(uint8_t windowNum, int x, int line, int width, int lines) override;
    void UserWindowCancel(uint8_t windowNum) override;
    void Home() override;
    void Clear() override;
    void ClearWindow() override;
    int ClearViewPort(int window) override;
    void InverseVideo() override;
    void SetInverseVideoFlag(bool on) override;
    void DelayedUpdateON() override;
    void DelayedUpdateOffandFlush() override;
    int GetStringLenInPixels(const char* text) override;
    void WriteStr(const char* text) override;
    void WriteChar(char ch) override;
    void WriteStrR(const char* text) override;
    void WriteStrL(const char* text) override;
    void WriteStrC(const char* text) override;
    void CurrentWindowSelect(uint8_t windowNum) override;
    int CursorSet(int x, int y) override;
    int FontWidth() override;
    int FontStyle(FontStyle_t style) override;
    int FontMagnification(int x, int y) override;
    void SpeciyCharCodeType(int type) override;
    void BeginDisplayFullScreenGraphic(int width, int height) override;
    void SendBitmapDataToDisplay(const uint8_t* data, int bytes) override;
    void ScrollScreen(int x, int y) override;
    void ScrollWindow(int lines) override;
    void DisplayLogo() override;
    void SetBackgroundColor(unsigned int colour) override;
    virtual void DisplayZelColorLogo();

    static bool initialized() { return _bInitialized; }
    static int refCount() { return _refCount; }
    static bool inverseVideoFlag() { return _bInverseVideoFlag; }

private:
    // The drawing area: left x, right x, top y, bottom y.
    uint16_t _left = 0;
    uint16_t _right = 320;
    uint16_t _top = 0;
    uint16_t _bottom = 240;

    static bool _bInitialized;
    static int _refCount;
    static bool _bInverseVideoFlag;
};

} // namespace zel::ui::look
