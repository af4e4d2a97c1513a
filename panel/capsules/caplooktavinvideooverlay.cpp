// The graticule.
#include "caplooktavinvideooverlay.h"

#include "ramtex/ramtex.h"

// Draws or erases two vertical lines in display window 1 as the signals on portVideoDisplayUpdate
// ask. The state records whether the lines are on, yet a repeated enable or disable still runs its
// drawing routine and keeps the state.
const RTActorClass& CapLookTavinVideoOverlay::rtClass()
{
    using C = CapLookTavinVideoOverlay;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapLookTavinVideoOverlay")
        .states({"GraticuleOffS", "GraticuleOnS"})
        .initial("TOP", nullptr, "GraticuleOffS")
        .transitions({
            {"GraticuleOffS", "portVideoDisplayUpdate", "sigGraticuleEnable", &C::enableGraticuleT, "GraticuleOnS"},
            {"GraticuleOffS", "portVideoDisplayUpdate", "sigGraticuleDisable", &C::disableGraticuleT, rtStay},
            {"GraticuleOnS", "portVideoDisplayUpdate", "sigGraticuleEnable", &C::enableGraticuleT, rtStay},
            {"GraticuleOnS", "portVideoDisplayUpdate", "sigGraticuleDisable", &C::disableGraticuleT, "GraticuleOffS"},
        })
        .build();
    // clang-format on
    return cls;
}

void CapLookTavinVideoOverlay::enableGraticuleT()
{
    gsetcolorf_vp(1, 0xFFFFFFFF);
    grectangle_vp(1, 9, 0, 9, 189);
    grectangle_vp(1, 309, 0, 309, 189);
}

void CapLookTavinVideoOverlay::disableGraticuleT()
{
    gsetcolorf_vp(1, 0);
    gclrvp_vp(1);
    const GXT w = ggetvpw();
    const GYT h = ggetvph();
    // Both corners belong to the filled area, so a width of 320 covers columns 0 to 319.
    gfillvp_vp(1, 0, 0, GXT(w - 1), GYT(h - 1), 0);
}
