// The preset recall and store editor.
#include "capparameditorpreset.h"

#include "capparameditorsigned.h"
#include "cgetparamstring.h"
#include "cparamchanged.h"
#include "cparamdisplaymessage.h"
#include "cparamdisplaymessagestring.h"
#include "csetparaminteger.h"

#include "paramstore/paramstore.h"
#include "productid/cproductid.h"

#include <algorithm>
#include <string>

namespace {

// Lets the operator choose a preset number on the display and writes it only after a confirmation.
// The first adjust press merely opens the edit; later presses and holds step _currentValue and
// redraw it, Select-Next asks for confirmation, and Adjust-Up then commits. _editInProgress
// decides what a key means in S1, so the rows guarded by editOpen stand before the plain ones,
// which open an edit or hand select keys to the list. An outside change of the number ends the
// edit and replaces the value, while recall and store results are shown as text.
constexpr int32_t kPresets = 20;

// The commit hint of each edited parameter: the Tesk panel names its adjust key in full.
struct CommitHint
{
    eParam_t param;
    const char* tesk;
    const char* other;
};
// Searched by mapped id; a parameter without an entry gets no hint.
constexpr CommitHint kCommitHints[] = {
    {eParamID_PresetRecall, "[Adj Up=Recall]", "[Up=Recall]"},
    {eParamID_PresetStore, "[Adj Up=Store]", "[Up=Store]"},
};

} // namespace

const RTActorClass& CapParamEditorPreset::rtClass()
{
    using C = CapParamEditorPreset;
    // Swallowed while the confirmation is on the screen, so that neither a late key release nor a
    // second Select-Next leaves or repeats the question. Only Adjust-Up and Select-Previous answer
    // it.
    static const RTSignals kIgnoredWhileAsking {"sigSelectNextButton", "sigAdjustDecButton",
        "sigSelectNextButtonRelease", "sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"};
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapParamEditorPreset", &CapParamEditorBase::rtClass)
        .states({"adjustIncS", "AutoIncrementS", "adjustDecS", "TurboIncrementS", "AutoDecrementS",
                 "TurboDecrementS", "WaitForIncRelease2S", "WaitForDecRelease2S",
                 {"SavingPresetS", {"WaitForAdjUpMessageS"}}})
        .initial("SavingPresetS", nullptr, "WaitForAdjUpMessageS")
        .transitions({
            {"WaitForDisplayPortS", "portDisplayUpdate", "rtBound", &C::displayBound, "S1"},
            {"S1", "portDisplayUpdate", "rtUnbound", &C::displayUnboundInS1, "WaitForConfigPortS"},
            {"S1", "portKeyPressEvent", "sigSelectNextButton", &C::editOpen, &C::DisplayAdjustMessage,
                "SavingPresetS/WaitForAdjUpMessageS"},
            {"S1", "portKeyPressEvent", "sigSelectNextButton", &C::selectNextToList, "S1"},
            {"S1", "portKeyPressEvent", "sigSelectPreviousButton", &C::editOpen, &C::backOut, "S1"},
            {"S1", "portKeyPressEvent", "sigSelectPreviousButton", &C::selectPreviousToList, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::editOpen, &C::pressInc, "adjustIncS"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::openInc, "WaitForIncRelease2S"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::editOpen, &C::pressDec, "adjustDecS"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::openDec, "WaitForDecRelease2S"},
            // The opening press's timer only measures the hold; its expiry does nothing.
            {"S1", "keyHeldTimer", "timeout", &C::consume, rtStay},
            {"WaitForIncRelease2S", "keyHeldTimer", "timeout", &C::consume, rtStay},
            {"WaitForDecRelease2S", "keyHeldTimer", "timeout", &C::consume, rtStay},
            {"WaitForIncRelease2S", "portKeyPressEvent", "sigAdjustIncButtonRelease", &C::cancelKeyTimer, "S1"},
            {"WaitForDecRelease2S", "portKeyPressEvent", "sigAdjustDecButtonRelease", &C::cancelKeyTimer, "S1"},
            {"adjustIncS", "keyHeldTimer", "timeout", &C::firstRepeatInc, "AutoIncrementS"},
            {"adjustDecS", "keyHeldTimer", "timeout", &C::firstRepeatDec, "AutoDecrementS"},
            {"AutoIncrementS", "keyHeldTimer", "timeout", &C::turboDue, &C::enterTurbo, "TurboIncrementS"},
            {"AutoIncrementS", "keyHeldTimer", "timeout", &C::autoRepeatInc, "AutoIncrementS"},
            {"AutoDecrementS", "keyHeldTimer", "timeout", &C::turboDue, &C::enterTurbo, "TurboDecrementS"},
            {"AutoDecrementS", "keyHeldTimer", "timeout", &C::autoRepeatDec, "AutoDecrementS"},
            {"TurboIncrementS", "keyHeldTimer", "timeout", &C::turboInc, "TurboIncrementS"},
            {"TurboDecrementS", "keyHeldTimer", "timeout", &C::turboDec, "TurboDecrementS"},
            {"WaitForAdjUpMessageS", "portKeyPressEvent", "sigAdjustIncButton", &C::commit, "S1"},
            {"WaitForAdjUpMessageS", "portKeyPressEvent", "sigSelectPreviousButton", &C::UpdateDisplay, "S1"},
            {"WaitForAdjUpMessageS", "portKeyPressEvent", kIgnoredWhileAsking, &C::consume, rtStay},
            {"WaitForConfigPortS", "portConfigMessages", "sigParamChanged", &C::consume, rtStay},
            {"TOP", "portDisplayUpdate", "rtUnbound", &C::displayUnbound, "WaitForConfigPortS"},
            {"TOP", "portKeyPressEvent", {"sigSelectNextButtonRelease", "sigSelectPreviousButtonRelease"},
                &C::consume, rtStay},
            {"TOP", "portConfigMessages", "sigParamChanged", &C::ownValueChanged, &C::adoptValue, "S1"},
            {"TOP", "portConfigMessages", "sigParamChanged", &C::showStatus, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

eParam_t CapParamEditorPreset::PresetNameParam(int32_t preset)
{
    // Name ids lie 0x100 apart, counted from preset 1: preset 3 gives the first id plus 0x200. The
    // argument must be at least 1, as 0 would land below the first id.
    return eParam_t(static_cast<uint32_t>(eParamID_PresetName1) + static_cast<uint32_t>(preset - 1) * 0x100u);
}

void CapParamEditorPreset::InitSubClassParamDescriptor()
{
    _pPresetDescriptor = _pParamDescriptor;
    // Without a descriptor the base has made the entry read-only and read its value.
    if (!_pPresetDescriptor)
        return;
    // Either attribute alone is enough to block the adjust keys.
    if (_pPresetDescriptor->HasAttribute("paneld_readonly") || _pPresetDescriptor->HasAttribute("readonly"))
        _readOnly = true;
    RTMessage answer = portConfigMessages.invoke("sigGet", _mappedParamID);
    // Both values start equal. On a failed read both stay as they were and the error is reported,
    // but the limits below are still loaded.
    if (const uint32_t* value = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr)
        _initialValue = _currentValue = static_cast<int32_t>(*value);
    else
        uiError(getName() + ":" + std::to_string(getCurrentState()) + " Invoke failed!");
    _minValue = static_cast<int32_t>(_pPresetDescriptor->GetMin());
    _maxValue = static_cast<int32_t>(_pPresetDescriptor->GetMax());
    _defaultValue = static_cast<int32_t>(_pPresetDescriptor->GetDefault());
}

void CapParamEditorPreset::ResetToFactoryDefault()
{
    if (!_pPresetDescriptor)
        return;
    _currentValue = static_cast<int32_t>(_pPresetDescriptor->GetDefault());
    // Redrawn only: like a step, the default reaches the configuration through commit().
    UpdateDisplay();
}

void CapParamEditorPreset::AdjustDecSubClass()
{
    // Moves within the descriptor's limits read at setup. _granularity is not passed on, so a long
    // hold gets faster through the timer alone, not through larger steps.
    _currentValue = static_cast<int32_t>(
        CapParamEditorSigned::NextValue(_currentValue, 0, false, _minValue, _maxValue, false));
}

void CapParamEditorPreset::AdjustIncSubClass()
{
    _currentValue = static_cast<int32_t>(
        CapParamEditorSigned::NextValue(_currentValue, 0, true, _minValue, _maxValue, false));
}

void CapParamEditorPreset::UpdateConfig()
{
    // Kept out of the stepping methods on purpose of the edit's contract: a write here is the
    // recall or store request itself, not a preview.
    portConfigMessages.send(
        "sigSetInteger", CSetParamInteger(_mappedParamID, static_cast<uint32_t>(_currentValue)));
}

void CapParamEditorPreset::IncreaseGranularity()
{
    if (_granularity == 0 || _granularity == 1)
        ++_granularity;
}

void CapParamEditorPreset::editInProgressReset()
{
    // Several paths end an edit, some of them with none open. The check makes each opened edit
    // report its completion once.
    if (!_editInProgress)
        return;
    portKeyPressEvent.send("sigMultiModeEditComplete");
    _editInProgress = false;
}

void CapParamEditorPreset::UpdateDisplay()
{
    // The message carries _editInProgress, so callers must set or clear that flag before they
    // redraw.
    portDisplayUpdate.send("sigUpdateDisplay",
        CParamDisplayMessage(_mappedParamID, static_cast<uint32_t>(_currentValue), _editInProgress));
    UpdatePresetNameString();
}

void CapParamEditorPreset::UpdatePresetNameString()
{
    // Keeps PresetNameParam() within presets 1 to 20. The number has already been sent by the
    // caller; only the name is left out.
    if (_currentValue < 1 || _currentValue > kPresets) {
        uiError("Preset Index is out of range");
        return;
    }
    std::string name;
    RTMessage answer
        = portConfigMessages.invoke("sigGetParamString", CGetParamString(PresetNameParam(_currentValue), {}));
    // If the lookup fails, the string is still sent with an empty name, so the name of the preset
    // shown before does not stay beside the new number.
    if (const auto* reply = answer.isValid() ? answer.dataAs<CGetParamString>() : nullptr)
        name = reply->_value;
    else
        uiError(getName() + ":" + std::to_string(getCurrentState()) + " Invoke failed!");
    portDisplayUpdate.send("sigUpdateDisplayString",
        CParamDisplayMessageString(_mappedParamID, static_cast<uint32_t>(_currentValue), name, 0));
}

void CapParamEditorPreset::DisplayAdjustMessage()
{
    // The message says false although the edit is still open. _editInProgress itself stays set, so
    // Select-Previous returns to S1 with the edit going on, and UpdateDisplay() shows it as open
    // again.
    portDisplayUpdate.send("sigUpdateDisplay",
        CParamDisplayMessage(_mappedParamID, static_cast<uint32_t>(_currentValue), false));
    const bool tesk = CProductID().isTesk();
    for (const CommitHint& hint : kCommitHints)
        if (hint.param == _mappedParamID)
            portDisplayUpdate.send("sigUpdateDisplayString",
                CParamDisplayMessageString(_mappedParamID, static_cast<uint32_t>(_currentValue),
                    tesk ? hint.tesk : hint.other, 0, true));
}

void CapParamEditorPreset::startTimer(const RTTimespec& delay)
{
    _keyTimerID = keyHeldTimer.informIn(delay);
}

void CapParamEditorPreset::cancelKeyTimer()
{
    // The id may not stand for a timer yet, for instance before the first adjust press.
    if (_keyTimerID.isValid())
        keyHeldTimer.cancelTimer(_keyTimerID);
}

void CapParamEditorPreset::displayBound()
{
    // The display is initialised before the name is added to it, and deferred messages come last
    // so that their updates apply to a display already set up.
    portDisplayUpdate.send(
        "sigInitDisplay", CParamDisplayMessage(_mappedParamID, static_cast<uint32_t>(_currentValue)));
    UpdatePresetNameString();
    portKeyPressEvent.recall();
    portConfigMessages.recall();
}

void CapParamEditorPreset::displayUnboundInS1()
{
    // The list is told that the edit is over even though the display went away in the middle of
    // it.
    editInProgressReset();
    portConfigMessages.recall();
}

void CapParamEditorPreset::displayUnbound()
{
    // This row also covers the repeating states, where a timer is running. It is stopped so that
    // no further step comes due while the editor waits in WaitForConfigPortS.
    StopKeyTimer();
    editInProgressReset();
    portConfigMessages.recall();
}

void CapParamEditorPreset::selectNextToList()
{
    portKeyPressEvent.send("sigSelectNextButton");
}

void CapParamEditorPreset::selectPreviousToList()
{
    portKeyPressEvent.send("sigSelectPreviousButton");
}

void CapParamEditorPreset::backOut()
{
    // Closed before the redraw, which sends the flag.
    editInProgressReset();
    UpdateDisplay();
}

void CapParamEditorPreset::openInc()
{
    portKeyPressEvent.send("sigMultiModeEditInProgress");
    // startTimer() overwrites _keyTimerID, so an earlier timer has to be cancelled while its id is
    // still known.
    cancelKeyTimer();
    startTimer(_keyHeldTime);
    // Set before the redraw so that the display shows the edit as open. The number itself does not
    // move on this press: at preset 5 the operator still sees 5.
    editInProgressSet();
    UpdateDisplay();
}

void CapParamEditorPreset::openDec()
{
    // Opening is the same for both keys; they differ only in the state that follows, which waits
    // for the release of the key that was pressed.
    openInc();
}

void CapParamEditorPreset::pressInc()
{
    // The timer runs from the press; if the key is released before it expires, the press remains a
    // single step.
    startTimer(_keyHeldTime);
    AdjustIncSubClass();
    UpdateDisplay();
}

void CapParamEditorPreset::pressDec()
{
    startTimer(_keyHeldTime);
    AdjustDecSubClass();
    UpdateDisplay();
}

void CapParamEditorPreset::firstRepeatInc()
{
    // Also the body of every later auto repeat; called directly, as the first expiry, it leaves
    // _timesHeld alone.
    startTimer(_autoRepeatTime);
    AdjustIncSubClass();
    UpdateDisplay();
}

void CapParamEditorPreset::firstRepeatDec()
{
    startTimer(_autoRepeatTime);
    AdjustDecSubClass();
    UpdateDisplay();
}

void CapParamEditorPreset::autoRepeatInc()
{
    // Counted before the step and the key-held message, so both run with the new count.
    ++_timesHeld;
    firstRepeatInc();
    SendKeyHeldMessage();
}

void CapParamEditorPreset::autoRepeatDec()
{
    ++_timesHeld;
    firstRepeatDec();
    SendKeyHeldMessage();
}

void CapParamEditorPreset::enterTurbo()
{
    // The tick that switches to turbo takes no step, and the count begins again for the faster
    // pace.
    _timesHeld = 0;
    startTimer(_turboTime);
}

void CapParamEditorPreset::turboInc()
{
    ++_timesHeld;
    startTimer(_turboTime);
    AdjustIncSubClass();
    // Even at turbo pace only the display follows; nothing is written while the number runs.
    UpdateDisplay();
    SendKeyHeldMessage();
}

void CapParamEditorPreset::turboDec()
{
    ++_timesHeld;
    startTimer(_turboTime);
    AdjustDecSubClass();
    UpdateDisplay();
    SendKeyHeldMessage();
}

void CapParamEditorPreset::commit()
{
    // The write goes out first, then the edit is closed and the number drawn as no longer being
    // edited.
    UpdateConfig();
    editInProgressReset();
    portDisplayUpdate.send("sigUpdateDisplay",
        CParamDisplayMessage(_mappedParamID, static_cast<uint32_t>(_currentValue), false));
}

bool CapParamEditorPreset::ownValueChanged() const
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    // The notice that follows the editor's own commit carries the value already held and so fails
    // this test: after committing 7, a notice of 7 does not restart anything. It falls through to
    // showStatus(), which ignores parameters that are not a status.
    return change && change->_param == _mappedParamID && change->_value != _currentValue;
}

void CapParamEditorPreset::adoptValue()
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    _paramID = change->_param;
    // Mapped again from the announced id, so later writes and redraws use the current target.
    _mappedParamID = MapParamID(change->_param);
    _currentValue = change->_value;
    // The notice can arrive in the middle of a hold, and the transition goes to S1; the repeat is
    // ended so that it cannot continue from the adopted value.
    StopKeyTimer();
    editInProgressReset();
    UpdateDisplay();
}

void CapParamEditorPreset::showStatus()
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    if (!change)
        return;
    // Each status counts only for its own entry: a store result is not shown on the recall entry,
    // nor the reverse.
    const bool recall
        = change->_param == eParamID_PresetRecallStatus && _mappedParamID == eParamID_PresetRecall;
    const bool store = change->_param == eParamID_PresetStoreStatus && _mappedParamID == eParamID_PresetStore;
    if (!recall && !store)
        return;
    // A status without a descriptor, or a value it does not list, has no text to show.
    const ParamDescriptor* status = GetDescriptor(change->_param);
    if (!status)
        return;
    const auto& entries = status->GetEnumValues();
    // Looked up by value, not by position, so the list may have gaps or any order.
    const auto entry = std::find_if(entries.begin(), entries.end(),
        [&](const EnumValueDescriptor& e) { return e.GetValue() == static_cast<uint32_t>(change->_value); });
    if (entry == entries.end())
        return;
    // The number stays as it is and only the text changes: an entry reading Done would be sent as
    // [Done].
    portDisplayUpdate.send("sigUpdateDisplayString",
        CParamDisplayMessageString(
            _mappedParamID, static_cast<uint32_t>(_currentValue), "[" + entry->GetText() + "]", 0, false));
}
