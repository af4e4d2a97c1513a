// CapParamEditorNoLock: the adjust keys of the value editors. A press steps at once, a hold repeats after
// 1.2 s every 0.35 s and then in turbo every 0.15 s; each step is written and redrawn immediately. Both
// adjust keys together restore the factory default; the select keys go back to the list editor; an outside
// change of the parameter updates value and display. How a value moves by one step is the subclass's
// business.
#pragma once

#include "capparameditorbase.h"

class CapParamEditorNoLock : public CapParamEditorBase
{
public:
    static const RTActorClass& rtClass();

    int32_t granularity() const { return _granularity; }
    uint32_t timesHeld() const { return _timesHeld; }

protected:
    virtual void AdjustDecSubClass();
    virtual void AdjustIncSubClass();
    // Writes _currentValue to the configuration.
    virtual void UpdateConfig();
    // Redraws _currentValue.
    virtual void UpdateDisplay();
    // 0 becomes 1, 1 becomes 2; the step of numeric editors in turbo.
    virtual void IncreaseGranularity();
    // The turbo states' test, after the tick has been counted: true raises the granularity on this tick.
    virtual bool granularityDue() const { return false; }

    // One step: the subclass's move, the write, the redraw.
    void stepInc();
    void stepDec();
    // A change notice for the mapped id or, after an outside remapping, for the editor's own id.
    void paramChanged();

    bool isReadOnly() const { return _readOnly; }

private:
    bool turboDue() const { return _timesHeld + 1 == _turboCount; }
    void startTimer(const RTTimespec& delay) { _keyTimerID = keyHeldTimer.informIn(delay); }

    void pressInc();
    void pressDec();
    void firstRepeatInc();
    void firstRepeatDec();
    void autoRepeatInc();
    void autoRepeatDec();
    void enterTurbo();
    void turboInc();
    void turboDec();
    void bothKeys();
    void released();
    void decReleasedBoth();
    void selectNext();
    void selectPrevious();
};
