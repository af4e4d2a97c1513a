// The screen saver.
#include "caplooktavinscreensaver.h"

#include "look_p.h"

#include "paramstore/config.h"
#include "ramtex/ramtex.h"

#include <cstdio>

// Moves a logo or the system name across viewport 0. DoInitDisplay saves the viewport's colours
// and sets its own; each step then reads the mode, clears the viewport, moves the item, draws it
// and arms the next timeout. The destructor restores the saved colours and clears the viewports
// for whatever is drawn next.
const RTActorClass& CapLookTavinScreenSaver::rtClass()
{
    using C = CapLookTavinScreenSaver;
    // Display requests, blink and refresh are transitions of S1 that keep ScreenSaverS.
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapLookTavinScreenSaver", &CapLookDefaultTavin::rtClass)
        .states({{"S1", {"ScreenSaverS"}}})
        .initial("S1", nullptr, "ScreenSaverS")
        .transitions({
            {"ScreenSaverS", "screenSaverScrollTimer", "timeout", &C::scrollT, "ScreenSaverS"},
        })
        .build();
    // clang-format on
    return cls;
}

CapLookTavinScreenSaver::~CapLookTavinScreenSaver()
{
    ResetDisplay();
}

void CapLookTavinScreenSaver::DoInitParam(CParamDisplayMessage)
{
    // The result can be ignored, because step() shows the logo when there is no handle.
    GetConfigPointer();
}

void CapLookTavinScreenSaver::DoInitDisplay()
{
    gselvp(0);
    const GCOLOR background = gsetcolorb_vp(0, 0xFF000000);
    const GCOLOR foreground = gsetcolorf_vp(0, 0xFF019CDC);
    // A second initialisation keeps the colours from before the screen saver.
    if (!_coloursTaken) {
        _lastColorBackground = background;
        _lastColorForeground = foreground;
        _coloursTaken = true;
    }
    gselfont_vp(0, &ariel26aa);
    gi_setmode_vp(0, 640);
    gfillvp_vp(0, 0, 0, GXT(ggetvpw_vp(0) - 1), GYT(ggetvph_vp(0) - 1), 0);
}

void CapLookTavinScreenSaver::initialTransition()
{
    CapLookDefaultTavin::initialTransition();
    // Draws the first frame at once and starts the chain of timeouts, which step() keeps going.
    step();
}

void CapLookTavinScreenSaver::scrollT()
{
    step();
}

void CapLookTavinScreenSaver::advance(int width)
{
    _lastYPosition += 1;
    // With a height of 240, y runs from 0 to 238; reaching 239 sends it back to 0 and moves x one
    // column on.
    if (_lastYPosition >= int(ggetvph_vp(0)) - 1) {
        _lastYPosition = 0;
        _lastXPosition += 1;
    }
    // With a width of 320 and an item of 100 pixels, x returns to 0 on reaching 219. An item as
    // wide as the viewport stays in column 0.
    if (width + _lastXPosition >= int(ggetvpw_vp(0)) - 1)
        _lastXPosition = 0;
}

void CapLookTavinScreenSaver::step()
{
    const bool logo = !_config || _config->GetUInt32(eParamID_ScreenSaver) == 0;
    if (!logo) {
        // Read again at every step, so a changed name appears without restarting the screen saver.
        std::string name;
        _config->GetString(eParamID_SystemName, name);
        // The configuration keeps UTF-8; the font is code page 437.
        _systemName = zel::ui::look::tavin::detail::ToCodePage437(name.c_str());
    }
    // Holds the output back until the frame is complete, so the cleared viewport is not seen
    // between two frames.
    ghw_setupdate(0);
    gfillvp_vp(0, 0, 0, GXT(ggetvpw_vp(0) - 1), GYT(ggetvph_vp(0) - 1), 0);
    if (logo) {
        const PGSYMHEAD head = ggetfsymw(0, &zel_logo_color2);
        // A symbol without a width in cxpix supplies it in ccxpix; without a head the width counts
        // as 0, and the item is still moved and drawn.
        const int width = !head ? 0 : head->cxpix != 0 ? head->cxpix : head->ccxpix;
        advance(width);
        gputfsym_vp(0, GXT(_lastXPosition), GYT(_lastYPosition), 0, &zel_logo_color2);
    } else {
        advance(gpstrlen_vp(0, _systemName.c_str()));
        gsetpos_vp(0, GXT(_lastXPosition), GYT(_lastYPosition));
        gputs_vp(0, _systemName.c_str());
    }
    ghw_setupdate(1);
    // Armed after the drawing, so the time a frame takes adds to the 50 ms.
    screenSaverScrollTimer.informIn(RTTimespec(0, 50000000));
}

void CapLookTavinScreenSaver::ResetDisplay()
{
    std::fprintf(stderr, "%s ResetDisplay\n", "void CapLookTavinScreenSaver_Actor::ResetDisplay()");
    // If DoInitDisplay never ran, the saved values are still 0 and must not replace the viewport's
    // real colours.
    if (_coloursTaken) {
        gsetcolorb_vp(0, _lastColorBackground);
        gsetcolorf_vp(0, _lastColorForeground);
    }
    // Clearing follows the colour change, so the viewport is emptied with the restored background.
    gclrvp_vp(0);
    gfillvp_vp(0, 0, 0, GXT(ggetvpw_vp(0) - 1), GYT(ggetvph_vp(0) - 1), 0);
    gclrvp_vp(1);
    gfillvp_vp(1, 0, 0, GXT(ggetvpw() - 1), GYT(ggetvph() - 1), 0);
}
