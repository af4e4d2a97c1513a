// The harness's parameter editor.
#include "harnessparameditor.h"

#include "cparamchanged.h"
#include "cparamdisplaymessage.h"
#include "csetparaminteger.h"

namespace panelharness {

// State S1 is not declared here; it comes from the base class given to define(), so these rows
// depend on the base keeping that name.
const RTActorClass& HarnessParamEditor::rtClass()
{
    using C = HarnessParamEditor;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("HarnessParamEditor", &CapParamEditorBase::rtClass)
        .transitions({
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::adjustInc, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::adjustDec, "S1"},
            {"S1", "portConfigMessages", "sigParamChanged", &C::paramChanged, "S1"},
        })
        .build();
    // clang-format on
    return cls;
}

void HarnessParamEditor::InitSubClassParamDescriptor()
{
    // Recorded before the descriptor is checked, so a test sees the call even when there is no
    // descriptor and the value and read-only flag are left as they were.
    events.push_back("init");
    if (!_pParamDescriptor)
        return;
    _currentValue = static_cast<int32_t>(Get(_mappedParamID));
    _readOnly
        = _pParamDescriptor->HasAttribute("paneld_readonly") || _pParamDescriptor->HasAttribute("readonly");
}

void HarnessParamEditor::paramChanged()
{
    // The notice is only recorded. _currentValue stays, so with 5 held and a notice of 9, the next
    // increment sends 6.
    if (const auto* change = getMsg()->dataAs<CParamChanged>())
        events.push_back("changed " + std::to_string(change->_value));
}

void HarnessParamEditor::step(int by, const char* what)
{
    // Recorded ahead of the read-only check: a key press on a read-only parameter shows in
    // `events` but sends nothing.
    events.push_back(what);
    if (_readOnly)
        return;
    // The step counts from the editor's own value without waiting for the proxy. From 7, "inc"
    // sends 8 both as the write and to the display.
    _currentValue += by;
    portConfigMessages.send(
        "sigSetInteger", CSetParamInteger(_mappedParamID, static_cast<uint32_t>(_currentValue)));
    portDisplayUpdate.send(
        "sigUpdateDisplay", CParamDisplayMessage(_mappedParamID, static_cast<uint32_t>(_currentValue)));
}

} // namespace panelharness
