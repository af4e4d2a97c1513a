// The parameter editor classes by name. Each editor class that is built gets its rtClass in its row.
#include "parameditorclasses.h"

#include "capparameditorenum.h"
#include "capparameditorenumdeleteallclips.h"
#include "capparameditorenumdiskformatv2.h"
#include "capparameditorenumfactoryreset.h"
#include "capparameditorenumhidepassword.h"
#include "capparameditoroctetsmask.h"
#include "capparameditorpreset.h"
#include "capparameditorsigned.h"
#include "capparameditorssidlist.h"
#include "capparameditorstringpassword.h"
#include "capparameditorzonesdate.h"
#include "capparameditorzonesoctets.h"
#include "capparameditorview.h"
#include "capstatusbrowserv2.h"

#include <atomic>
#include <cstring>

namespace {

struct EditorClassRow
{
    const char* name;
    // The address of rtClass is kept rather than its result, so no class is asked for until its
    // name matches. A null entry makes the lookup pass over the row.
    ParamEditorClassFn cls;
};

// clang-format off
const EditorClassRow kEditorClasses[] = {
    {"CapParamEditorEnum",               &CapParamEditorEnum::rtClass},
    {"CapParamEditorSigned",             &CapParamEditorSigned::rtClass},
    {"CapParamEditorOctetsMask",         &CapParamEditorOctetsMask::rtClass},
    {"CapParamEditorEnumFactoryReset",   &CapParamEditorEnumFactoryReset::rtClass},
    {"CapParamEditorEnumHidePassword",   &CapParamEditorEnumHidePassword::rtClass},
    {"CapParamEditorEnumDiskFormatV2",   &CapParamEditorEnumDiskFormatV2::rtClass},
    {"CapParamEditorEnumDeleteAllClips", &CapParamEditorEnumDeleteAllClips::rtClass},
    {"CapParamEditorPreset",             &CapParamEditorPreset::rtClass},
    {"CapParamEditorString",             &CapParamEditorString::rtClass},
    {"CapParamEditorStringPassword",     &CapParamEditorStringPassword::rtClass},
    {"CapParamEditorZonesOctets",        &CapParamEditorZonesOctets::rtClass},
    {"CapParamEditorZonesTimeOfDay",     &CapParamEditorZonesTimeOfDay::rtClass},
    {"CapParamEditorZonesDate",          &CapParamEditorZonesDate::rtClass},
    {"CapParamEditorSSIDList",           &CapParamEditorSSIDList::rtClass},
};
// clang-format on

std::atomic<ParamEditorClassFn> gStandIn {nullptr};

} // namespace

const RTActorClass& ParamEditorClass(const char* name)
{
    // One load into a local serves both the test and the call, so a concurrent reset to null
    // cannot come between them.
    if (const ParamEditorClassFn standIn = gStandIn.load())
        return standIn();
    // The comparison is case-sensitive and the first matching row wins. The name must not be null
    // here, because strcmp reads it.
    for (const EditorClassRow& row : kEditorClasses)
        if (row.cls && std::strcmp(row.name, name) == 0)
            return row.cls();
    return CapParamEditorView::rtClass();
}

void SetParamEditorStandIn(ParamEditorClassFn standIn)
{
    // Takes effect from the next lookup; classes already handed out stay as they are.
    gStandIn = standIn;
}

const RTActorClass& StatusBrowserClass()
{
    return CapStatusBrowserV2::rtClass();
}
