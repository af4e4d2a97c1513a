// CapParamListEditor: walks a menu's groups and parameters with the select keys, skips hidden parameters,
// steps faster while a select key is held, keeps one parameter editor alive for the selected parameter and
// relays the adjust keys to it. CapParamListEditorConfig and CapParamListEditorMedia give it its menu.
//
// The selection flows are written as C++ loops bounded to one cycle over the groups: a menu with nothing
// to show ends them on a "no parameters" page instead of searching for ever.
#pragma once

#include "capparameditorbase.h"
#include "capparamlisteditorbase.h"
#include "menuparam.h"
#include "rtforwardadapter.h"

#include <cstddef>
#include <span>
#include <vector>

class CapParamListEditor : public CapParamListEditorBase
{
public:
    static const RTActorClass& rtClass();

    RTRole capParamEdit {this, "capParamEdit", &CapParamEditorBase::rtClass, RTRole::Optional};
    RTProtocol portParamEdit {this, "portParamEdit", ProtocolParamEditControl.base(), {.isPublic = false}};
    RTFrame frame {this};
    RTLog log {this};
    RTTiming keyHeldTimer {this, "keyHeldTimer"};

    // The current parameter, 0 when there is none.
    eParam_t currentParam() const;
    int currentGroup() const;
    // The class name the last IncarnateParamEditor chose, "" when it chose none.
    const std::string& editorClassName() const { return _editorClassName; }

protected:
    virtual void IncarnateParamEditor();
    virtual void GetParamGroups();
    virtual eParam_t GetLastEditedParam();
    virtual void SetLastEditedParam();
    // Where the lists take their parameters from; tests give their own menus.
    virtual std::vector<eParam_t> ParamGroupOf(int group);
    virtual MenuParam DescribeParam(eParam_t id);

    // Replaces the editor by the one the table chooses for the current parameter.
    void IncarnateParamEditorFrom(std::span<const EditorChoice> table);
    bool CheckDisplayParam();
    uint32_t Get(eParam_t id);
    void GetParamNext();
    void GetParamPrev();
    // False when every group is empty.
    bool GetParamGroupNext();
    bool GetParamGroupPrev();
    void IncarnateLastParamEditor();

    RTActorId _paramEditorID;
    RTForwardAdapter _configKeyPressForwardAdapter;
    std::vector<eParam_t> _paramList;
    std::size_t _paramIter = 0; // index into _paramList; _paramList.size() is the end position
    std::vector<int> _groupList;
    std::size_t _groupIter = 0;
    RTTimespec _keyHeldDelay {1, 500000000};
    RTTimespec _keyRepeatInterval {0, 600000000};
    RTTimespec _groupRepeatInterval {0, 650000000};
    RTTimerId _keyHeldTimerId;
    uint32_t _timesHeld = 0;
    uint32_t _turboThreshold = 10;

private:
    // Where a selection flow came to rest.
    enum class Landing { Next, GroupNext, Prev, GroupPrev, NextByGroup, PrevByGroup, Nothing };

    void initialTop();
    void initialConfig();
    void forwardToEditor();
    void forwardKeyHeld();
    void endHold();
    void configPortBound();
    void selectNext();
    void selectPrevious();
    void forwardHoldStepAfterNext();
    void forwardHoldStep();
    void backwardHoldStep();
    void holdStepForward(bool advance);
    void groupNextStep();
    void groupPrevStep();
    void consume() { }

    bool landedNext() const { return _landing == Landing::Next; }
    bool landedGroupNext() const { return _landing == Landing::GroupNext; }
    bool landedPrev() const { return _landing == Landing::Prev; }
    bool landedGroupPrev() const { return _landing == Landing::GroupPrev; }
    bool landedNextByGroup() const { return _landing == Landing::NextByGroup; }
    bool landedPrevByGroup() const { return _landing == Landing::PrevByGroup; }

    bool atEnd() const { return _paramIter >= _paramList.size(); }
    bool atFirst() const { return _paramIter == 0; }
    void startTimer(const RTTimespec& delay);
    void stopTimer();
    // The selection flows; each ends when it lands or after one cycle over the groups.
    Landing flowForward();
    Landing flowBackward();
    Landing flowGroupForward();
    Landing flowGroupBackward();
    Landing nothingToShow();
    bool cycleSpent();
    void destroyEditor();

    Landing _landing = Landing::Nothing;
    std::size_t _groupSteps = 0; // group changes in the running flow
    std::string _editorClassName;
};
