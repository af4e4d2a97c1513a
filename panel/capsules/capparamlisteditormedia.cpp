// The media menu's list.
#include "capparamlisteditormedia.h"

#include "csetparaminteger.h"

#include "paramstore/paramstore.h"

// Supplies the media groups to the inherited list, remembers the selection under its own
// kLastParam and has editors chosen from the media table.
const RTActorClass& CapParamListEditorMedia::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapParamListEditorMedia>(
        "CapParamListEditorMedia", &CapParamListEditor::rtClass)
                                         .build();
    return cls;
}

void CapParamListEditorMedia::GetParamGroups()
{
    _groupList = GetMediaParamGroups();
}

eParam_t CapParamListEditorMedia::GetLastEditedParam()
{
    return eParam_t(Get(kLastParam));
}

void CapParamListEditorMedia::SetLastEditedParam()
{
    // With no current parameter the stored id is left alone.
    if (currentParam() != eParam_t(0))
        portConfigClientDataRead.send("sigSetInteger", CSetParamInteger(kLastParam, currentParam()));
}

void CapParamListEditorMedia::IncarnateParamEditor()
{
    // Flows and hold steps reach this override through the virtual call.
    IncarnateParamEditorFrom(MediaEditorTable());
}
