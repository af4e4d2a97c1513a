// CapParamEditorEnumDeleteAllClips: deletes every clip on the medium in the selected slot, with the format
// editor's confirmation and hold. The deletion is reported done by the media daemon's progress report
// ("Deleting Clips...", then 0), which the editor waits for before it says the clips are gone.
#pragma once

#include "capparameditorenumdiskformatv2.h"

class CapParamEditorEnumDeleteAllClips : public CapParamEditorEnumDiskFormatV2
{
public:
    static const RTActorClass& rtClass();

protected:
    void DoAction() override;
    const Messages& messages() const override;
    bool ResetsWhenDone() const override { return false; }
};
