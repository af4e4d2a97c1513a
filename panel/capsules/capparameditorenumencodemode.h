// CapParamEditorEnumEncodeMode: switches the encode type between the ProRes and DNxHD families, which takes
// a reboot: the other family is offered, confirmed, and switched to after a 2-second hold of Adjust-Up.
#pragma once

#include "capparameditorenum.h"

class CapParamEditorEnumEncodeMode : public CapParamEditorEnum
{
public:
    static const RTActorClass& rtClass();

protected:
    void InitSubClassParamDescriptor() override;
    void AdjustDecSubClass() override { }
    void AdjustIncSubClass() override { }
    virtual void DisplayRebooting();
    virtual void DisplayInitialMessage();
    virtual void DoAction();
    virtual void DisplayRequiresRebootMessage();
    virtual void DisplayConfirmReboot();

private:
    // The encode type read now is of the DNxHD family.
    bool isDNxHD() { return IsDNxHD(static_cast<int32_t>(Get(eParamID_EncodeType))); }
    static bool IsDNxHD(int32_t value) { return value >= 4 && value <= 6; }

    void displayBound();
    void release();
    void initialMessage() { DisplayInitialMessage(); }
    void offer() { DisplayRequiresRebootMessage(); }
    void decPress();
    void confirm() { DisplayConfirmReboot(); }
    void startHold();
    void act();
    void earlyRelease();
};
