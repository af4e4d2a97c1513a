// A display request of a four-octet value.
#include "cparamdisplaymessageoctets.h"

// Adds the active zone to a display request; the base constructor chosen here leaves _blink false,
// so a caller that wants blinking sets it afterwards.
CParamDisplayMessageOctets::CParamDisplayMessageOctets(
    eParam_t param, unsigned int value, eActiveZone_t activeOctet)
    : CParamDisplayMessage(param, value)
    , _activeOctet(activeOctet)
{
}

// Lists just the added field, as the base descriptor passed here already has the other three.
const RTTypeDescriptor RTType_CParamDisplayMessageOctets
    = RTTypeDescriptor::derived<CParamDisplayMessageOctets, CParamDisplayMessage>(
        "CParamDisplayMessageOctets", RTType_CParamDisplayMessage,
        {rtField<&CParamDisplayMessageOctets::_activeOctet>("_activeOctet")});
