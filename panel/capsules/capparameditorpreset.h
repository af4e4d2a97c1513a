// CapParamEditorPreset: the preset recall and store entries. Choosing the number writes nothing: the first
// adjust press only opens the edit (the number blinks and the list editor hands its keys over), further
// presses step the number with hold, repeat and turbo (always by one), Select Next asks for the commit and
// only Adjust Up then writes it, which makes the configuration recall or store that preset. The preset's
// name is shown under the number while choosing, the commit hint while asking, the result afterwards.
#pragma once

#include "capparameditorbase.h"

class CapParamEditorPreset : public CapParamEditorBase
{
public:
    static const RTActorClass& rtClass();

    // The name parameter of preset 1..20.
    static eParam_t PresetNameParam(int32_t preset);

    bool editInProgress() const { return _editInProgress; }
    uint32_t timesHeld() const { return _timesHeld; }

protected:
    void InitSubClassParamDescriptor() override;
    void ResetToFactoryDefault() override;
    virtual void AdjustDecSubClass();
    virtual void AdjustIncSubClass();
    virtual void UpdateConfig();
    virtual void IncreaseGranularity();
    virtual bool editInProgressGet() const { return _editInProgress; }
    virtual void editInProgressReset();
    virtual void editInProgressSet() { _editInProgress = true; }
    virtual void UpdateDisplay();

    void UpdatePresetNameString();
    void DisplayAdjustMessage();

    ParamDescriptor* _pPresetDescriptor = nullptr;
    int32_t _minValue = 0;
    int32_t _maxValue = 0;
    int32_t _defaultValue = 0;
    int32_t _initialValue = 0;
    bool _editInProgress = false;

private:
    bool isReadOnly() const { return _readOnly; }
    bool editOpen() const { return editInProgressGet(); }
    bool turboDue() const { return _timesHeld + 1 == _turboCount; }
    bool ownValueChanged() const;
    void startTimer(const RTTimespec& delay);

    void displayBound();
    void displayUnboundInS1();
    void displayUnbound();
    void selectNextToList();
    void selectPreviousToList();
    void backOut();
    void openInc();
    void openDec();
    void pressInc();
    void pressDec();
    void firstRepeatInc();
    void firstRepeatDec();
    void autoRepeatInc();
    void autoRepeatDec();
    void enterTurbo();
    void turboInc();
    void turboDec();
    void cancelKeyTimer();
    void commit();
    void adoptValue();
    void showStatus();
    void consume() { }
};
