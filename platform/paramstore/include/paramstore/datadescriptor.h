// Descriptor of a byte parameter: its value is a serialised message (an alarm, a data file).
#pragma once

#include "paramstore/paramdescriptor.h"

class DataDescriptor : public ParamDescriptor
{
public:
    explicit DataDescriptor(const paramstore::ParamInfo& info) : ParamDescriptor(info) {}
};
