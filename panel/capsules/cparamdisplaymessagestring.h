// A display request of a text value with the character under the cursor.
#pragma once

#include "cparamdisplaymessage.h"

#include <string>

class CParamDisplayMessageString : public CParamDisplayMessage
{
public:
    CParamDisplayMessageString() = default;
    CParamDisplayMessageString(
        eParam_t param, unsigned int value, std::string stringValue, int activeCharacter);
    CParamDisplayMessageString(
        eParam_t param, unsigned int value, std::string stringValue, int activeCharacter, bool blink);
    CParamDisplayMessageString(const CParamDisplayMessageString&) = default;
    CParamDisplayMessageString& operator=(const CParamDisplayMessageString&) = default;

    std::string _stringValue;
    int32_t _activeCharacter = 0;
};

// A subtype of CParamDisplayMessage: a port typed for that also takes this.
extern const RTTypeDescriptor RTType_CParamDisplayMessageString;
RT_TYPE_OF(CParamDisplayMessageString, RTType_CParamDisplayMessageString)
