// The encode-mode editor.
#include "capparameditorenumencodemode.h"

#include "csetparaminteger.h"

// Leads the operator through a confirmed change of codec family, one state per press or release of
// Adjust-Up. From S1 a press shows the offer, a second press the confirmation, and the third
// starts a timer whose expiry runs act(), the step that switches the encode type. Each message is
// picked by isDNxHD(), which reads the encode type afresh, so a text must be sent before the type
// is written. A release that the current state does not take itself falls to the TOP row, which
// stops the timer and returns to S1.
const RTActorClass& CapParamEditorEnumEncodeMode::rtClass()
{
    using C = CapParamEditorEnumEncodeMode;
    static const RTSignals kReleases {"sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"};
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapParamEditorEnumEncodeMode", &CapParamEditorEnum::rtClass)
        .states({"WaitForRebootIncS", "WaitFofKeyHeld2SecS", "S2", "DoneS", "S3", "S4"})
        .transitions({
            {"TOP", "portKeyPressEvent", kReleases, &C::release, "S1"},
            {"TOP", "portKeyPressEvent", "sigInitializeParamDisplay", &C::initialMessage, "S1"},
            {"WaitForDisplayPortS", "portDisplayUpdate", "rtBound", &C::displayBound, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::isReadOnly, &C::offer, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::offer, "S2"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::decPress, "adjustDecS"},
            {"S2", "portKeyPressEvent", "sigAdjustIncButtonRelease", nullptr, "WaitForRebootIncS"},
            {"WaitForRebootIncS", "portKeyPressEvent", "sigAdjustIncButton", &C::confirm, "S3"},
            {"S3", "portKeyPressEvent", "sigAdjustIncButtonRelease", nullptr, "S4"},
            {"S4", "portKeyPressEvent", "sigAdjustIncButton", &C::startHold, "WaitFofKeyHeld2SecS"},
            {"WaitFofKeyHeld2SecS", "keyHeldTimer", "timeout", &C::act, "DoneS"},
            {"WaitFofKeyHeld2SecS", "portKeyPressEvent", "sigAdjustIncButtonRelease", &C::isReadOnly,
                &C::earlyRelease, "S1"},
            {"WaitFofKeyHeld2SecS", "portKeyPressEvent", "sigAdjustIncButtonRelease", &C::earlyRelease, "S2"},
            {"DoneS", "portKeyPressEvent", "sigAdjustIncButtonRelease", nullptr, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapParamEditorEnumEncodeMode::InitSubClassParamDescriptor()
{
    // Opening writes nothing: the encode type changes only at the end of the confirmed hold.
    _pEnumDescriptor = _pParamDescriptor;
    // Without a descriptor the list becomes empty, so no values of an earlier parameter stay
    // behind.
    _enumValues = _pEnumDescriptor ? _pEnumDescriptor->GetEnumValues() : std::vector<EnumValueDescriptor> {};
    // If the answer is invalid or carries no number, _currentValue keeps what it had.
    RTMessage answer = portConfigMessages.invoke("sigGet", _mappedParamID);
    if (const uint32_t* value = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr)
        _currentValue = static_cast<int32_t>(*value);
}

void CapParamEditorEnumEncodeMode::Set(eParam_t id, int value)
{
    portConfigMessages.send("sigSetInteger", CSetParamInteger(id, static_cast<uint32_t>(value)));
}

void CapParamEditorEnumEncodeMode::message(int32_t number)
{
    portDisplayUpdate.send("sigInitUserStringMessage", static_cast<eUserMessageType>(number));
}

void CapParamEditorEnumEncodeMode::DisplayInitialMessage()
{
    // The family in use now picks the text: encode type 5 gives 35, encode type 0 gives 36.
    message(isDNxHD() ? 35 : 36);
}

void CapParamEditorEnumEncodeMode::DisplayRequiresRebootMessage()
{
    message(isDNxHD() ? 38 : 34);
}

void CapParamEditorEnumEncodeMode::DisplayConfirmReboot()
{
    message(isDNxHD() ? 40 : 37);
}

void CapParamEditorEnumEncodeMode::DisplayRebooting()
{
    message(isDNxHD() ? 39 : 42);
    portDisplayUpdate.send("sigDisplayRebootMessage", std::string("Rebooting"));
}

void CapParamEditorEnumEncodeMode::DoAction()
{
    // The family is left by writing one value of the other: from 5 this writes 0, from 2 it writes
    // 4. Either result makes isDNxHD() answer the opposite once the write has arrived.
    Set(eParamID_EncodeType, isDNxHD() ? 0 : 4);
}

void CapParamEditorEnumEncodeMode::displayBound()
{
    DisplayInitialMessage();
    // Deferred messages are delivered only after the opening text, so whatever they display is not
    // overwritten by it.
    portKeyPressEvent.recall();
    portConfigMessages.recall();
}

void CapParamEditorEnumEncodeMode::release()
{
    StopKeyTimer();
    DisplayInitialMessage();
}

void CapParamEditorEnumEncodeMode::decPress()
{
    // No step comes first: _currentValue is passed on as it stands.
    UpdateConfig();
    UpdateDisplay();
}

void CapParamEditorEnumEncodeMode::startHold()
{
    // The id is kept so that an early release can cancel the hold.
    _keyTimerID = keyHeldTimer.informIn(RTTimespec(2, 0));
}

void CapParamEditorEnumEncodeMode::act()
{
    // Must come before DoAction(): the text depends on the family still in use, which the write
    // changes.
    DisplayRebooting();
    DoAction();
}

void CapParamEditorEnumEncodeMode::earlyRelease()
{
    // An interrupted hold counts for nothing; the next one starts again at the full two seconds.
    StopKeyTimer();
    DisplayRequiresRebootMessage();
}
