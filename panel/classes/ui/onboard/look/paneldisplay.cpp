// What the display interface does where a driver supplies nothing.
#include "paneldisplay.h"

#include <cstdio>

namespace zel::ui::look {

// Default behaviour for the optional display operations, so that a driver overrides just those it
// supports. A default either does nothing silently or writes one line to standard error and
// carries on.
PanelDisplay::~PanelDisplay() = default;

void PanelDisplay::Contrast(int) { }

void PanelDisplay::ViewportDefine(uint8_t, int, int, int, int, const _GFONT*, int) { }

void PanelDisplay::SetDrawingArea(int, int, int, int)
{
    std::fprintf(stderr, "Virtual function SetDrawingArea not defined in base class PanelDisplay\n");
}

void PanelDisplay::ClearAll()
{
    std::fprintf(stderr, "PanelDisplay::ClearAll Not Implemented in base class \n");
}

int PanelDisplay::ClearViewPort(int)
{
    // Reports 1 although nothing was cleared.
    return 1;
}

void PanelDisplay::DelayedUpdateON() { }

void PanelDisplay::DelayedUpdateOffandFlush() { }

int PanelDisplay::FontWidth()
{
    std::fprintf(stderr, "PanelDisplay::FontWidth Not Implemented in base class\n");
    // Check for 0 before dividing by the width.
    return 0;
}

void PanelDisplay::SetBackgroundColor(unsigned int)
{
    std::fprintf(stderr, "Virtual function SetBackgroundColor not defined in base class PanelDisplay\n");
}

} // namespace zel::ui::look
