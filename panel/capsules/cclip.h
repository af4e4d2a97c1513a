// A clip: its name and time.
#pragma once

#include "paneltypes.h"

#include <ctime>
#include <string>

class CClip
{
public:
    CClip() = default;
    CClip(const CClip&) = default;
    CClip& operator=(const CClip&) = default;
    virtual ~CClip() = default;

    std::string _name;
    time_t _timestamp = 0; // the host's seconds count, whatever its width
};

extern const RTTypeDescriptor RTType_CClip;
RT_TYPE_OF(CClip, RTType_CClip)
