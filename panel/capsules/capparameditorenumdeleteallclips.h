// CapParamEditorEnumDeleteAllClips: deletes every clip on the medium in the selected slot, with the format
// editor's confirmation and hold. The media daemon reports no progress for a deletion; it answers by
// clearing the request (ClipToDelete empty), and a refusal follows that answer at once. So the result
// message waits for the answer and then for the echo of the editor's own parameter written again, which
// the service sends after whatever the daemon wrote before it: a refusal's alarm comes first, and no
// result is drawn under it. The own parameter stays armed until the editor is opened again.
#pragma once

#include "capparameditorenumdiskformatv2.h"

class CapParamEditorEnumDeleteAllClips : public CapParamEditorEnumDiskFormatV2
{
public:
    static const RTActorClass& rtClass();

    // How long the result waits for the echo of that write before it is shown anyway.
    static constexpr RTTimespec kEchoTimeout {1, 0};

protected:
    void DoAction() override;
    const Messages& messages() const override;
    std::optional<bool> answeredNow() override;
    // An answer found at a link come back follows an alarm (a refusal's, or the menu left): no result.
    bool showsResultAtLink() const override { return false; }

private:
    void request();
    bool answered();
    void answerSeen();
    bool isOwnReset() const;
    bool ownResetAway() const;
    void showResult();
};
