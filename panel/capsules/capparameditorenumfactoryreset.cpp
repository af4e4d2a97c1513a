// The factory-reset editor.
#include "capparameditorenumfactoryreset.h"

#include "cparamchanged.h"

#include "paramstore/paramstore.h"

const RTActorClass& CapParamEditorEnumFactoryReset::rtClass()
{
    using C = CapParamEditorEnumFactoryReset;
    static const RTSignals kReleases {"sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"};
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapParamEditorEnumFactoryReset", &CapParamEditorEnum::rtClass)
        .states({"UpdateToFactoryConfig_RecallRegister0S", "AbortResetToFactoryS", "SetColdHardFactoryS",
                 "ExitConfigResetS"})
        .transitions({
            {"TOP", "portKeyPressEvent", kReleases, &C::releaseRedraw, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::pressInc, "adjustIncS"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::pressDec, "adjustDecS"},
            {"adjustIncS", "keyHeldTimer", "timeout", &C::resetSettings, "UpdateToFactoryConfig_RecallRegister0S"},
            {"adjustIncS", "portKeyPressEvent", "sigAdjustDecButton", &C::bothDown, "WaitForDecReleaseS"},
            // Adjust-Down held alone does nothing.
            {"adjustDecS", "keyHeldTimer", "timeout", nullptr, rtStay},
            {"adjustDecS", "portKeyPressEvent", "sigAdjustIncButton", &C::bothDown, "WaitForDecReleaseS"},
            {"WaitForDecReleaseS", "portKeyPressEvent", "sigAdjustIncButtonRelease", &C::abortBoth,
                "AbortResetToFactoryS"},
            {"WaitForDecReleaseS", "portKeyPressEvent", "sigAdjustDecButtonRelease", &C::abortBoth,
                "AbortResetToFactoryS"},
            {"WaitForDecReleaseS", "keyHeldTimer", "timeout", &C::resetAll, "SetColdHardFactoryS"},
            {"SetColdHardFactoryS", "portKeyPressEvent", "sigAdjustIncButtonRelease", &C::coldReleaseInc,
                "ExitConfigResetS"},
            {"SetColdHardFactoryS", "portKeyPressEvent", "sigAdjustDecButtonRelease", &C::deferIt,
                "SetColdHardFactoryS"},
            {"TOP", "portConfigMessages", "sigParamChanged", &C::paramChangedOrRecallOutcome, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapParamEditorEnumFactoryReset::InitSubClassParamDescriptor()
{
    _currentValue = 0;
    UpdateConfig();
    TakeEnumDescriptor();
    // The write of 0 is still on its way: the entry starts at 0 whatever a read would return now.
}

void CapParamEditorEnumFactoryReset::pressInc()
{
    _outcomeMessage = -1;
    UserMessage(12);
    startTimer();
}

void CapParamEditorEnumFactoryReset::pressDec()
{
    _outcomeMessage = -1;
    startTimer();
    _currentValue = 0;
}

void CapParamEditorEnumFactoryReset::bothDown()
{
    StopKeyTimer();
    UserMessage(13);
    startTimer();
}

void CapParamEditorEnumFactoryReset::resetSettings()
{
    Set(eParamID_PresetRecall, 0);
    _recallAsked = true;
    // The encode type stays in its codec family: the first DNxHD type, or the encode type's own default.
    // Unread, it is left alone.
    RTMessage answer = portConfigMessages.invoke("sigGet", eParamID_EncodeType);
    const uint32_t* encodeType = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr;
    if (encodeType) {
        const ParamDescriptor* encode = GetDescriptor(eParamID_EncodeType);
        const bool dnxhd = *encodeType >= 4 && *encodeType <= 6;
        _currentValue = dnxhd ? 4 : static_cast<int32_t>(encode ? encode->GetDefault() : 0);
        Set(eParamID_EncodeType, _currentValue);
    } else {
        uiError("EncodeType unread: the encode type is left as it is");
    }
    SendInitDisplay();
}

void CapParamEditorEnumFactoryReset::resetAll()
{
    _currentValue = 2;
    UpdateConfig();
    SendInitDisplay();
}

void CapParamEditorEnumFactoryReset::abortBoth()
{
    // The hold is over: the timer must not expire while the other key is still down.
    StopKeyTimer();
}

void CapParamEditorEnumFactoryReset::releaseRedraw()
{
    StopKeyTimer();
    SendInitDisplay();
}

void CapParamEditorEnumFactoryReset::coldReleaseInc()
{
    portKeyPressEvent.recall();
}

void CapParamEditorEnumFactoryReset::paramChangedOrRecallOutcome()
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    if (!change || change->_param != eParamID_PresetRecallStatus) {
        paramChanged();
        return;
    }
    // 0 is no result: the service passes through it so that a repeated result is announced again. A
    // recall asked elsewhere is not this editor's.
    if (!_recallAsked || change->_value == 0)
        return;
    _recallAsked = false;
    // 1 Done; Failed and Empty both leave the settings as they were.
    _outcomeMessage = change->_value == 1 ? kMessageResetDone : kMessageResetFailed;
    SendInitDisplay();
}

void CapParamEditorEnumFactoryReset::SendInitDisplay()
{
    // The outcome stays on the screen through the release and a redraw after an alarm the new settings raise.
    if (_outcomeMessage >= 0)
        UserMessage(_outcomeMessage);
    else
        CapParamEditorEnum::SendInitDisplay();
}
