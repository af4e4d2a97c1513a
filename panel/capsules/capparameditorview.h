// CapParamEditorView: shows a parameter read-only. The list editors incarnate it for a parameter whose
// editor class is not in this build, and with no parameter (id 0) for the "no parameters" page of a menu
// that has nothing to show.
#pragma once

#include "capparameditorbase.h"

class CapParamEditorView : public CapParamEditorBase
{
public:
    static const RTActorClass& rtClass();

protected:
    void InitSubClassParamDescriptor() override;
    void SendInitDisplay() override;
};
