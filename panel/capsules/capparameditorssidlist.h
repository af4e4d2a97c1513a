// CapParamEditorSSIDList: chooses the wireless network to join from the names the configuration offers (a
// comma-separated list with quotes and backslash escapes). The adjust keys step through the names, with the
// immediate-commit editor's hold and repeat but without writing; the name shown is written to the WiFi
// network parameter when the operator leaves the entry, provided an adjust key chose it, it is not empty
// and it differs from the network configured when the editor started.
#pragma once

#include "capparameditornolock.h"

#include <string>
#include <vector>

class CapParamEditorSSIDList : public CapParamEditorNoLock
{
public:
    static const RTActorClass& rtClass();

    struct SplitResult
    {
        std::vector<std::string> names;
        // The text broke the escape rules; names is then the text split at every comma.
        bool malformed = false;
    };
    // The names of a list text: "," separates, a "," between double quotes belongs to the name (the
    // quotes are dropped), a backslash takes the next comma, quote or backslash as it is and makes "\n" a
    // line feed. An empty text has no names; "A," ends with an empty name.
    static SplitResult SplitSSIDList(const std::string& text);

    const std::vector<std::string>& names() const { return _SSIDStringVector; }
    const std::string& currentName() const { return _SSIDStringVector[_currentEntry]; }
    bool editInProgress() const { return _editInProgress; }

protected:
    void InitSubClassParamDescriptor() override;
    void AdjustDecSubClass() override;
    void AdjustIncSubClass() override;
    void UpdateConfig() override { }
    void UpdateDisplay() override;
    virtual void editInProgressSet() { _editInProgress = true; }
    virtual void editInProgressReset() { _editInProgress = false; }

    void UpdateSSIDNameParameter();
    std::string GetWiFiSSIDString();

    std::string _listText;
    std::string _configuredSSID;
    std::vector<std::string> _SSIDStringVector;
    std::size_t _currentEntry = 0;
    bool _editInProgress = false;

private:
    // The text of a string parameter; empty, with the failure reported, when nobody answers.
    std::string readString(eParam_t id);
    void displayBound();
    void displayUnboundInS1();
    void leave(const char* selectSignal);
    void selectNextSSID() { leave("sigSelectNextButton"); }
    void selectPreviousSSID() { leave("sigSelectPreviousButton"); }
    void press(bool inc);
    void pressIncSSID() { press(true); }
    void pressDecSSID() { press(false); }
};
