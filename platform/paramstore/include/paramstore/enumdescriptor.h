// Descriptor of an integer parameter (enumerated or not).
#pragma once

#include "paramstore/paramdescriptor.h"

class EnumDescriptor : public ParamDescriptor
{
public:
    explicit EnumDescriptor(const paramstore::ParamInfo& info) : ParamDescriptor(info) {}
};
