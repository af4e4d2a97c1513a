// The configuration menu's list.
#include "capparamlisteditorconfig.h"

#include "csetparaminteger.h"

#include "paramstore/paramstore.h"

// Supplies the configuration menu's groups to the inherited list and keeps the selected
// parameter's id in the parameter store, where the next start finds it.
const RTActorClass& CapParamListEditorConfig::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapParamListEditorConfig>(
        "CapParamListEditorConfig", &CapParamListEditor::rtClass)
                                         .build();
    return cls;
}

void CapParamListEditorConfig::GetParamGroups()
{
    _groupList = GetConfigParamGroups();
}

eParam_t CapParamListEditorConfig::GetLastEditedParam()
{
    return eParam_t(Get(kLastParam));
}

void CapParamListEditorConfig::SetLastEditedParam()
{
    // An empty menu gives 0, which must not overwrite the remembered id.
    if (currentParam() != eParam_t(0))
        portConfigClientDataRead.send("sigSetInteger", CSetParamInteger(kLastParam, currentParam()));
}
