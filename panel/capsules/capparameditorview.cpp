// The read-only parameter view.
#include "capparameditorview.h"

#include <string>

// Shows a parameter without letting it be changed: setup marks the editor read-only and loads the
// value when there is a descriptor, and the initial drawing becomes a warning text when the
// parameter id is 0.
const RTActorClass& CapParamEditorView::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapParamEditorView>("CapParamEditorView", &CapParamEditorBase::rtClass)
              .build();
    return cls;
}

void CapParamEditorView::InitSubClassParamDescriptor()
{
    _readOnly = true;
    if (_pParamDescriptor)
        _currentValue = static_cast<int32_t>(Get(_mappedParamID));
}

void CapParamEditorView::SendInitDisplay()
{
    if (_paramID == eParam_t(0)) {
        portDisplayUpdate.send("sigDisplayWarningMessage", std::string("no parameters"));
        return;
    }
    CapParamEditorBase::SendInitDisplay();
}
