// CapParamEditorZonesBase: editors that change a parameter one zone at a time (a character, an octet, a
// digit). The first adjust press opens an edit and asks the list editor for the select keys; the select
// keys then move between zones, the adjust keys step the active zone with hold, repeat and turbo, and the
// value is written when the operator leaves forwards. What a zone is belongs to the subclass.
#pragma once

#include "capparameditorbase.h"

class CapParamEditorZonesBase : public CapParamEditorBase
{
public:
    static const RTActorClass& rtClass();

    bool editInProgress() { return editInProgressGet(); }
    uint32_t timesHeld() const { return _timesHeld; }

protected:
    void InitSubClassParamDescriptor() override;

    virtual void AdjustDecSubClass() { }
    virtual void AdjustIncSubClass() { }
    // Select Next: true leaves the parameter and writes it.
    virtual bool checkEditComplete() { return true; }
    // Select Previous: true leaves the parameter without writing.
    virtual bool checkEditAbort() { return true; }
    virtual void editInProgressSet() { _editInProgress = true; }
    virtual bool editInProgressGet() { return _editInProgress; }
    virtual void editInProgressReset() { _editInProgress = false; }
    virtual void UpdateDisplay() { }
    virtual void UpdateConfig();
    virtual void updateZoneInc() { }
    virtual void updateZoneDec() { }
    // A change notice for the parameter; the text editors replace it.
    virtual void paramChanged();
    // Turbo of a held key; the IPv4 editor steps by tens.
    virtual void enterTurboInc();
    virtual void enterTurboDec();
    virtual void turboInc();
    virtual void turboDec();

    void startTimer(const RTTimespec& delay) { _keyTimerID = keyHeldTimer.informIn(delay); }
    void cancelKeyTimer()
    {
        if (_keyTimerID.isValid())
            keyHeldTimer.cancelTimer(_keyTimerID);
    }
    void stepInc()
    {
        AdjustIncSubClass();
        UpdateDisplay();
    }
    void stepDec()
    {
        AdjustDecSubClass();
        UpdateDisplay();
    }
    // "<name>:<state> Invoke failed!", the report of a synchronous read nobody answered.
    void invokeFailed();

    int32_t _initialValue = 0;
    uint32_t _maxValue = 0;
    uint32_t _minValue = 0;
    bool _editInProgress = false;

private:
    bool isReadOnly() const { return _readOnly; }
    bool editOpen() { return editInProgressGet(); }
    bool turboDue() const { return _timesHeld + 1 == _turboCount; }
    bool editComplete() { return checkEditComplete(); }
    bool editAbort() { return checkEditAbort(); }

    void leaveNext();
    void leavePrevious();
    void zoneNext();
    void zonePrevious();
    void pressInc();
    void pressDec();
    void openInc();
    void openDec();
    void holdInc();
    void holdDec();
    void autoInc();
    void autoDec();
    void turboTickInc() { turboInc(); }
    void turboTickDec() { turboDec(); }
    void turboStartInc() { enterTurboInc(); }
    void turboStartDec() { enterTurboDec(); }
    void bothKeys();
    void decReleasedAfterReset();
    void released();
    void initializeDisplay();
    void displayLostInS1();
    void changed() { paramChanged(); }
};
