// Chooses and makes the look that draws a parameter model (the status look capsule's page).
#pragma once

#include "look.h"

class CParam;

namespace zel::ui::look {

class CLookFactory
{
public:
    // A new look, owned by the caller, for the model's class: the input/output status page for status
    // modes 1 and 2 and the play page for mode 0, the transport page, the octets, signed or string page;
    // null for a null model and for any other model (an enumeration included).
    static Look* CreateInstance(CParam* param);
};

} // namespace zel::ui::look
