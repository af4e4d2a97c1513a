// CapParamEditorStringPassword: the network password. It is masked while the hide-password switch is on;
// once hiding has been used the old password is never shown or edited again: the operator types a new
// one, and writing it clears the hide-used flag.
#pragma once

#include "capparameditorstring.h"

class CapParamEditorStringPassword : public CapParamEditorString
{
public:
    static const RTActorClass& rtClass();

protected:
    void InitSubClassParamDescriptor() override;
    void editInProgressSet() override;
    void editInProgressReset() override;
    void UpdateConfig() override;
    void SendInitDisplay() override;
    void paramChanged() override;

    bool _passwordHideWasUsed = false;
};
