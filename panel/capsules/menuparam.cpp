// Menu parameters and the editor tables of the two lists.
#include "menuparam.h"

// Copies what a list editor needs out of a parameter's descriptor, and picks an editor class from
// an ordered table. A null descriptor gives the default values with known false, so a caller must
// test known before it uses the other fields. The configuration and media tables go to
// ChooseEditor() as spans over static arrays, so a row it returns from them stays valid for the
// whole run of the program.
MenuParam MenuParam::of(const ParamDescriptor* descriptor)
{
    MenuParam p;
    if (!descriptor)
        return p;
    p.known = true;
    p.id = descriptor->GetID();
    p.type = descriptor->GetType();
    p.name = descriptor->GetName();
    p.disabledBy = descriptor->GetRelations("disabled_by");
    p.enabledBy = descriptor->GetRelations("enabled_by");
    return p;
}

namespace {

// clang-format off
const EditorChoice kConfigEditors[] = {
    {3,  3,  0x63010000, "CapParamEditorEnumFactoryReset", nullptr},
    {3,  3,  0x3505000a, "CapParamEditorEnumHidePassword", nullptr},
    {3,  3,  0,          "CapParamEditorEnum",             nullptr},
    {4,  6,  0x3706000a, "CapParamEditorZonesTimeOfDay",   nullptr},
    {4,  6,  0x3704000a, "CapParamEditorZonesDate",        nullptr},
    {4,  6,  0x5b010000, "CapParamEditorPreset",           nullptr},
    {4,  6,  0x5c010000, "CapParamEditorPreset",           nullptr},
    {4,  6,  0,          "CapParamEditorSigned",           nullptr},
    {5,  5,  0,          nullptr,                          "eCParam_Percentage"},
    {7,  10, 0,          "CapParamEditorZonesOctets",      nullptr},
    {8,  8,  0,          "CapParamEditorOctetsMask",       nullptr},
    {9,  9,  0,          nullptr,                          "eCParam_32CharString"},
    {11, 11, 0,          nullptr,                          "eCParam_Signed_Double"},
    {12, 12, 0x3500000a, "CapParamEditorSSIDList",         nullptr},
    {12, 12, 0x3504000a, "CapParamEditorStringPassword",   nullptr},
    {12, 12, 0x3706000a, "CapParamEditorZonesTimeOfDay",   nullptr},
    {12, 12, 0x3704000a, "CapParamEditorZonesDate",        nullptr},
    {12, 12, 0,          "CapParamEditorString",           nullptr},
};

// Has its own special rows for type 3 and none for types 4, 6 and 12: type 12 with the id
// 0x3706000a gets the time-of-day editor from the table above, but CapParamEditorString from this
// one.
const EditorChoice kMediaEditors[] = {
    {3,  3,  0x1001000a, "CapParamEditorEnumDiskFormatV2",   nullptr},
    {3,  3,  0x1002000a, "CapParamEditorEnumDeleteAllClips", nullptr},
    {3,  3,  0,          "CapParamEditorEnum",               nullptr},
    {4,  6,  0,          "CapParamEditorSigned",             nullptr},
    {5,  5,  0,          nullptr,                            "eCParam_Percentage"},
    {7,  10, 0,          "CapParamEditorZonesOctets",        nullptr},
    {8,  8,  0,          "CapParamEditorOctetsMask",         nullptr},
    {9,  9,  0,          nullptr,                            "eCParam_32CharString"},
    {11, 11, 0,          nullptr,                            "eCParam_Signed_Double"},
    {12, 12, 0,          "CapParamEditorString",             nullptr},
};
// clang-format on

} // namespace

// Scans from the top, so a row with an id must stand above the id 0 row of the same type, or it
// would never be reached. typeA and typeB are two codes and not a range: type 5 passes over the
// {4, 6} rows and stops at the {5, 5} row.
const EditorChoice* ChooseEditor(std::span<const EditorChoice> table, uint32_t type, eParam_t id)
{
    for (const EditorChoice& row : table)
        if ((type == row.typeA || type == row.typeB) && (row.id == 0 || row.id == uint32_t(id)))
            return &row;
    // No row fits, for example for type 13. This differs from a row whose cls is null, so callers
    // have two cases to test.
    return nullptr;
}

std::span<const EditorChoice> ConfigEditorTable()
{
    return kConfigEditors;
}

std::span<const EditorChoice> MediaEditorTable()
{
    return kMediaEditors;
}
