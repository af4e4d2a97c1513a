// CapParamListEditorConfig: the configuration menu's list; its last edited parameter is kept in 0x7f010000.
#pragma once

#include "capparamlisteditor.h"

class CapParamListEditorConfig : public CapParamListEditor
{
public:
    static const RTActorClass& rtClass();

    static constexpr eParam_t kLastParam = eParam_t(0x7f010000);

protected:
    void GetParamGroups() override;
    eParam_t GetLastEditedParam() override;
    void SetLastEditedParam() override;
};
