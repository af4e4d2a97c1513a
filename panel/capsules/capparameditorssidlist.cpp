// The WiFi network list editor.
#include "capparameditorssidlist.h"

#include "cgetparamstring.h"
#include "cparamdisplaymessage.h"
#include "cparamdisplaymessagestring.h"
#include "csetparamstring.h"

#include "paramstore/paramstore.h"

#include <string>

// Lets the operator pick a network name from a configured list and writes the choice on leaving
// the entry. Setup reads and splits the list and looks up the configured name; the adjust keys
// then move _currentEntry through the names, and the first press marks the edit as open. Either
// select key goes through leave, which writes the name if it qualifies, closes the edit and passes
// the key on. In the table, the guarded read-only rows stand before the press rows for the same
// keys, so a read-only list ignores them.
const RTActorClass& CapParamEditorSSIDList::rtClass()
{
    using C = CapParamEditorSSIDList;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapParamEditorSSIDList", &CapParamEditorNoLock::rtClass)
        .transitions({
            {"WaitForDisplayPortS", "portDisplayUpdate", "rtBound", &C::displayBound, "S1"},
            {"S1", "portDisplayUpdate", "rtUnbound", &C::displayUnboundInS1, "WaitForConfigPortS"},
            {"S1", "portKeyPressEvent", "sigSelectNextButton", &C::selectNextSSID, "S1"},
            {"S1", "portKeyPressEvent", "sigSelectPreviousButton", &C::selectPreviousSSID, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustIncButton", &C::pressIncSSID, "adjustIncS"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::isReadOnly, nullptr, "S1"},
            {"S1", "portKeyPressEvent", "sigAdjustDecButton", &C::pressDecSSID, "adjustDecS"},
        })
        .build();
    // clang-format on
    return cls;
}

CapParamEditorSSIDList::SplitResult CapParamEditorSSIDList::SplitSSIDList(const std::string& text)
{
    SplitResult result;
    // Without this return the final push_back would turn an empty text into one empty name.
    if (text.empty())
        return result;
    std::string name;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            // A backslash at the very end sees '\0' here, matches no escape and marks the list as
            // malformed.
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (next == ',' || next == '"' || next == '\\')
                name += next;
            else if (next == 'n')
                name += '\n';
            else {
                // A neighbour's access point names the networks: a broken list must not stop the panel.
                result.malformed = true;
                break;
            }
            ++i;
        } else if (c == '"') {
            // Quotes only switch the meaning of commas: A,"B,C" gives the names A and B,C. A quote
            // left open is not malformed; the rest of the text joins the name.
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            result.names.push_back(std::move(name));
            // A moved-from string has unspecified content, so it is cleared before the next name
            // is collected.
            name.clear();
        } else {
            name += c;
        }
    }
    if (!result.malformed) {
        result.names.push_back(std::move(name));
        return result;
    }
    // Names decoded so far are dropped and the raw text is split again, keeping quotes and
    // backslashes: A\x,B gives A\x and B.
    result.names.clear();
    std::size_t from = 0;
    for (std::size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
        result.names.push_back(text.substr(from, comma - from));
    result.names.push_back(text.substr(from));
    return result;
}

std::string CapParamEditorSSIDList::readString(eParam_t id)
{
    RTMessage answer = portConfigMessages.invoke("sigGetParamString", CGetParamString(id, {}));
    if (const auto* reply = answer.isValid() ? answer.dataAs<CGetParamString>() : nullptr)
        return reply->_value;
    uiError(getName() + ":" + std::to_string(getCurrentState()) + " Invoke failed!");
    return {};
}

std::string CapParamEditorSSIDList::GetWiFiSSIDString()
{
    return readString(eParamID_WiFiSSID);
}

void CapParamEditorSSIDList::InitSubClassParamDescriptor()
{
    _listText = readString(_mappedParamID);
    SplitResult split = SplitSSIDList(_listText);
    if (split.malformed)
        uiWarning("WiFi network list breaks the escape rules; names split at every comma");
    _SSIDStringVector = std::move(split.names);
    _configuredSSID = GetWiFiSSIDString();
    // Entry 0 is shown when the configured network is not in the list; with duplicate names the
    // first match wins.
    _currentEntry = 0;
    for (std::size_t i = 0; i < _SSIDStringVector.size(); ++i)
        if (_SSIDStringVector[i] == _configuredSSID) {
            _currentEntry = i;
            break;
        }
    // One empty name keeps the vector non-empty, which the modulo in AdjustIncSubClass and the
    // indexing by _currentEntry rely on. It is shown as "None" and never written.
    if (_SSIDStringVector.empty())
        _SSIDStringVector.emplace_back();
}

void CapParamEditorSSIDList::AdjustIncSubClass()
{
    _currentEntry = (_currentEntry + 1) % _SSIDStringVector.size();
}

void CapParamEditorSSIDList::AdjustDecSubClass()
{
    // Zero is replaced by the size before subtracting, so the unsigned index cannot underflow:
    // with three names, 0 goes to 2.
    _currentEntry = (_currentEntry == 0 ? _SSIDStringVector.size() : _currentEntry) - 1;
}

void CapParamEditorSSIDList::UpdateDisplay()
{
    const std::string& name = _SSIDStringVector[_currentEntry];
    portDisplayUpdate.send("sigUpdateDisplayString",
        CParamDisplayMessageString(
            _mappedParamID, static_cast<uint32_t>(_currentValue), name.empty() ? "None" : name, 0));
}

void CapParamEditorSSIDList::UpdateSSIDNameParameter()
{
    // Only a network the operator chose with an adjust key is written: walking past the entry never
    // changes the unit's network, even when the configured one is not in the list.
    const std::string& name = _SSIDStringVector[_currentEntry];
    if (!_editInProgress || name == _configuredSSID || name.empty())
        return;
    portConfigMessages.send("sigSetString", CSetParamString(eParamID_WiFiSSID, name));
}

void CapParamEditorSSIDList::displayBound()
{
    SendInitDisplay();
    portKeyPressEvent.recall();
    portConfigMessages.recall();
    UpdateDisplay();
}

void CapParamEditorSSIDList::displayUnboundInS1()
{
    // Losing the display closes the edit without writing the name that was chosen.
    portConfigMessages.recall();
    editInProgressReset();
    portKeyPressEvent.send("sigMultiModeEditComplete");
}

void CapParamEditorSSIDList::leave(const char* selectSignal)
{
    // The write must come before the reset, because UpdateSSIDNameParameter tests _editInProgress
    // and would otherwise write nothing.
    UpdateSSIDNameParameter();
    editInProgressReset();
    portKeyPressEvent.send("sigMultiModeEditComplete");
    portKeyPressEvent.send(selectSignal);
}

void CapParamEditorSSIDList::press(bool inc)
{
    _keyTimerID = keyHeldTimer.informIn(_keyHeldTime);
    if (inc)
        stepInc();
    else
        stepDec();
    // The edit is announced once, on the first press; later presses find the flag set and only
    // step.
    if (!_editInProgress) {
        editInProgressSet();
        portKeyPressEvent.send("sigMultiModeEditInProgress");
    }
}
