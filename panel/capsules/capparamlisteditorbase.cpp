// The list editors' border capsule.
#include "capparamlisteditorbase.h"

const RTActorClass& CapParamListEditorBase::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapParamListEditorBase>("CapParamListEditorBase").build();
    return cls;
}
