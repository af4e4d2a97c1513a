// What a list editor needs of one menu parameter, and the choice of its editor class.
#pragma once

#include "paramstore/paramdescriptor.h"

#include <span>
#include <string>
#include <vector>

struct MenuParam
{
    bool known = false; // the parameter has a descriptor
    eParam_t id = eParam_t(0);
    uint32_t type = 0;
    std::string name;
    std::vector<ParamDescriptor::Relation> disabledBy;
    std::vector<ParamDescriptor::Relation> enabledBy;

    static MenuParam of(const ParamDescriptor* descriptor);
};

// One row of an editor table: a parameter of type code `typeA` or `typeB`, with the id `id` (0: any id),
// gets the editor class `cls`; a null class means the type has no panel editor, logged as `typeName`.
struct EditorChoice
{
    uint32_t typeA;
    uint32_t typeB;
    uint32_t id;
    const char* cls;
    const char* typeName;
};

// The first row that fits, or null for a type code outside the table.
const EditorChoice* ChooseEditor(std::span<const EditorChoice> table, uint32_t type, eParam_t id);
// The configuration list's table and the media list's.
std::span<const EditorChoice> ConfigEditorTable();
std::span<const EditorChoice> MediaEditorTable();
