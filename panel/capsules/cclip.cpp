// A clip.
#include "cclip.h"

// The time names its descriptor because time_t is only an alias.
const RTTypeDescriptor RTType_CClip = RTTypeDescriptor::of<CClip>(
    "CClip", {rtField<&CClip::_name>("_name"), rtField<&CClip::_timestamp>("_timestamp", RTType_time_t)});
