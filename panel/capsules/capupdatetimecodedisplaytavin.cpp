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

void CapUpdateTimecodeDisplayTavin::StartFor(
    RTActor& owner, RTFrame& frame, RTRole& role, RTActorId& child, zel::ui::look::Look* page)
{
    // One child per page: it lives as long as the page it refreshes.
    if (child.isValid())
        return;
    void* pointer = page;
    child = frame.incarnate(role, rtClass(), {.data = RTTypedValue(&pointer, RTType_pointer)});
    if (!child.isValid())
        owner.context()->perror("Incarnation failed: ");
}
