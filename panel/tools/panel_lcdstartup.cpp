// Draws the panel LCD's start-up layout with the logo into a PNG, with the viewport list beside it:
//   panel_lcdstartup <out.png> [<text for the lower band>]
#include "display_tavin.h"

#include "ramtex/ramtexsim.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <out.png> [<text for the lower band>]\n", argv[0]);
        return 2;
    }
    using zel::ui::look::tavin::_rPanelDisplay;
    _rPanelDisplay.Init();
    zel::ui::look::tavin::InitializeGraphicsWindow();
    if (argc == 3)
        _rPanelDisplay.WriteStr(argv[2]);
    _rPanelDisplay.CurrentWindowSelect(1);
    _rPanelDisplay.DisplayLogo();
    std::string error;
    if (!ramtexsim::writeScreen(argv[1], &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
