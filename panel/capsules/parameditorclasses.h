// The parameter editor classes by name, as the list editors' tables name them. A class not in this build
// is stood in for by the read-only view (tests put their own stand-in in its place).
#pragma once

#include "capsule/capsule.h"

using ParamEditorClassFn = const RTActorClass& (*)();

// The class to incarnate for a table's class name.
const RTActorClass& ParamEditorClass(const char* name);
// The class incarnated for names without a class in this build; null: CapParamEditorView.
void SetParamEditorStandIn(ParamEditorClassFn standIn);

// The status browser the menu controller incarnates; a stand-in until the status browser is built.
const RTActorClass& StatusBrowserClass();
