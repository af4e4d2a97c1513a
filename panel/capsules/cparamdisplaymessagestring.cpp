// A display request of a text value.
#include "cparamdisplaymessagestring.h"

#include <utility>

// Adds a text and a cursor position to a display request; the shorter constructor moves its text
// on to the longer one with blink off.
CParamDisplayMessageString::CParamDisplayMessageString(
    eParam_t param, unsigned int value, std::string stringValue, int activeCharacter)
    : CParamDisplayMessageString(param, value, std::move(stringValue), activeCharacter, false)
{
}

// activeCharacter is stored as given, with no check against the length of the text.
CParamDisplayMessageString::CParamDisplayMessageString(
    eParam_t param, unsigned int value, std::string stringValue, int activeCharacter, bool blink)
    : CParamDisplayMessage(param, value, blink)
    , _stringValue(std::move(stringValue))
    , _activeCharacter(activeCharacter)
{
}

// The two added fields stand here; _param, _value and _blink come from the base descriptor.
const RTTypeDescriptor RTType_CParamDisplayMessageString
    = RTTypeDescriptor::derived<CParamDisplayMessageString, CParamDisplayMessage>(
        "CParamDisplayMessageString", RTType_CParamDisplayMessage,
        {rtField<&CParamDisplayMessageString::_stringValue>("_stringValue"),
            rtField<&CParamDisplayMessageString::_activeCharacter>("_activeCharacter")});
