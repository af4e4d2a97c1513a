// CapParamEditorEnumFactoryReset: the factory-reset entry. Adjust-Up held 2 s recalls the factory preset
// and keeps the encode type within the codec family in use; both adjust keys held together 2 s ask the
// configuration service for the reset of all settings (FactoryReset 2). The recall's result is shown once
// the service reports it, so the operator reads whether the reset took place.
#pragma once

#include "capparameditorenum.h"

class CapParamEditorEnumFactoryReset : public CapParamEditorEnum
{
public:
    static const RTActorClass& rtClass();

    // The outcome of the Adjust-Up hold's recall, shown in place of the entry until the next adjust press.
    static constexpr int32_t kMessageResetDone = 49;
    static constexpr int32_t kMessageResetFailed = 50;

protected:
    void InitSubClassParamDescriptor() override;
    void SendInitDisplay() override;

    RTTimespec _resetHoldTime {2, 0};

private:
    void startTimer() { _keyTimerID = keyHeldTimer.informIn(_resetHoldTime); }
    void pressInc();
    void pressDec();
    void bothDown();
    void resetSettings();
    void resetAll();
    void abortBoth();
    void releaseRedraw();
    void coldReleaseInc();
    void paramChangedOrRecallOutcome();

    bool _recallAsked = false;
    int32_t _outcomeMessage = -1; // none
};
