// The parameter look with the LCD refresh.
#include "caplookdefaulttavin.h"

#include "display_tavin.h"

// Adds a one-second timer to the parameter look; each timeout calls ScreenRefresh and stays in its
// state, so the page is left as it is.
const RTActorClass& CapLookDefaultTavin::rtClass()
{
    using C = CapLookDefaultTavin;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapLookDefaultTavin", &CapLookDefault::rtClass)
        .transitions({
            {"S1", "refreshDisplayTimer", "timeout", &C::refreshDisplayT, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapLookDefaultTavin::initialTransition()
{
    CapLookDefault::initialTransition();
    // informEvery repeats by itself, so refreshDisplayT does not arm the timer again.
    refreshDisplayTimer.informEvery(RTTimespec(1, 0));
}

void CapLookDefaultTavin::refreshDisplayT()
{
    zel::ui::look::tavin::ScreenRefresh();
}
