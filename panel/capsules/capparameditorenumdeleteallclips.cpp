// The delete-all-clips editor.
#include "capparameditorenumdeleteallclips.h"

#include "csetparamstring.h"

const RTActorClass& CapParamEditorEnumDeleteAllClips::rtClass()
{
    using C = CapParamEditorEnumDeleteAllClips;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapParamEditorEnumDeleteAllClips",
                                                             &CapParamEditorEnumDiskFormatV2::rtClass)
        .transitions({
            {"WaitFofKeyHeld2SecS", "keyHeldTimer", "timeout", &C::slotChanged, &C::abortChangedSlot,
                "CancelFormatS"},
            {"WaitFofKeyHeld2SecS", "keyHeldTimer", "timeout", &C::DoAction, "WaitForCompleteS/WaitForExitS"},
            {"DoneS", "portKeyPressEvent", {"sigAdjustIncButton", "sigAdjustDecButton"}, nullptr, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapParamEditorEnumDeleteAllClips::DoAction()
{
    portConfigMessages.send("sigSetString", CSetParamString(eParamID_ClipToDelete, "*"));
    ShowDone();
}

const CapParamEditorEnumDiskFormatV2::Messages& CapParamEditorEnumDeleteAllClips::messages() const
{
    static const Messages kDelete {{26, 27, 25, 44, 8}, {29, 30, 28, 43, 9}};
    return kDelete;
}
