// The two lines of the message looks.
#include "caplooktavinmessage.h"

#include "display_tavin.h"
#include "look_p.h"

#include "ramtex/ramtex.h"

using zel::ui::look::tavin::_rPanelDisplay;

namespace {
constexpr int kWindowWidth = 307; // 0 to 306
}

void CapLookTavinMessageLines::SetUpWindows()
{
    _rPanelDisplay.SetDrawingArea(5, 180, 311, 239);
    _rPanelDisplay.ViewportDefine(3, 0, 10, 306, 30, &ariel18, 640);
    _rPanelDisplay.ViewportDefine(4, 0, 31, 306, 51, &ariel18, 640);
}

std::string CapLookTavinMessageLines::FitToWindow(uint8_t window, std::string text)
{
    // No glyph is narrower than a pixel: what lies beyond that many characters never shows.
    if (text.size() > size_t(kWindowWidth))
        text.resize(size_t(kWindowWidth));
    while (!text.empty() && int(gpstrlen_vp(window, text.c_str())) > kWindowWidth)
        text.pop_back();
    return text;
}

void CapLookTavinMessageLines::Draw() const
{
    using zel::ui::look::tavin::detail::ToCodePage437;
    _rPanelDisplay.DelayedUpdateON();
    _rPanelDisplay.CurrentWindowSelect(3);
    _rPanelDisplay.ClearWindow();
    _rPanelDisplay.WriteStr(FitToWindow(3, ToCodePage437(line1.c_str())).c_str());
    _rPanelDisplay.CurrentWindowSelect(4);
    _rPanelDisplay.ClearWindow();
    _rPanelDisplay.WriteStr(FitToWindow(4, ToCodePage437(line2.c_str())).c_str());
    _rPanelDisplay.DelayedUpdateOffandFlush();
}
