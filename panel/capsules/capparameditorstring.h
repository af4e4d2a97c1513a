// CapParamEditorString: a text parameter edited one character at a time. The adjust keys cycle the
// character under the cursor through " -.0-9A-Za-z"; Select Next moves right and may append up to two "-"
// placeholders; the text is trimmed of trailing "-" then " " and written when the operator leaves
// forwards. The text is edited as UTF-8 character by character: characters the operator did not touch keep
// their bytes, whatever their length or validity.
#pragma once

#include "capparameditorzonesbase.h"

#include <string>

class CapParamEditorString : public CapParamEditorZonesBase
{
public:
    static const RTActorClass& rtClass();

    // Cursor codes beyond the character positions.
    static constexpr int32_t kLeftBackwards = -1;
    static constexpr int32_t kNoCursor = -10;
    static constexpr int32_t kFinished = -20;

    // The character that follows (or precedes) code page 437 byte `c` in the editor's cycle.
    static char NextInSet(unsigned char c);
    static char PreviousInSet(unsigned char c);
    // Trailing "-" removed, then trailing " ".
    static std::string Trimmed(std::string text);

    const std::string& currentString() const { return _currentStringValue; }
    int32_t activeChar() const { return _activeChar; }

protected:
    void InitSubClassParamDescriptor() override;
    void ResetToFactoryDefault() override;
    void AdjustDecSubClass() override;
    void AdjustIncSubClass() override;
    bool checkEditComplete() override { return !_editInProgress; }
    bool checkEditAbort() override { return !_editInProgress; }
    void editInProgressSet() override;
    void editInProgressReset() override;
    void UpdateDisplay() override;
    void UpdateConfig() override;
    void updateZoneInc() override;
    void updateZoneDec() override;
    void SendInitDisplay() override;
    void paramChanged() override;
    virtual void nextCharValue(int position);
    virtual void prevCharValue(int position);

    // The attribute test, the limits and the default of the text's descriptor.
    void readDescriptor();
    // The stored text from the configuration ("-" when empty or unanswered).
    void readStoredString();
    // The minimum, the length limit and the default text.
    void readLimits();
    void eraseTrailing() { _currentStringValue = Trimmed(_currentStringValue); }
    // The working text with eight "*" in its place when hidden, without a cursor.
    void UpdateDisplayHideString();
    // The initial drawing: plain, or hidden followed by the masked text.
    void sendInitialDrawing(bool hidden);

    int32_t _activeChar = kNoCursor;
    ParamDescriptor* _pStringDescriptor = nullptr;
    std::string _defaultString;
    std::string _currentStringValue;
    std::string _storedString;
    uint32_t _charsAddedCount = 0;
    bool _hideString = false;

private:
    void setChar(int position, bool next);
};
