// The parameter editor base: start-up ordering, key release and redraw handling, configuration reads.
#include "capparameditorbase.h"

#include "cparamdisplaymessage.h"

#include "paramstore/paramstore.h"

#include <string>

// Brings an editor up in a fixed order: the configuration link first, then the display link, then
// S1, where keys are taken. Whatever arrives too early is deferred and recalled by the step that
// makes it usable. Losing the display leads back to WaitForConfigPortS, and the start-up runs
// again from the next configuration notice.
const RTActorClass& CapParamEditorBase::rtClass()
{
    using C = CapParamEditorBase;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapParamEditorBase")
        .states({"S1", "WaitForConfigPortS", "WaitForDisplayPortS"})
        .initial("TOP", &C::initial, "WaitForConfigPortS")
        .transitions({
            {"WaitForConfigPortS", "portKeyPressEvent", "*", &C::deferIt, "WaitForConfigPortS"},
            {"WaitForConfigPortS", "portDisplayUpdate", "rtBound", &C::deferIt, "WaitForConfigPortS"},
            {"WaitForConfigPortS", "portConfigMessages", "rtBound", &C::configBound, "WaitForDisplayPortS"},
            {"WaitForDisplayPortS", "portKeyPressEvent", "*", &C::deferIt, "WaitForDisplayPortS"},
            {"WaitForDisplayPortS", "portConfigMessages", "*", &C::deferIt, "WaitForDisplayPortS"},
            {"WaitForDisplayPortS", "portDisplayUpdate", "rtBound", &C::displayBound, "S1"},
            {"S1", "portDisplayUpdate", "rtUnbound", &C::displayUnboundInS1, "WaitForConfigPortS"},
            {"TOP", "portKeyPressEvent", {"sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"},
                &C::keyReleased, "S1"},
            {"TOP", "portKeyPressEvent", "sigInitializeParamDisplay", &C::initializeParamDisplay, "S1"},
            {"TOP", "portDisplayUpdate", "rtBound", &C::deferIt, rtStay},
            {"TOP", "portConfigMessages", "rtBound", &C::deferIt, rtStay},
            {"TOP", "portDisplayUpdate", "rtUnbound", &C::displayUnbound, "WaitForConfigPortS"},
            {"TOP", "portConfigMessages", {"rtUnbound", "sigAlarm"}, &C::consume, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapParamEditorBase::initial()
{
    // Start data that is absent or of another type leaves the id at 0.
    if (const auto* id = getMsg()->dataAs<eParam_t>())
        _paramID = *id;
}

void CapParamEditorBase::configBound()
{
    // The mapping comes first because the descriptor lookup, the value read and the drawing use
    // the mapped id.
    _mappedParamID = MapParamID(_paramID);
    _pParamDescriptor = GetDescriptor(_mappedParamID);
    if (!_pParamDescriptor) {
        // Id 0 is the list editors' "no parameters" page, which has no parameter to report.
        if (_paramID != eParam_t(0))
            uiError("NULL param descriptor");
        // Without a descriptor there is nothing to check a value against: show it, never change it.
        _readOnly = true;
        // Only this branch reads the value; with a descriptor, _currentValue stays as it was
        // unless the subclass hook below sets it.
        _currentValue = static_cast<int32_t>(Get(_mappedParamID));
    }
    // This must precede the recall, so that the first drawing shows what the hook has set.
    InitSubClassParamDescriptor();
    // A display notice that came early was deferred; without this recall WaitForDisplayPortS would
    // go on waiting for it.
    portDisplayUpdate.recall();
}

void CapParamEditorBase::displayBound()
{
    SendInitDisplay();
    // Held-back keys are let through only after the parameter has been drawn.
    portKeyPressEvent.recall();
    portConfigMessages.recall();
}

void CapParamEditorBase::keyReleased()
{
    StopKeyTimer();
}

void CapParamEditorBase::initializeParamDisplay()
{
    SendInitDisplay();
}

void CapParamEditorBase::displayUnbound()
{
    StopKeyTimer();
    // A configuration notice deferred while the editor was up is needed now: WaitForConfigPortS
    // leaves only on it.
    portConfigMessages.recall();
}

void CapParamEditorBase::displayUnboundInS1()
{
    portConfigMessages.recall();
}

void CapParamEditorBase::InitSubClassParamDescriptor() { }

void CapParamEditorBase::ResetToFactoryDefault()
{
    uiWarning("ResetToFactoryDefault : virtual function not implemented");
}

uint32_t CapParamEditorBase::Get(eParam_t id)
{
    RTMessage answer = portConfigMessages.invoke("sigGet", id);
    const uint32_t* value = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr;
    // A failed read and a stored 0 look alike to the caller; the enum editor's ReadCurrentValue
    // tells them apart.
    return value ? *value : 0;
}

eParam_t CapParamEditorBase::MapParamID(eParam_t id)
{
    RTMessage answer = portConfigMessages.invoke("sigGetMappedParamID", id);
    const eParam_t* mapped = answer.isValid() ? answer.dataAs<eParam_t>() : nullptr;
    if (!mapped) {
        uiError(getName() + ":" + std::to_string(getCurrentState()) + "MapParamID() Invoke failed!");
        // The start-up carries on with the unmapped id instead of stopping here.
        return id;
    }
    return *mapped;
}

void CapParamEditorBase::SendKeyHeldMessage()
{
    portKeyPressEvent.send("sigKeyHeld");
}

void CapParamEditorBase::SendInitDisplay()
{
    // The value travels as unsigned bits, so -1 is sent as 0xFFFFFFFF.
    portDisplayUpdate.send(
        "sigInitDisplay", CParamDisplayMessage(_mappedParamID, static_cast<uint32_t>(_currentValue)));
}

void CapParamEditorBase::StopKeyTimer()
{
    // The count is cleared even when no timer runs, so the next hold starts from 0.
    _timesHeld = 0;
    if (_keyTimerID.isValid())
        keyHeldTimer.cancelTimer(_keyTimerID);
}
