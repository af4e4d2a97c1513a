// The delete-all-clips editor.
#include "capparameditorenumdeleteallclips.h"

#include "cgetparamstring.h"
#include "cparamchanged.h"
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
            {"WaitFofKeyHeld2SecS", "keyHeldTimer", "timeout", &C::request, "WaitForCompleteS/S1"},
            {"WaitForCompleteS/S1", "portConfigMessages", "sigParamChanged", &C::answered, &C::answerSeen,
                "WaitForCompleteS/S2"},
            {"WaitForCompleteS/S1", "portConfigMessages", "sigParamChanged", nullptr, rtStay},
            // A result due while the menu is away (a refusal's alarm took the screen) is not shown: the
            // entry starts afresh when the menu links it again.
            {"WaitForCompleteS/S2", "portConfigMessages", "sigParamChanged", &C::ownResetAway, &C::endAway,
                "WaitForConfigPortS"},
            {"WaitForCompleteS/S2", "portConfigMessages", "sigParamChanged", &C::isOwnReset, &C::showResult,
                "WaitForCompleteS/WaitForExitS"},
            {"WaitForCompleteS/S2", "portConfigMessages", "sigParamChanged", nullptr, rtStay},
            {"WaitForCompleteS/S2", "keyHeldTimer", "timeout", &C::displayAway, &C::endAway, "WaitForConfigPortS"},
            {"WaitForCompleteS/S2", "keyHeldTimer", "timeout", &C::showResult, "WaitForCompleteS/WaitForExitS"},
            // Linked again while waiting for the answer: it may have come meanwhile, unseen (the first guard
            // reads it).
            {"WaitForCompleteS/S1", "portConfigMessages", "rtBound", &C::endShownAtLink, &C::showResultAtLink,
                "WaitForCompleteS/WaitForExitS"},
            {"WaitForCompleteS/S1", "portConfigMessages", "rtBound", &C::endMissedWithDisplay,
                &C::redrawAfterMissedEnd, "S1"},
            {"WaitForCompleteS/S1", "portConfigMessages", "rtBound", &C::endMissed, &C::restartAfterMissedEnd,
                "WaitForDisplayPortS"},
            {"DoneS", "portKeyPressEvent", {"sigAdjustIncButton", "sigAdjustDecButton"}, nullptr, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapParamEditorEnumDeleteAllClips::DoAction()
{
    portConfigMessages.send("sigSetString", CSetParamString(eParamID_ClipToDelete, "*"));
}

void CapParamEditorEnumDeleteAllClips::request()
{
    startWait();
    DoAction();
    _keyTimerID = keyHeldTimer.informIn(kStartTimeout);
}

bool CapParamEditorEnumDeleteAllClips::answered()
{
    // The request's own change comes too: the daemon has answered once the request reads empty.
    const auto* change = getMsg()->dataAs<CParamChanged>();
    return change && change->_param == eParamID_ClipToDelete && answeredNow().value_or(false);
}

std::optional<bool> CapParamEditorEnumDeleteAllClips::answeredNow()
{
    const RTMessage answer
        = portConfigMessages.invoke("sigGetParamString", CGetParamString(eParamID_ClipToDelete, {}));
    const auto* text = answer.isValid() ? answer.dataAs<CGetParamString>() : nullptr;
    if (!text)
        return std::nullopt;
    return text->_value.empty();
}

void CapParamEditorEnumDeleteAllClips::answerSeen()
{
    StopKeyTimer();
    // Written again as it stands (still armed): the service announces every write.
    Set(_mappedParamID, _currentValue);
    _keyTimerID = keyHeldTimer.informIn(kEchoTimeout);
}

bool CapParamEditorEnumDeleteAllClips::isOwnReset() const
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    return change && change->_param == _mappedParamID && change->_value == _currentValue;
}

bool CapParamEditorEnumDeleteAllClips::ownResetAway() const
{
    return isOwnReset() && displayAway();
}

void CapParamEditorEnumDeleteAllClips::showResult()
{
    StopKeyTimer();
    ShowDone();
}

const CapParamEditorEnumDiskFormatV2::Messages& CapParamEditorEnumDeleteAllClips::messages() const
{
    static const Messages kDelete {{26, 27, 25, 44, 8}, {29, 30, 28, 43, 9}};
    return kDelete;
}
