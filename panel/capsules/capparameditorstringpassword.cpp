// The password editor.
#include "capparameditorstringpassword.h"

#include "cgetparamstring.h"
#include "cparamchanged.h"
#include "csetparaminteger.h"

#include "paramstore/paramstore.h"

// Edits a text parameter on top of the string editor, adding masking and a state in which the
// stored text no longer reaches the operator. Setup reads both flags and the stored text; while
// the hide-used flag is set, the working text starts empty, becomes "-" when an edit opens, and
// the drawing is masked. Writing goes through the base class first and then clears that flag.
const RTActorClass& CapParamEditorStringPassword::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapParamEditorStringPassword>(
        "CapParamEditorStringPassword", &CapParamEditorString::rtClass)
                                         .build();
    return cls;
}

void CapParamEditorStringPassword::InitSubClassParamDescriptor()
{
    readDescriptor();
    _hideString = Get(eParamID_WiFiHidePassword) != 0;
    _passwordHideWasUsed = Get(eParamID_WiFiPasswordHideUsed) != 0;
    _activeChar = 0;
    _editInProgress = false;
    RTMessage answer = portConfigMessages.invoke("sigGetParamString", CGetParamString(_mappedParamID, {}));
    const auto* reply = answer.isValid() ? answer.dataAs<CGetParamString>() : nullptr;
    if (!reply) {
        invokeFailed();
        _storedString = _currentStringValue = "-";
    } else if (_passwordHideWasUsed) {
        // The stored text is kept apart from the working text here, so the old value cannot be
        // edited further.
        _storedString = reply->_value;
        _currentStringValue.clear();
    } else {
        _storedString = _currentStringValue = reply->_value.empty() ? std::string("-") : reply->_value;
    }
    readLimits();
}

void CapParamEditorStringPassword::editInProgressSet()
{
    CapParamEditorString::editInProgressSet();
    if (_passwordHideWasUsed)
        _currentStringValue = "-";
}

void CapParamEditorStringPassword::editInProgressReset()
{
    // The working text is put back after the base class reset, so nothing the base does to it
    // counts while the flag is set.
    const std::string working = _currentStringValue;
    CapParamEditorString::editInProgressReset();
    if (_passwordHideWasUsed)
        _currentStringValue = working;
}

void CapParamEditorStringPassword::UpdateConfig()
{
    CapParamEditorString::UpdateConfig();
    if (_passwordHideWasUsed) {
        // Cleared locally as well as in the configuration, so the next edit no longer starts from
        // "-".
        _passwordHideWasUsed = false;
        portConfigMessages.send("sigSetInteger", CSetParamInteger(eParamID_WiFiPasswordHideUsed, 0));
    }
}

void CapParamEditorStringPassword::SendInitDisplay()
{
    sendInitialDrawing(_hideString || _passwordHideWasUsed);
}

void CapParamEditorStringPassword::paramChanged()
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    // The hide switch is watched too, because a change there alters how the same text must be
    // drawn.
    if (!change || (change->_param != _mappedParamID && change->_param != eParamID_WiFiHidePassword))
        return;
    InitSubClassParamDescriptor();
    SendInitDisplay();
}
