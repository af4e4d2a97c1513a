// The display proxy's border.
#include "capdisplayproxybase.h"

// Registers the proxy's border class and connects its internal display port to whichever look
// occupies the screen role.
const RTActorClass& CapDisplayProxyBase::rtClass()
{
    using C = CapDisplayProxyBase;
    static const RTActorClass& cls
        = RTActorClass::define<C>("CapDisplayProxyBase")
              .connectors({
                  {"portDisplayUpdateInternal", "capDisplayControl.portDisplayUpdate"},
              })
              .build();
    return cls;
}
