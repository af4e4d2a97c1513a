// Receiver of change events: the library calls it on a thread of its own for every change of every
// parameter, the caller's own changes included.
#pragma once

#include <string>
#include <sys/time.h>

#include "paramstore/configevent.h"

class ConfigEventListener
{
public:
    virtual ~ConfigEventListener() {}

    // An integer (or enumerated) parameter changed.
    virtual void ParamChanged(eParam_t id, unsigned int value, timeval when) = 0;
    // A text parameter changed.
    virtual void ParamChanged(eParam_t id, std::string value, timeval when) = 0;
    // A data parameter changed. Returning false (the default) hands the bytes to the text form of
    // ParamChanged as well.
    virtual bool DataChanged(eParam_t id, std::string& bytes, timeval when)
    {
        (void)id;
        (void)bytes;
        (void)when;
        return false;
    }
    // Called after the typed form above for every change.
    virtual void ParamChanged(ConfigEvent event) { (void)event; }
};
