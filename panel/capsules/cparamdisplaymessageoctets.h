// A display request of a four-octet value with the octet (zone) being edited.
#pragma once

#include "cparamdisplaymessage.h"

class CParamDisplayMessageOctets : public CParamDisplayMessage
{
public:
    CParamDisplayMessageOctets() = default;
    CParamDisplayMessageOctets(eParam_t param, unsigned int value, eActiveZone_t activeOctet);
    CParamDisplayMessageOctets(const CParamDisplayMessageOctets&) = default;
    CParamDisplayMessageOctets& operator=(const CParamDisplayMessageOctets&) = default;

    eActiveZone_t _activeOctet = eActiveZone_None;
};

// A subtype of CParamDisplayMessage: a port typed for that also takes this.
extern const RTTypeDescriptor RTType_CParamDisplayMessageOctets;
RT_TYPE_OF(CParamDisplayMessageOctets, RTType_CParamDisplayMessageOctets)
