// CapParamEditorEnumHidePassword: the switch that hides the WiFi password. An enumerated editor whose every
// write also locks the password entry (the "readonly" attribute of its descriptor, seen by every editor of
// this process) while the switch is on, and marks the first switch-on in WiFiPasswordHideUsed.
#pragma once

#include "capparameditorenum.h"

class CapParamEditorEnumHidePassword : public CapParamEditorEnum
{
public:
    static const RTActorClass& rtClass();

protected:
    void InitSubClassParamDescriptor() override;
    void UpdateConfig() override;

    ParamDescriptor* _pSecondaryParamDescriptor = nullptr;
    eParam_t _secondaryParamToModify = eParamID_WiFiPassword;
    eParam_t _passwordHideWasUsedParam = eParamID_WiFiPasswordHideUsed;
    bool _passwordHideWasUsed = false;

private:
    void initialHide();

    bool _missingReported = false;
};
