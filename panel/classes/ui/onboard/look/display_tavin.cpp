// The display module of this unit.
#include "display_tavin.h"

#include "polysingleton.h"
#include "ramtex.h"

#include "ramtex/ramtex.h"

namespace zel::ui::look::tavin {

PanelDisplay& _rPanelDisplay = PolySingleton<PanelDisplay, RamTex>::Instance();

void InitializeGraphicsWindow()
{
    PanelDisplay& d = _rPanelDisplay;
    d.Clear();
    d.SetDrawingArea(0, 0, 319, 239);
    d.ViewportDefine(1, 0, 0, 319, 179, &ariel18, 0x280);
    d.SetBackgroundColor(0);
    d.SetDrawingArea(5, 180, 311, 239);
    d.ViewportDefine(2, 0, 0, 306, 40, &ariel18, 0x280);
}

void ShutdownBlankOutDisplay()
{
    gselvp(1);
    gsetcolorb_vp(1, 0xFF000000);
    gfillvp_vp(1, 0, 0, GXT(ggetvpw() - 1), GYT(ggetvph() - 1), 0);
}

void ShutdownBlankOutUIWindow()
{
    gselvp(1);
    gsetcolorb_vp(1, 0xFF000000);
    // Window 2 with its own extent: the whole lower band (window 1's extent, clipped to window 2, gives
    // the same pixels on this library, but not on one that does not clip).
    gfillvp_vp(2, 0, 0, GXT(ggetvpw_vp(2) - 1), GYT(ggetvph_vp(2) - 1), 0);
}

void ShutdownUIWindow()
{
    ShutdownBlankOutUIWindow();
}

void ScreenRefresh()
{
    ghw_dispon();
}

unsigned GetNumDisplayCharsPerLine(char ch)
{
    return 306u / (unsigned(gi_getsymw(uint8_t(ch))) + 1u);
}

} // namespace zel::ui::look::tavin
