// The parameter list editor: state machine, selection flows, key hold and editor incarnation.
#include "capparamlisteditor.h"

#include "capparameditorview.h"
#include "parameditorclasses.h"

#include "paramstore/paramstore.h"

#include <algorithm>
#include <string>

namespace {
// A key or timer event runs an action that moves _groupIter and _paramIter, and a flow searches on
// from there for a visible parameter and has IncarnateParamEditor swap the editor in capParamEdit.
// The flow's result goes into _landing, and LandingCP turns it into the state that decides what
// the next keyHeldTimer timeout does. _paramList holds the parameters of the group at _groupIter,
// so the list and both indices have to change together. Nothing is selected before
// portConfigClientDataRead is bound, because visibility and the last edited parameter are read
// through it.
const RTSignals kSelectKeys {"sigSelectNextButton", "sigSelectPreviousButton", "sigSelectNextButtonRelease",
    "sigSelectPreviousButtonRelease"};
const RTSignals kAdjustKeys {
    "sigAdjustIncButton", "sigAdjustDecButton", "sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"};
} // namespace

// LandingCP tests _landing after the action has run, so an action on a transition into it must set
// _landing, or the choice follows the previous result. The wait states differ in their timeout
// action: after Next a hold step advances one parameter, after GroupNext it stays on the new
// group's first parameter for one more interval. Landing::Nothing matches no guard and falls
// through to WaitForButtonEventS.
const RTActorClass& CapParamListEditor::rtClass()
{
    using C = CapParamListEditor;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapParamListEditor", &CapParamListEditorBase::rtClass)
        .states({{"ConfigS", {{"InputSelectS", {
            "S1",
            "WaitForButtonEventS",
            "WaitForNextButtonReleaseS",
            "WaitForPrevButtonReleaseS",
            "WaitForGroupNextButtonReleaseS",
            "WaitForGroupPrevButtonReleaseS",
            "NextByGroup",
            "PreviousByGroupS",
            "HoldMultiModeParamEditS",
        }}}}})
        .initials({
            {"TOP", &C::initialTop, "ConfigS"},
            {"ConfigS", &C::initialConfig, "InputSelectS"},
            {"InputSelectS", nullptr, "S1"},
        })
        .choices({
            {"LandingCP", "InputSelectS", {
                {&C::landedNext, nullptr, "WaitForNextButtonReleaseS"},
                {&C::landedGroupNext, nullptr, "WaitForGroupNextButtonReleaseS"},
                {&C::landedPrev, nullptr, "WaitForPrevButtonReleaseS"},
                {&C::landedGroupPrev, nullptr, "WaitForGroupPrevButtonReleaseS"},
                {&C::landedNextByGroup, nullptr, "NextByGroup"},
                {&C::landedPrevByGroup, nullptr, "PreviousByGroupS"},
                {nullptr, "WaitForButtonEventS"},
            }},
        })
        .transitions({
            {"TOP", "portKeyPressEvent", {"rtBound", "sigAdjustIncButton", "sigAdjustDecButton",
                "sigConfigButtonRelease", "sigMediaButtonRelease", "sigSelectNextButtonRelease",
                "sigSelectPreviousButtonRelease", "sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"},
                &C::consume, rtStay},
            {"ConfigS", "portKeyPressEvent", kAdjustKeys, &C::forwardToEditor, rtStay},
            {"ConfigS", "portParamEdit", "sigKeyHeld", &C::forwardKeyHeld, rtStay},
            {"InputSelectS", "portKeyPressEvent", "rtUnbound", &C::endHold, "WaitForButtonEventS"},
            {"InputSelectS", "portKeyPressEvent", {"sigSelectNextButtonRelease", "sigSelectPreviousButtonRelease"},
                &C::endHold, "WaitForButtonEventS"},
            {"S1", "portConfigClientDataRead", "rtBound", &C::configPortBound, "WaitForButtonEventS"},
            {"WaitForButtonEventS", "portKeyPressEvent", "sigSelectNextButton", &C::selectNext, "LandingCP"},
            {"WaitForButtonEventS", "portParamEdit", "sigSelectNextButton", &C::selectNext, "LandingCP"},
            {"WaitForButtonEventS", "portKeyPressEvent", "sigSelectPreviousButton", &C::selectPrevious, "LandingCP"},
            {"WaitForButtonEventS", "portParamEdit", "sigSelectPreviousButton", &C::selectPrevious, "LandingCP"},
            {"WaitForButtonEventS", "portParamEdit", "sigMultiModeEditInProgress", &C::consume, "HoldMultiModeParamEditS"},
            {"WaitForNextButtonReleaseS", "keyHeldTimer", "timeout", &C::forwardHoldStepAfterNext, "LandingCP"},
            {"WaitForGroupNextButtonReleaseS", "keyHeldTimer", "timeout", &C::forwardHoldStep, "LandingCP"},
            {"WaitForPrevButtonReleaseS", "keyHeldTimer", "timeout", &C::backwardHoldStep, "LandingCP"},
            {"WaitForGroupPrevButtonReleaseS", "keyHeldTimer", "timeout", &C::backwardHoldStep, "LandingCP"},
            {"NextByGroup", "keyHeldTimer", "timeout", &C::groupNextStep, "LandingCP"},
            {"PreviousByGroupS", "keyHeldTimer", "timeout", &C::groupPrevStep, "LandingCP"},
            {"HoldMultiModeParamEditS", "portKeyPressEvent", kSelectKeys, &C::forwardToEditor, "HoldMultiModeParamEditS"},
            {"HoldMultiModeParamEditS", "portParamEdit", "sigMultiModeEditComplete", &C::consume, "WaitForButtonEventS"},
        })
        .connectors({
            {"capParamEdit.portKeyPressEvent", "portParamEdit"},
            {"capParamEdit.portDisplayUpdate", "portDisplayUpdate"},
            {"capParamEdit.portConfigMessages", "portConfigServer"},
        })
        .build();
    // clang-format on
    return cls;
}

eParam_t CapParamListEditor::currentParam() const
{
    return atEnd() ? eParam_t(0) : _paramList[_paramIter];
}

int CapParamListEditor::currentGroup() const
{
    return _groupIter < _groupList.size() ? _groupList[_groupIter] : 0;
}

void CapParamListEditor::initialTop()
{
    _configKeyPressForwardAdapter.init(portKeyPressEvent, portParamEdit);
    // The rtBound that follows this registration takes the machine out of S1; until then the
    // select keys have no transition that moves the list.
    portConfigClientDataRead.registerSAP("ConfigDataRead");
}

void CapParamListEditor::initialConfig()
{
    // The group list must be filled before its first group can be loaded. This position is
    // provisional: IncarnateLastParamEditor chooses the real start once the data port is bound.
    GetParamGroups();
    _groupIter = 0;
    _paramList = _groupList.empty() ? std::vector<eParam_t> {} : ParamGroupOf(_groupList.front());
    _paramIter = 0;
}

void CapParamListEditor::forwardToEditor()
{
    // A signal of 0 means the key cannot be passed on, so it is logged and dropped.
    if (_configKeyPressForwardAdapter.getSignal(getMsg(), portParamEdit) == 0) {
        log.show("Repeater: error forwarding signal - ");
        log.log(getSignalName());
        return;
    }
    _configKeyPressForwardAdapter.forward(getMsg(), portParamEdit);
}

void CapParamListEditor::forwardKeyHeld()
{
    portKeyPressEvent.send("sigKeyHeld");
}

void CapParamListEditor::endHold()
{
    // This also runs when the key port is unbound: no release could arrive then, and the timer
    // would go on stepping the list.
    _timesHeld = 0;
    stopTimer();
}

void CapParamListEditor::configPortBound()
{
    IncarnateLastParamEditor();
}

void CapParamListEditor::selectNext()
{
    _groupSteps = 0;
    startTimer(_keyHeldDelay);
    // The move has to come first, because flowForward tests the current parameter before moving
    // and would land on it again. flowBackward moves by itself, so selectPrevious needs no such
    // call.
    GetParamNext();
    _landing = flowForward();
}

void CapParamListEditor::selectPrevious()
{
    _groupSteps = 0;
    startTimer(_keyHeldDelay);
    _landing = flowBackward();
}

void CapParamListEditor::forwardHoldStepAfterNext()
{
    holdStepForward(true);
}

void CapParamListEditor::forwardHoldStep()
{
    holdStepForward(false);
}

void CapParamListEditor::holdStepForward(bool advance)
{
    _groupSteps = 0;
    if (advance)
        GetParamNext();
    // Group steps begin at the tenth hold step, or at once when the advance runs off the end of
    // the group. Within one long group the default values give 1.5 s plus nine repeats of 0.6 s,
    // so 6.9 s after the press; from then on the group changes every 0.65 s.
    if (++_timesHeld == _turboThreshold || atEnd()) {
        if (!GetParamGroupNext()) {
            _landing = nothingToShow();
            return;
        }
        IncarnateParamEditor();
        startTimer(_groupRepeatInterval);
        _landing = Landing::NextByGroup;
        return;
    }
    startTimer(_keyRepeatInterval);
    portKeyPressEvent.send("sigKeyHeld");
    _landing = flowForward();
}

void CapParamListEditor::backwardHoldStep()
{
    _groupSteps = 0;
    // Nothing has moved yet, so a hold step that finds the group's first parameter selected goes
    // straight to group steps instead of through flowBackward.
    if (++_timesHeld == _turboThreshold || atFirst()) {
        if (!GetParamGroupPrev()) {
            _landing = nothingToShow();
            return;
        }
        IncarnateParamEditor();
        startTimer(_groupRepeatInterval);
        _landing = Landing::PrevByGroup;
        return;
    }
    startTimer(_keyRepeatInterval);
    portKeyPressEvent.send("sigKeyHeld");
    _landing = flowBackward();
}

void CapParamListEditor::groupNextStep()
{
    _groupSteps = 0;
    // The result can be ignored: if all groups are empty the position is the end, and
    // flowGroupForward then finishes in nothingToShow.
    GetParamGroupNext();
    startTimer(_groupRepeatInterval);
    portKeyPressEvent.send("sigKeyHeld");
    _landing = flowGroupForward();
}

void CapParamListEditor::groupPrevStep()
{
    _groupSteps = 0;
    GetParamGroupPrev();
    startTimer(_groupRepeatInterval);
    portKeyPressEvent.send("sigKeyHeld");
    _landing = flowGroupBackward();
}

CapParamListEditor::Landing CapParamListEditor::flowForward()
{
    // Take group {A, B} with B selected, then {C, D} with C hidden. GetParamNext in selectNext
    // reaches the end, the group change gives C, the GetParamNext below finds D, and the next pass
    // returns Next. GroupNext is returned only when the new group's very first parameter is
    // visible.
    for (;;) {
        if (atEnd()) {
            if (cycleSpent() || !GetParamGroupNext())
                return nothingToShow();
            if (CheckDisplayParam()) {
                IncarnateParamEditor();
                return Landing::GroupNext;
            }
        } else if (CheckDisplayParam()) {
            IncarnateParamEditor();
            return Landing::Next;
        }
        GetParamNext();
    }
}

CapParamListEditor::Landing CapParamListEditor::flowBackward()
{
    for (;;) {
        if (atFirst()) {
            if (cycleSpent() || !GetParamGroupPrev())
                return nothingToShow();
            // The editor of the previous group's last parameter comes before its visibility test.
            IncarnateParamEditor();
            if (CheckDisplayParam())
                return Landing::GroupPrev;
            continue;
        }
        // GetParamPrev may stop on a hidden first parameter, hence the test after it. If that
        // fails, the next pass finds atFirst and goes back a group.
        GetParamPrev();
        if (CheckDisplayParam()) {
            IncarnateParamEditor();
            return Landing::Prev;
        }
    }
}

CapParamListEditor::Landing CapParamListEditor::flowGroupForward()
{
    for (;;) {
        if (!atEnd() && CheckDisplayParam()) {
            IncarnateParamEditor();
            return Landing::NextByGroup;
        }
        // When this move runs off the end, the group changes in the same pass, and the next pass
        // tests the new group's first parameter.
        if (!atEnd())
            GetParamNext();
        if (atEnd() && (cycleSpent() || !GetParamGroupNext()))
            return nothingToShow();
    }
}

CapParamListEditor::Landing CapParamListEditor::flowGroupBackward()
{
    for (;;) {
        // GetParamGroupPrev enters a group at its last parameter, so backward group steps show the
        // last visible parameter of a group, while forward ones show the first.
        if (!atEnd() && CheckDisplayParam()) {
            IncarnateParamEditor();
            return Landing::PrevByGroup;
        }
        if (!atFirst())
            GetParamPrev();
        else if (cycleSpent() || !GetParamGroupPrev())
            return nothingToShow();
    }
}

bool CapParamListEditor::cycleSpent()
{
    // The count goes up before the comparison: with three groups the first three calls allow a
    // group change and the fourth ends the flow. Callers reset _groupSteps before starting a flow,
    // or it would end too early.
    return ++_groupSteps > _groupList.size();
}

CapParamListEditor::Landing CapParamListEditor::nothingToShow()
{
    // selectNext and selectPrevious arm the timer before they search, so a search that finds
    // nothing has to disarm it.
    _timesHeld = 0;
    stopTimer();
    destroyEditor();
    // At the end position currentParam gives 0, and the next forward search begins with a group
    // change.
    _paramIter = _paramList.size();
    _paramEditorID = frame.incarnate(capParamEdit, CapParamEditorView::rtClass(), {.data = eParam_t(0)});
    return Landing::Nothing;
}

void CapParamListEditor::startTimer(const RTTimespec& delay)
{
    // At most one timeout may be pending: a second would step the list twice, and its overwritten
    // id could no longer be cancelled.
    stopTimer();
    _keyHeldTimerId = keyHeldTimer.informIn(delay);
}

void CapParamListEditor::stopTimer()
{
    if (_keyHeldTimerId.isValid())
        keyHeldTimer.cancelTimer(_keyHeldTimerId);
}

void CapParamListEditor::destroyEditor()
{
    _editorClassName.clear();
    if (_paramEditorID.isValid())
        frame.destroy(_paramEditorID);
    _paramEditorID = RTActorId();
}

void CapParamListEditor::IncarnateParamEditor()
{
    IncarnateParamEditorFrom(ConfigEditorTable());
}

void CapParamListEditor::IncarnateParamEditorFrom(std::span<const EditorChoice> table)
{
    // The old editor goes first because its successor takes the same role. Where no editor class
    // is found below, the role stays empty and editorClassName gives "".
    destroyEditor();
    if (atEnd()) {
        nothingToShow();
        return;
    }
    const MenuParam param = DescribeParam(currentParam());
    if (!param.known) {
        // No descriptor, no editor class: the parameter is shown read-only.
        _paramEditorID
            = frame.incarnate(capParamEdit, CapParamEditorView::rtClass(), {.data = currentParam()});
    } else if (const EditorChoice* choice = ChooseEditor(table, param.type, param.id); !choice) {
        uiWarning("IncarnateParamEditor unknown type - Descriptor info " + param.name + "\n");
    } else if (!choice->cls) {
        log.log(std::string("IncarnateParamEditor unsupported type: ") + choice->typeName);
    } else {
        _paramEditorID = frame.incarnate(capParamEdit, ParamEditorClass(choice->cls), {.data = param.id});
        if (_paramEditorID.isValid())
            _editorClassName = choice->cls;
        else
            context()->perror("IncarnateParamEditor: ");
    }
    // The parameter is recorded even when no editor could be made for it, but not on the end path,
    // which has returned above.
    SetLastEditedParam();
}

void CapParamListEditor::GetParamGroups()
{
    // _groupList stays empty here, so a list without an override ends on the page of
    // nothingToShow.
    uiError("GetParamGroups needs to be overriden in derived classes");
}

eParam_t CapParamListEditor::GetLastEditedParam()
{
    return eParam_t(0);
}

void CapParamListEditor::SetLastEditedParam() { }

std::vector<eParam_t> CapParamListEditor::ParamGroupOf(int group)
{
    return GetParamGroup(group, true);
}

MenuParam CapParamListEditor::DescribeParam(eParam_t id)
{
    return MenuParam::of(GetDescriptor(id));
}

bool CapParamListEditor::CheckDisplayParam()
{
    // One matching disabledBy relation hides the parameter, whatever enabledBy says. With
    // disabledBy X=1 and enabledBy Y=2 or Y=3, the values X=1, Y=2 hide it, X=0, Y=3 show it and
    // X=0, Y=4 hide it.
    const MenuParam param = DescribeParam(currentParam());
    if (!param.known)
        return false;
    for (const ParamDescriptor::Relation& r : param.disabledBy)
        if (Get(r.id) == r.value)
            return false;
    if (param.enabledBy.empty())
        return true;
    for (const ParamDescriptor::Relation& r : param.enabledBy)
        if (Get(r.id) == r.value)
            return true;
    return false;
}

uint32_t CapParamListEditor::Get(eParam_t id)
{
    RTMessage answer = portConfigClientDataRead.invoke("sigGet", id);
    // A failed read counts as the value 0, so in CheckDisplayParam it matches a relation whose
    // value is 0.
    const uint32_t* value = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr;
    if (!value) {
        log.log(getName() + ":" + std::to_string(getCurrentState()) + " Invoke failed!");
        return 0;
    }
    return *value;
}

void CapParamListEditor::GetParamNext()
{
    if (atEnd())
        return;
    // The search stays in this group and stops on a visible parameter or at the end, so callers
    // must check atEnd.
    for (++_paramIter; !atEnd() && !CheckDisplayParam(); ++_paramIter) { }
}

void CapParamListEditor::GetParamPrev()
{
    if (atFirst())
        return;
    // The index is unsigned, so the loop has to stop at 0 before another decrement would wrap it.
    for (--_paramIter; !atFirst() && !CheckDisplayParam(); --_paramIter) { }
}

bool CapParamListEditor::GetParamGroupNext()
{
    // The last try comes back to the starting group, so a sole filled group is entered again at
    // its beginning. An empty _groupList skips the loop and with it the modulo by zero.
    for (std::size_t tries = 0; tries < _groupList.size(); ++tries) {
        _groupIter = (_groupIter + 1) % _groupList.size();
        _paramList = ParamGroupOf(_groupList[_groupIter]);
        _paramIter = 0;
        if (!_paramList.empty())
            return true;
    }
    return false;
}

bool CapParamListEditor::GetParamGroupPrev()
{
    for (std::size_t tries = 0; tries < _groupList.size(); ++tries) {
        // Adding the size first keeps the unsigned index from wrapping below zero: with four
        // groups, index 0 gives (0 + 4 - 1) % 4 = 3.
        _groupIter = (_groupIter + _groupList.size() - 1) % _groupList.size();
        _paramList = ParamGroupOf(_groupList[_groupIter]);
        _paramIter = _paramList.empty() ? 0 : _paramList.size() - 1;
        if (!_paramList.empty())
            return true;
    }
    _paramIter = _paramList.size();
    return false;
}

void CapParamListEditor::IncarnateLastParamEditor()
{
    // The stored parameter is looked up by id in the groups in order, and the first match wins. It
    // is opened without CheckDisplayParam, so a parameter hidden since then still appears at the
    // start.
    const eParam_t last = GetLastEditedParam();
    for (std::size_t g = 0; g < _groupList.size(); ++g) {
        _groupIter = g;
        _paramList = ParamGroupOf(_groupList[g]);
        const auto found = std::find(_paramList.begin(), _paramList.end(), last);
        if (found != _paramList.end()) {
            _paramIter = std::size_t(found - _paramList.begin());
            IncarnateParamEditor();
            return;
        }
    }
    // Reached when the stored id is in no group, for instance when Get failed and gave 0.
    _groupIter = 0;
    _paramList = _groupList.empty() ? std::vector<eParam_t> {} : ParamGroupOf(_groupList.front());
    _paramIter = 0;
    // An empty first group would leave nothing to edit: the first group with parameters stands in.
    if (_paramList.empty() && !_groupList.empty())
        GetParamGroupNext();
    SetLastEditedParam();
    IncarnateParamEditor();
}
