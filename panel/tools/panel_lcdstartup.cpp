// Draws the panel LCD's start-up layout with the logo into a PNG, with the viewport list beside it:
//   panel_lcdstartup <out.png> [<text for the lower band>]
#include "display_tavin.h"

#include "ramtex/ramtexsim.h"
#include "zel/usage.h"

#include <cstdio>
#include <string>

namespace {

const char* const kUsage
    = "usage: panel_lcdstartup <out.png> [<text for the lower band>]\n"
      "  Draws the LCD's start-up layout with the logo into <out.png> and the viewport list\n"
      "  into <out>.txt.\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && zel::isHelpArgument(argv[1]))
        return zel::printUsage(kUsage);
    if (argc < 2)
        return zel::refuseArgument("panel_lcdstartup", "no output file named", kUsage);
    if (argv[1][0] == '-')
        return zel::refuseArgument("panel_lcdstartup", std::string("unknown option ") + argv[1], kUsage);
    if (argc > 3)
        return zel::refuseArgument("panel_lcdstartup", std::string("unexpected argument ") + argv[3], kUsage);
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
