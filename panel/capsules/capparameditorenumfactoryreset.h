// CapParamEditorEnumFactoryReset: the factory-reset entry. Adjust-Up held 2 s recalls the factory preset
// and keeps the encode type within the codec family in use; both adjust keys held together 2 s ask the
// configuration service for the reset of all settings (FactoryReset 2).
#pragma once

#include "capparameditorenum.h"

class CapParamEditorEnumFactoryReset : public CapParamEditorEnum
{
public:
    static const RTActorClass& rtClass();

protected:
    void InitSubClassParamDescriptor() override;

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
};
