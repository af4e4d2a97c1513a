// The parameter editor classes by name, as the list editors' tables name them. A class not in this build
// is stood in for by the read-only view. Tests of the lists and menus on their own put a stand-in of their
// own in place of every editor class.
#pragma once

#include "capsule/capsule.h"

using ParamEditorClassFn = const RTActorClass& (*)();

// The class to incarnate for a table's class name.
const RTActorClass& ParamEditorClass(const char* name);
// The class incarnated for every name while set (tests); null: the classes of this build, the read-only
// view for the others.
void SetParamEditorStandIn(ParamEditorClassFn standIn);

// The status browser the menu controller incarnates.
const RTActorClass& StatusBrowserClass();
