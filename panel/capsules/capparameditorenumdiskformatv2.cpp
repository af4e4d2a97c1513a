// The disk-format editor: the confirm-and-hold machine that the delete-all editor shares.
#include "capparameditorenumdiskformatv2.h"

#include "cparamchanged.h"

const RTActorClass& CapParamEditorEnumDiskFormatV2::rtClass()
{
    using C = CapParamEditorEnumDiskFormatV2;
    static const RTSignals kReleases {"sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"};
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapParamEditorEnumDiskFormatV2", &CapParamEditorEnum::rtClass)
        .states({"NoStorageS", "WaitForConfirmS", "WaitFofKeyHeld2SecS", "CancelFormatS",
                 {"WaitForCompleteS", {"S1", "S2", "WaitForExitS"}}, "S2", "S3", "S4", "DoneS"})
        .transitions({
            {"TOP", "portKeyPressEvent", kReleases, &C::abort, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::noMedium, &C::showNoStorage, "NoStorageS"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::arm, "S4"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::disarmAndShow, "adjustDecS"},
            {"NoStorageS", "portKeyPressEvent", kReleases, nullptr, rtStay},
            {"NoStorageS", "portKeyPressEvent", {"sigAdjustIncButton", "sigAdjustDecButton"}, &C::endNoStorage, "S1"},
            {"NoStorageS", "keyHeldTimer", "timeout", &C::endNoStorage, "S1"},
            {"S4", "portKeyPressEvent", "sigAdjustIncButtonRelease", nullptr, "S3"},
            {"S3", "portKeyPressEvent", "sigAdjustIncButton", &C::confirm, "S2"},
            {"S3", "portKeyPressEvent", "sigAdjustDecButton", &C::disarm, "CancelFormatS"},
            {"S2", "portKeyPressEvent", "sigAdjustIncButtonRelease", nullptr, "WaitForConfirmS"},
            {"WaitForConfirmS", "portKeyPressEvent", "sigAdjustIncButton", &C::startHold, "WaitFofKeyHeld2SecS"},
            {"WaitForConfirmS", "portKeyPressEvent", "sigAdjustDecButton", &C::disarm, "CancelFormatS"},
            {"WaitFofKeyHeld2SecS", "keyHeldTimer", "timeout", &C::slotChanged, &C::abortChangedSlot,
                "CancelFormatS"},
            {"WaitFofKeyHeld2SecS", "keyHeldTimer", "timeout", &C::act, "WaitForCompleteS/S1"},
            {"WaitForCompleteS", "portKeyPressEvent", "*", &C::lockedKey, rtStay},
            {"WaitForCompleteS", "portDisplayUpdate", {"rtBound", "rtUnbound"}, &C::deferIt, rtStay},
            {"WaitForCompleteS", "keyHeldTimer", "timeout", &C::timedOut, "WaitForCompleteS/WaitForExitS"},
            {"WaitForCompleteS/S1", "portConfigMessages", "sigParamChanged", &C::isProgressStart,
                &C::progressStarted, "WaitForCompleteS/S2"},
            {"WaitForCompleteS/S1", "portConfigMessages", "sigParamChanged", &C::unexpectedProgress, rtStay},
            {"WaitForCompleteS/S2", "portConfigMessages", "sigParamChanged", &C::isProgress, &C::progressGoesOn,
                rtStay},
            // An end taken while the menu is away (an alarm took the screen as the progress ended): no
            // result, the entry starts afresh once linked again.
            {"WaitForCompleteS/S2", "portConfigMessages", "sigParamChanged", &C::displayAway, &C::endAway,
                "WaitForConfigPortS"},
            {"WaitForCompleteS/S2", "portConfigMessages", "sigParamChanged", &C::progressDone,
                "WaitForCompleteS/WaitForExitS"},
            // Linked again after the menu was away (the progress screen, an alarm): the end may have come
            // meanwhile, unseen. The first guard reads it, the others use that reading.
            {"WaitForCompleteS/S2", "portConfigMessages", "rtBound", &C::endShownAtLink, &C::showResultAtLink,
                "WaitForCompleteS/WaitForExitS"},
            {"WaitForCompleteS/S2", "portConfigMessages", "rtBound", &C::endMissedWithDisplay,
                &C::redrawAfterMissedEnd, "S1"},
            {"WaitForCompleteS/S2", "portConfigMessages", "rtBound", &C::endMissed, &C::restartAfterMissedEnd,
                "WaitForDisplayPortS"},
            {"WaitForCompleteS/WaitForExitS", "portKeyPressEvent", "*", &C::leaveResult, "DoneS"},
            {"WaitForCompleteS/WaitForExitS", "portDisplayUpdate", "rtBound", &C::deferIt, rtStay},
            {"WaitForCompleteS/WaitForExitS", "portDisplayUpdate", "rtUnbound", &C::displayLostInResult,
                "WaitForConfigPortS"},
            {"WaitForCompleteS/WaitForExitS", "portConfigMessages", "sigParamChanged", &C::paramChanged, rtStay},
            {"WaitForCompleteS/WaitForExitS", "keyHeldTimer", "timeout", nullptr, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapParamEditorEnumDiskFormatV2::InitSubClassParamDescriptor()
{
    TakeEnumDescriptor();
    // Every opening starts idle. The value is not read back: the write is still on its way, and a read
    // could show an armed value left from before.
    Set(_mappedParamID, 0);
    _currentValue = 0;
}

void CapParamEditorEnumDiskFormatV2::AdjustDecSubClass()
{
    _currentValue = 0;
}

void CapParamEditorEnumDiskFormatV2::AdjustIncSubClass()
{
    _currentValue = 1;
}

const CapParamEditorEnumDiskFormatV2::Messages& CapParamEditorEnumDiskFormatV2::messages() const
{
    static const Messages kFormat {{23, 24, 22, 45, 7}, {17, 18, 16, 46, 0}};
    return kFormat;
}

void CapParamEditorEnumDiskFormatV2::DisplayConfirmMessage()
{
    _confirmedSlot = SelectedSlot();
    const bool known = _confirmedSlot >= 1 && _confirmedSlot <= 4;
    UserMessage(messages().confirm[known ? _confirmedSlot - 1 : 4]);
}

void CapParamEditorEnumDiskFormatV2::DoAction()
{
    Set(eParamID_StorageInUse, 4);
}

void CapParamEditorEnumDiskFormatV2::ShowDone()
{
    const int32_t slot = SelectedSlot();
    if (slot >= 1 && slot <= 4)
        UserMessage(messages().done[slot - 1]);
    else if (messages().done[4] != 0)
        UserMessage(messages().done[4]);
    else if (slot == 0)
        UserMessage(5);
}

bool CapParamEditorEnumDiskFormatV2::isProgressStart() const
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    return change && change->_param == eParamID_ProgressBar && change->_value != 0;
}

bool CapParamEditorEnumDiskFormatV2::isProgress() const
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    return !change || change->_param != eParamID_ProgressBar || change->_value != 0;
}

bool CapParamEditorEnumDiskFormatV2::slotChanged()
{
    return SelectedSlot() != _confirmedSlot;
}

void CapParamEditorEnumDiskFormatV2::showNoStorage()
{
    // As the transport's Delete answers: the message stays its while, the key's release keeps it.
    UserMessage(5);
    _keyTimerID = keyHeldTimer.informIn(kNoStorageTime);
}

void CapParamEditorEnumDiskFormatV2::endNoStorage()
{
    StopKeyTimer();
    SendInitDisplay();
}

void CapParamEditorEnumDiskFormatV2::arm()
{
    AdjustIncSubClass();
    UpdateConfig();
    UpdateDisplay();
}

void CapParamEditorEnumDiskFormatV2::disarm()
{
    AdjustDecSubClass();
    UpdateConfig();
}

void CapParamEditorEnumDiskFormatV2::disarmAndShow()
{
    disarm();
    UpdateDisplay();
}

void CapParamEditorEnumDiskFormatV2::startHold()
{
    _keyTimerID = keyHeldTimer.informIn(RTTimespec(2, 0));
}

void CapParamEditorEnumDiskFormatV2::act()
{
    startWait();
    DoAction();
    // The daemon has this long to start; the key timer is free until the wait ends.
    _keyTimerID = keyHeldTimer.informIn(kStartTimeout);
}

void CapParamEditorEnumDiskFormatV2::abortChangedSlot()
{
    // The medium confirmed is no longer the one selected: nothing is erased.
    disarm();
    UserMessage(messages().confirm[4]);
}

void CapParamEditorEnumDiskFormatV2::abort()
{
    StopKeyTimer();
    SendInitDisplay();
}

void CapParamEditorEnumDiskFormatV2::lockedKey()
{
    portKeyPressEvent.send("sigUpdateModeButtons", static_cast<eConfigState_t>(1));
}

void CapParamEditorEnumDiskFormatV2::progressStarted()
{
    StopKeyTimer();
    _keyTimerID = keyHeldTimer.informIn(kProgressTimeout);
}

void CapParamEditorEnumDiskFormatV2::unexpectedProgress()
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    if (change && change->_param == eParamID_ProgressBar)
        uiError("Unexpected progress value");
}

void CapParamEditorEnumDiskFormatV2::progressGoesOn() { }

void CapParamEditorEnumDiskFormatV2::progressDone()
{
    StopKeyTimer();
    Set(_mappedParamID, 0);
    ShowDone();
}

void CapParamEditorEnumDiskFormatV2::timedOut()
{
    uiError("No completion from the media daemon: the wait is given up");
    Set(_mappedParamID, 0);
    portDisplayUpdate.send("sigDisplayWarningMessage", std::string("MEDIA NOT READY"));
}

std::optional<bool> CapParamEditorEnumDiskFormatV2::answeredNow()
{
    const RTMessage answer = portConfigMessages.invoke("sigGet", eParamID_ProgressBar);
    const uint32_t* value = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr;
    if (!value)
        return std::nullopt;
    return *value == 0;
}

bool CapParamEditorEnumDiskFormatV2::endShownAtLink()
{
    const std::optional<bool> answered = answeredNow();
    // No reading: the link went again at once, as when an alarm takes the screen at the end.
    if (!answered)
        _awayAtEnd = true;
    _endMissed = answered.value_or(false);
    return _endMissed && !_awayAtEnd && showsResultAtLink() && !displayAway();
}

bool CapParamEditorEnumDiskFormatV2::endMissedWithDisplay() const
{
    return _endMissed && !displayAway();
}

void CapParamEditorEnumDiskFormatV2::showResultAtLink()
{
    // The links' old notices go; the editor is disarmed, as at the end seen as it comes.
    portDisplayUpdate.purge();
    portConfigMessages.purge();
    progressDone();
}

void CapParamEditorEnumDiskFormatV2::endAway()
{
    // Nothing reaches the screen now, and an alarm may have taken it for this request's own refusal:
    // the entry starts afresh, idle, when the menu links it again.
    StopKeyTimer();
    portDisplayUpdate.purge();
    portConfigMessages.purge();
}

void CapParamEditorEnumDiskFormatV2::restartAfterMissedEnd()
{
    // As when the result screen loses its display: the links' old notices go, the entry starts afresh
    // (idle again).
    StopKeyTimer();
    portDisplayUpdate.purge();
    portConfigMessages.purge();
    configBound();
}

void CapParamEditorEnumDiskFormatV2::redrawAfterMissedEnd()
{
    restartAfterMissedEnd();
    displayBound();
}

void CapParamEditorEnumDiskFormatV2::leaveResult()
{
    portDisplayUpdate.recall();
}

void CapParamEditorEnumDiskFormatV2::displayLostInResult()
{
    portDisplayUpdate.purge();
    portConfigMessages.purge();
    StopKeyTimer();
}
