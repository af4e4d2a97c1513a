// The 100 ms timecode refresher of the transport and timecode status pages.
#include "capupdatetimecodedisplaytavin.h"

const RTActorClass& CapUpdateTimecodeDisplayTavin::rtClass()
{
    using C = CapUpdateTimecodeDisplayTavin;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapUpdateTimecodeDisplayTavin")
        .states({"WaitForTimecodeUpdatesS"})
        .initial("TOP", &C::initialT, "WaitForTimecodeUpdatesS")
        .transitions({
            {"WaitForTimecodeUpdatesS", "updateTimecodeDisplayTimer", "timeout", &C::updateT, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapUpdateTimecodeDisplayTavin::initialT()
{
    void* const* look = getMsg() && getMsg()->isValid() ? getMsg()->dataAs<void*>() : nullptr;
    if (!look || !*look) {
        // Without a page there is nothing to refresh: no timer, so nothing is called through null.
        uiError("_pLook_Transport is NULL, No Timecode display possible");
        return;
    }
    _pLook = static_cast<zel::ui::look::Look*>(*look);
    updateTimecodeDisplayTimer.informEvery(RTTimespec(0, 100000000));
}

void CapUpdateTimecodeDisplayTavin::updateT()
{
    _pLook->UpdateLookTimecode();
}
