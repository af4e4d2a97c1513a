// The hide-password switch editor.
#include "capparameditorenumhidepassword.h"

#include "csetparaminteger.h"

#include "paramstore/paramstore.h"

// Adds a side effect to the enumerated editor: each write of the switch also sets or clears the
// lock on a second parameter's descriptor. The initial transition picks the parameters involved,
// InitSubClassParamDescriptor() loads the used-before flag, and UpdateConfig() relies on both.
const RTActorClass& CapParamEditorEnumHidePassword::rtClass()
{
    using C = CapParamEditorEnumHidePassword;
    static const RTActorClass& cls
        = RTActorClass::define<C>("CapParamEditorEnumHidePassword", &CapParamEditorEnum::rtClass)
              .initial("TOP", &C::initialHide, "WaitForConfigPortS")
              .build();
    return cls;
}

void CapParamEditorEnumHidePassword::initialHide()
{
    // A start message without an id leaves _paramID unchanged.
    if (const auto* id = getMsg()->dataAs<eParam_t>())
        _paramID = *id;
    _secondaryParamToModify = eParamID_WiFiPassword;
    _pSecondaryParamDescriptor = GetDescriptor(_secondaryParamToModify);
    _passwordHideWasUsedParam = eParamID_WiFiPasswordHideUsed;
}

void CapParamEditorEnumHidePassword::InitSubClassParamDescriptor()
{
    CapParamEditorEnum::InitSubClassParamDescriptor();
    // Read at opening so that a switch-on recorded earlier is not recorded again.
    _passwordHideWasUsed = Get(_passwordHideWasUsedParam) != 0;
}

void CapParamEditorEnumHidePassword::UpdateConfig()
{
    CapParamEditorEnum::UpdateConfig();
    if (!_pSecondaryParamDescriptor) {
        // Nothing to lock; the switch itself is still written.
        if (!_missingReported)
            uiError("NULL param descriptor for the WiFi password: its attribute is left alone");
        _missingReported = true;
    } else if (_currentValue != 0) {
        _pSecondaryParamDescriptor->AddAttribute("readonly");
    } else {
        _pSecondaryParamDescriptor->RemoveAttribute("readonly");
    }
    if (_currentValue != 0 && !_passwordHideWasUsed) {
        // Set before the send, so switching on, off and on again sends the 1 only once.
        _passwordHideWasUsed = true;
        portConfigMessages.send("sigSetInteger", CSetParamInteger(_passwordHideWasUsedParam, 1));
    }
}
