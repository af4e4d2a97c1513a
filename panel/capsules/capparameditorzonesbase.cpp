// The key machine of the zone editors.
#include "capparameditorzonesbase.h"

#include "cparamchanged.h"
#include "csetparaminteger.h"

#include "paramstore/paramstore.h"

#include <string>

// Turns key presses, releases and timer expiries into zone moves, value steps and the final write.
// S1 is the resting state: there the select keys move or leave, and the first adjust press only
// opens an edit. A held key goes from its adjust state through auto repeat to turbo, each timeout
// starting the next timer, and a release leads back to S1. The subclass hooks supply the step, the
// drawing and the end-of-edit tests. Where several rows share a state and signal, the guarded ones
// stand before the unguarded fallback, and that order must be kept.
const RTActorClass& CapParamEditorZonesBase::rtClass()
{
    using C = CapParamEditorZonesBase;
    // Handled at TOP, so a release that the current state has no row for still stops the repeat
    // and returns to S1.
    static const RTSignals kReleases {"sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"};
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapParamEditorZonesBase", &CapParamEditorBase::rtClass)
        .states({"adjustIncS", "AutoIncrementS", "adjustDecS", "TurboIncrementS", "AutoDecrementS",
                 "TurboDecrementS", "WaitForIncReleaseS", "WaitForDecReleaseS", "WaitForDecResetReleaseS",
                 "WaitForIncResetReleaseS"})
        .transitions({
            {"S1", "portKeyPressEvent", "sigSelectNextButton", &C::editComplete, &C::leaveNext, "S1"},
            {"S1", "portKeyPressEvent", "sigSelectNextButton", &C::zoneNext, "S1"},
            {"S1", "portKeyPressEvent", "sigSelectPreviousButton", &C::editAbort, &C::leavePrevious, "S1"},
            {"S1", "portKeyPressEvent", "sigSelectPreviousButton", &C::zonePrevious, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::editOpen, &C::pressInc, "adjustIncS"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::openInc, "WaitForIncReleaseS"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::editOpen, &C::pressDec, "adjustDecS"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::openDec, "WaitForDecReleaseS"},
            {"S1", "portDisplayUpdate", "rtUnbound", &C::displayLostInS1, "WaitForConfigPortS"},
            {"adjustIncS", "keyHeldTimer", "timeout", &C::holdInc, "AutoIncrementS"},
            {"adjustIncS", "portKeyPressEvent", "sigAdjustDecButton", &C::bothKeys, "WaitForDecResetReleaseS"},
            {"adjustDecS", "keyHeldTimer", "timeout", &C::holdDec, "AutoDecrementS"},
            {"adjustDecS", "portKeyPressEvent", "sigAdjustIncButton", &C::bothKeys, "WaitForDecResetReleaseS"},
            {"AutoIncrementS", "keyHeldTimer", "timeout", &C::turboDue, &C::turboStartInc, "TurboIncrementS"},
            {"AutoIncrementS", "keyHeldTimer", "timeout", &C::autoInc, "AutoIncrementS"},
            {"AutoDecrementS", "keyHeldTimer", "timeout", &C::turboDue, &C::turboStartDec, "TurboDecrementS"},
            {"AutoDecrementS", "keyHeldTimer", "timeout", &C::autoDec, "AutoDecrementS"},
            {"TurboIncrementS", "keyHeldTimer", "timeout", &C::turboTickInc, "TurboIncrementS"},
            {"TurboDecrementS", "keyHeldTimer", "timeout", &C::turboTickDec, "TurboDecrementS"},
            {"WaitForIncReleaseS", "keyHeldTimer", "timeout", &C::pressInc, "adjustIncS"},
            {"WaitForIncReleaseS", "portKeyPressEvent", "sigAdjustIncButtonRelease", &C::cancelKeyTimer, "S1"},
            {"WaitForIncReleaseS", "portKeyPressEvent", "sigAdjustDecButton", &C::bothKeys, "WaitForDecResetReleaseS"},
            {"WaitForDecReleaseS", "keyHeldTimer", "timeout", &C::pressDec, "adjustDecS"},
            {"WaitForDecReleaseS", "portKeyPressEvent", "sigAdjustDecButtonRelease", &C::cancelKeyTimer, "S1"},
            {"WaitForDecReleaseS", "portKeyPressEvent", "sigAdjustIncButton", &C::bothKeys, "WaitForDecResetReleaseS"},
            {"WaitForDecResetReleaseS", "portKeyPressEvent", "sigAdjustIncButtonRelease", &C::deferIt,
                "WaitForDecResetReleaseS"},
            {"WaitForDecResetReleaseS", "portKeyPressEvent", "sigAdjustDecButtonRelease", &C::decReleasedAfterReset,
                "WaitForIncResetReleaseS"},
            {"TOP", "portKeyPressEvent", kReleases, &C::released, "S1"},
            {"TOP", "portKeyPressEvent", {"sigSelectNextButtonRelease", "sigSelectPreviousButtonRelease"},
                nullptr, rtStay},
            {"TOP", "portKeyPressEvent", "sigInitializeParamDisplay", &C::initializeDisplay, "S1"},
            {"TOP", "portConfigMessages", "sigParamChanged", &C::changed, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapParamEditorZonesBase::InitSubClassParamDescriptor()
{
    uiWarning("Virtual method: InitSubClassParamDescriptor not overridden");
}

// The value travels as its unsigned bit pattern, so an address with the top bit set survives the
// signed member.
void CapParamEditorZonesBase::UpdateConfig()
{
    portConfigMessages.send(
        "sigSetInteger", CSetParamInteger(_mappedParamID, static_cast<uint32_t>(_currentValue)));
}

void CapParamEditorZonesBase::paramChanged()
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    if (!change)
        return;
    // A notice for the unmapped id matters only if it now maps to a different parameter; then the
    // mapped id and descriptor are replaced before setup runs again.
    if (change->_param != _mappedParamID) {
        if (change->_param != _paramID)
            return;
        const eParam_t mapped = MapParamID(_paramID);
        if (mapped == _mappedParamID)
            return;
        _mappedParamID = mapped;
        // Without a descriptor there is nothing to set the editor up from: show the value, never change it.
        _pParamDescriptor = GetDescriptor(_mappedParamID);
        if (!_pParamDescriptor)
            _readOnly = true;
    }
    InitSubClassParamDescriptor();
    SendInitDisplay();
}

void CapParamEditorZonesBase::invokeFailed()
{
    uiError(getName() + ":" + std::to_string(getCurrentState()) + " Invoke failed!");
}

// The value is written before the list editor is told that the edit is over, and the select key is
// passed on last so that the list can act on it. The write does not depend on a change: an
// untouched value is sent too.
void CapParamEditorZonesBase::leaveNext()
{
    UpdateConfig();
    portKeyPressEvent.send("sigMultiModeEditComplete");
    portKeyPressEvent.send("sigSelectNextButton");
}

// Same hand-over as leaveNext but without UpdateConfig, so the working value is not written.
void CapParamEditorZonesBase::leavePrevious()
{
    portKeyPressEvent.send("sigMultiModeEditComplete");
    portKeyPressEvent.send("sigSelectPreviousButton");
}

void CapParamEditorZonesBase::zoneNext()
{
    updateZoneInc();
    UpdateDisplay();
}

void CapParamEditorZonesBase::zonePrevious()
{
    updateZoneDec();
    UpdateDisplay();
}

// Also entered from WaitForIncReleaseS: keeping the opening key down past _keyHeldTime takes the
// first step without a second press.
void CapParamEditorZonesBase::pressInc()
{
    startTimer(_keyHeldTime);
    stepInc();
}

void CapParamEditorZonesBase::pressDec()
{
    startTimer(_keyHeldTime);
    stepDec();
}

// No step is taken here. The old timer is cancelled first because startTimer overwrites
// _keyTimerID, after which the earlier timer could no longer be cancelled.
void CapParamEditorZonesBase::openInc()
{
    portKeyPressEvent.send("sigMultiModeEditInProgress");
    cancelKeyTimer();
    startTimer(_keyHeldTime);
    editInProgressSet();
    UpdateDisplay();
}

void CapParamEditorZonesBase::openDec()
{
    openInc(); // opening takes no step: both keys open alike
}

// The first repeat changes to the repeat interval but does not count in _timesHeld; counting
// starts with autoInc.
void CapParamEditorZonesBase::holdInc()
{
    startTimer(_autoRepeatTime);
    stepInc();
}

void CapParamEditorZonesBase::holdDec()
{
    startTimer(_autoRepeatTime);
    stepDec();
}

void CapParamEditorZonesBase::autoInc()
{
    // turboDue compares for equality, so the count must grow by one per tick. With a _turboCount
    // of 5 and a count starting at 0, four ticks bring it to 4 and the next timeout enters turbo
    // instead.
    ++_timesHeld;
    startTimer(_autoRepeatTime);
    stepInc();
    SendKeyHeldMessage();
}

void CapParamEditorZonesBase::autoDec()
{
    ++_timesHeld;
    startTimer(_autoRepeatTime);
    stepDec();
    SendKeyHeldMessage();
}

// Only changes the interval and counts the tick; the value first moves in turbo at the next
// timeout.
void CapParamEditorZonesBase::enterTurboInc()
{
    ++_timesHeld;
    startTimer(_turboTime);
}

void CapParamEditorZonesBase::enterTurboDec()
{
    ++_timesHeld;
    startTimer(_turboTime);
}

void CapParamEditorZonesBase::turboInc()
{
    startTimer(_turboTime);
    stepInc();
    // Turbo reports the held key on every tenth count only: 19 becomes 20 and sends, 21 to 29 stay
    // quiet.
    if (++_timesHeld % 10 == 0)
        SendKeyHeldMessage();
}

void CapParamEditorZonesBase::turboDec()
{
    startTimer(_turboTime);
    stepDec();
    if (++_timesHeld % 10 == 0)
        SendKeyHeldMessage();
}

void CapParamEditorZonesBase::bothKeys()
{
    // The timer goes first, so that no pending repeat steps the value away from the default just
    // restored.
    cancelKeyTimer();
    ResetToFactoryDefault();
}

// The two releases may come in either order. If the increment key is let go first, its release was
// deferred; recalling it now lets WaitForIncResetReleaseS receive it and return to S1.
void CapParamEditorZonesBase::decReleasedAfterReset()
{
    portKeyPressEvent.recall();
}

void CapParamEditorZonesBase::released()
{
    StopKeyTimer();
}

void CapParamEditorZonesBase::initializeDisplay()
{
    // The edit is closed and the value put back to _initialValue before drawing, so steps not yet
    // written are dropped.
    editInProgressReset();
    _currentValue = _initialValue;
    SendInitDisplay();
}

void CapParamEditorZonesBase::displayLostInS1()
{
    // The edit is closed because its display is gone; deferred configuration messages are then
    // recalled as the machine moves to WaitForConfigPortS.
    editInProgressReset();
    portConfigMessages.recall();
}
