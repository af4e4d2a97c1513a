// The key-repeat machine of the immediate-commit editors.
#include "capparameditornolock.h"

#include "cparamchanged.h"
#include "cparamdisplaymessage.h"
#include "csetparaminteger.h"

#include "paramstore/paramstore.h"

// Turns presses and holds of the adjust keys into steps, and each step into a write and a redraw.
// A press starts the key timer; every expiry restarts it with the delay of the current pace,
// moving from first repeat to auto repeat to turbo. _timesHeld counts the ticks that decide the
// change of pace, and _granularity is the step size offered to subclasses. A release handled by
// TOP stops the timer and returns to S1, while change notices are taken in whatever state the
// machine is in.
const RTActorClass& CapParamEditorNoLock::rtClass()
{
    using C = CapParamEditorNoLock;
    static const RTSignals kReleases {"sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"};
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapParamEditorNoLock", &CapParamEditorBase::rtClass)
        .states({"adjustIncS", "AutoIncrementS", "adjustDecS", "TurboIncrementS", "AutoDecrementS",
                 "TurboDecrementS", "WaitForDecReleaseS", "WaitForIncReleaseT"})
        .transitions({
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::pressInc, "adjustIncS"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::pressDec, "adjustDecS"},
            {"S1", "portKeyPressEvent", "sigSelectNextButton", &C::selectNext, "S1"},
            {"S1", "portKeyPressEvent", "sigSelectPreviousButton", &C::selectPrevious, "S1"},
            // A timer left running by a redraw request ends here without a step.
            {"S1", "keyHeldTimer", "timeout", nullptr, rtStay},
            {"adjustIncS", "keyHeldTimer", "timeout", &C::firstRepeatInc, "AutoIncrementS"},
            {"adjustIncS", "portKeyPressEvent", "sigAdjustDecButton", &C::bothKeys, "WaitForDecReleaseS"},
            {"AutoIncrementS", "keyHeldTimer", "timeout", &C::turboDue, &C::enterTurbo, "TurboIncrementS"},
            {"AutoIncrementS", "keyHeldTimer", "timeout", &C::autoRepeatInc, "AutoIncrementS"},
            {"AutoIncrementS", "portKeyPressEvent", "sigAdjustDecButton", &C::bothKeys, "WaitForDecReleaseS"},
            {"TurboIncrementS", "keyHeldTimer", "timeout", &C::turboInc, "TurboIncrementS"},
            {"adjustDecS", "keyHeldTimer", "timeout", &C::firstRepeatDec, "AutoDecrementS"},
            {"adjustDecS", "portKeyPressEvent", "sigAdjustIncButton", &C::bothKeys, "WaitForDecReleaseS"},
            {"AutoDecrementS", "keyHeldTimer", "timeout", &C::turboDue, &C::enterTurbo, "TurboDecrementS"},
            {"AutoDecrementS", "keyHeldTimer", "timeout", &C::autoRepeatDec, "AutoDecrementS"},
            {"AutoDecrementS", "portKeyPressEvent", "sigAdjustIncButton", &C::bothKeys, "WaitForDecReleaseS"},
            {"TurboDecrementS", "keyHeldTimer", "timeout", &C::turboDec, "TurboDecrementS"},
            {"WaitForDecReleaseS", "portKeyPressEvent", "sigAdjustIncButtonRelease", &C::deferIt, "WaitForDecReleaseS"},
            {"WaitForDecReleaseS", "portKeyPressEvent", "sigAdjustDecButtonRelease", &C::decReleasedBoth,
                "WaitForIncReleaseT"},
            {"TOP", "portKeyPressEvent", kReleases, &C::released, "S1"},
            {"TOP", "portKeyPressEvent", {"sigSelectNextButtonRelease", "sigSelectPreviousButtonRelease"},
                nullptr, rtStay},
            {"TOP", "portConfigMessages", "sigParamChanged", &C::paramChanged, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapParamEditorNoLock::AdjustDecSubClass() { }

// The empty defaults leave _currentValue alone, so a subclass that overrides neither writes and
// redraws the same value.
void CapParamEditorNoLock::AdjustIncSubClass() { }

void CapParamEditorNoLock::UpdateConfig()
{
    // The cast keeps the bit pattern of a negative value: -1 travels as 0xffffffff.
    portConfigMessages.send(
        "sigSetInteger", CSetParamInteger(_mappedParamID, static_cast<uint32_t>(_currentValue)));
}

void CapParamEditorNoLock::UpdateDisplay()
{
    portDisplayUpdate.send(
        "sigUpdateDisplay", CParamDisplayMessage(_mappedParamID, static_cast<uint32_t>(_currentValue)));
}

void CapParamEditorNoLock::IncreaseGranularity()
{
    // Stops at 2, however long the key is held.
    if (_granularity == 0 || _granularity == 1)
        ++_granularity;
}

void CapParamEditorNoLock::stepInc()
{
    // The move comes first because the write and the redraw both read _currentValue.
    AdjustIncSubClass();
    UpdateConfig();
    UpdateDisplay();
}

void CapParamEditorNoLock::stepDec()
{
    AdjustDecSubClass();
    UpdateConfig();
    UpdateDisplay();
}

void CapParamEditorNoLock::pressInc()
{
    startTimer(_keyHeldTime);
    stepInc();
}

void CapParamEditorNoLock::pressDec()
{
    startTimer(_keyHeldTime);
    stepDec();
}

void CapParamEditorNoLock::firstRepeatInc()
{
    // This first expiry steps without counting; _timesHeld starts rising with the next one.
    startTimer(_autoRepeatTime);
    stepInc();
}

void CapParamEditorNoLock::firstRepeatDec()
{
    startTimer(_autoRepeatTime);
    stepDec();
}

void CapParamEditorNoLock::autoRepeatInc()
{
    // Reached only when turboDue() was false for this tick, since that row is listed first.
    ++_timesHeld;
    startTimer(_autoRepeatTime);
    stepInc();
    SendKeyHeldMessage();
}

void CapParamEditorNoLock::autoRepeatDec()
{
    ++_timesHeld;
    startTimer(_autoRepeatTime);
    stepDec();
    SendKeyHeldMessage();
}

void CapParamEditorNoLock::enterTurbo()
{
    // This tick changes the pace and takes no step. turboDue() tests the count before it is
    // raised: if _turboCount were 10, the change would come with _timesHeld at 9. Turbo then
    // counts from 0 for granularityDue().
    _timesHeld = 0;
    startTimer(_turboTime);
}

void CapParamEditorNoLock::turboInc()
{
    ++_timesHeld;
    startTimer(_turboTime);
    // Tested after the count and before the step, so the tick that raises the granularity already
    // moves by the larger step. Clearing _timesHeld makes the next raise wait for a full count
    // again. With the default granularityDue() this branch is not taken.
    if (granularityDue()) {
        _timesHeld = 0;
        IncreaseGranularity();
    }
    stepInc();
    SendKeyHeldMessage();
}

void CapParamEditorNoLock::turboDec()
{
    ++_timesHeld;
    startTimer(_turboTime);
    if (granularityDue()) {
        _timesHeld = 0;
        IncreaseGranularity();
    }
    stepDec();
    SendKeyHeldMessage();
}

void CapParamEditorNoLock::bothKeys()
{
    // Stopped before the reset, so that no pending repeat is left to move the value off the
    // default while both keys are down.
    StopKeyTimer();
    ResetToFactoryDefault();
}

void CapParamEditorNoLock::released()
{
    StopKeyTimer();
    // The next press starts at the finest step again, whatever this hold had reached.
    _granularity = 0;
}

void CapParamEditorNoLock::decReleasedBoth()
{
    // If Adjust-Up was let go first, its release was deferred in WaitForDecReleaseS. Recalled now,
    // it meets the TOP row in WaitForIncReleaseT and leads to S1. If Adjust-Up is still down, its
    // release arrives later and takes the same way.
    portKeyPressEvent.recall();
}

void CapParamEditorNoLock::selectNext()
{
    portKeyPressEvent.send("sigSelectNextButton");
}

void CapParamEditorNoLock::selectPrevious()
{
    portKeyPressEvent.send("sigSelectPreviousButton");
}

void CapParamEditorNoLock::paramChanged()
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    if (!change)
        return;
    if (change->_param == _mappedParamID) {
        // Taken over and redrawn without UpdateConfig(): writing it back would answer a change
        // notice with another write.
        _currentValue = change->_value;
        UpdateDisplay();
        return;
    }
    if (change->_param != _paramID)
        return;
    const eParam_t mapped = MapParamID(_paramID);
    // A notice for the editor's own id matters only if it now maps to another parameter; otherwise
    // the setup stays.
    if (mapped == _mappedParamID)
        return;
    // Remapped elsewhere: the subclass sets itself up from the new parameter's own descriptor.
    _mappedParamID = mapped;
    _pParamDescriptor = GetDescriptor(_mappedParamID);
    // With no descriptor there are no limits to step within, so the S1 guards then refuse the
    // adjust keys.
    if (!_pParamDescriptor)
        _readOnly = true;
    // Set up before drawing, so that the display starts from the new parameter's value.
    InitSubClassParamDescriptor();
    SendInitDisplay();
}
