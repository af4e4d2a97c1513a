// CapParamEditorEnumDeleteAllClips: deletes every clip on the medium in the selected slot, with the format
// editor's confirmation and hold. The request is the whole action: the result message is shown as soon as
// it is written, and no progress is awaited (the media daemon reports none for a deletion). The own
// parameter stays armed until the editor is opened again.
#pragma once

#include "capparameditorenumdiskformatv2.h"

class CapParamEditorEnumDeleteAllClips : public CapParamEditorEnumDiskFormatV2
{
public:
    static const RTActorClass& rtClass();

protected:
    void DoAction() override;
    const Messages& messages() const override;
};
