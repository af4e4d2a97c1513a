// Descriptor of a text parameter.
#pragma once

#include "paramstore/paramdescriptor.h"

class StringDescriptor : public ParamDescriptor
{
public:
    explicit StringDescriptor(const paramstore::ParamInfo& info) : ParamDescriptor(info) {}
};
