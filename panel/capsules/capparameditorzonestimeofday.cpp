// The time-of-day editor.
#include "capparameditorzonestimeofday.h"

#include "cparamchanged.h"
#include "cparamdisplaymessage.h"
#include "systemclock.h"

#include <cstdlib>

// Edits the system clock as text, digit by digit, on top of the string editor. Setup builds the
// text from the current time, stepDigit moves a digit within the range digitRange allows, and
// leaving forwards parses the text and sets the clock. textFromTime, parseText, digitRange and
// isSeparator carry the format, so a subclass can replace them and keep the rest. The cursor is at
// kLeftBackwards while no edit is open, and change notices are acted on only then.
const RTActorClass& CapParamEditorZonesTimeOfDay::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapParamEditorZonesTimeOfDay>(
        "CapParamEditorZonesTimeOfDay", &CapParamEditorString::rtClass)
                                         .build();
    return cls;
}

namespace {

bool digits(const std::string& text, std::initializer_list<size_t> positions)
{
    // The size check lets a short text such as "-" fail instead of being indexed past its end.
    for (size_t p : positions)
        if (p >= text.size() || text[p] < '0' || text[p] > '9')
            return false;
    return true;
}

} // namespace

// Callers parsing a text check the digits first, since atoi gives 0 for a non-number. `at` must
// not lie past the end of the text, where substr throws.
int CapParamEditorZonesTimeOfDay::numberAt(const std::string& text, size_t at, size_t length)
{
    return std::atoi(text.substr(at, length).c_str());
}

bool CapParamEditorZonesTimeOfDay::TimeFromText(const std::string& text, time_t now, time_t* out)
{
    if (!digits(text, {0, 1, 3, 4}))
        return false;
    const int hours = numberAt(text, 0, 2);
    const int minutes = numberAt(text, 3, 2);
    // Needed because the digits are limited one by one: raising the tens of "19" to 2 leaves "29",
    // which is refused here.
    if (hours > 23 || minutes > 59)
        return false;
    // Only hours and minutes change; seconds and date are those of now, so an unchanged entry keeps the
    // clock.
    struct tm t
    {
    };
    gmtime_r(&now, &t);
    t.tm_hour = hours;
    t.tm_min = minutes;
    *out = timegm(&t);
    return true;
}

bool CapParamEditorZonesTimeOfDay::textFromTime(time_t now, std::string* text) const
{
    struct tm t
    {
    };
    gmtime_r(&now, &t);
    // "HH:MM GMT" takes nine characters and the terminator.
    char buffer[12];
    if (std::strftime(buffer, sizeof buffer, "%H:%M GMT", &t) == 0)
        return false;
    *text = buffer;
    return true;
}

bool CapParamEditorZonesTimeOfDay::parseText(const std::string& text, time_t now, time_t* out) const
{
    return TimeFromText(text, now, out);
}

void CapParamEditorZonesTimeOfDay::InitSubClassParamDescriptor()
{
    _pStringDescriptor = _pParamDescriptor;
    // The configuration's value is read and kept unused, as the entry always has.
    (void)Get(eParam_t(0x3705000a));
    const time_t now = SystemClock::instance().now();
    gmtime_r(&now, &_brokenDownTime);
    std::string text;
    if (!textFromTime(now, &text))
        text = "-";
    // All three start alike; commit later compares the working text with _defaultString to tell
    // whether the operator changed it.
    _currentStringValue = _storedString = _defaultString = text;
    // Nine characters mean "HH:MM GMT", of which only the first five can be edited, so the cursor
    // stops before " GMT". A ten-character date can be edited to its end.
    _maxValue = _minValue = static_cast<uint32_t>(text.size() == 9 ? 5 : text.size());
    // The clock is the operator's to set whatever the descriptor says.
    _readOnly = false;
}

void CapParamEditorZonesTimeOfDay::digitRange(int position, char* lowest, char* highest) const
{
    *lowest = '0';
    switch (position) {
    case 0:
        *highest = '2';
        break;
    // The second hour digit depends on the first: 20 to 23, but 00 to 19.
    case 1:
        *highest = _currentStringValue[0] == '2' ? '3' : '9';
        break;
    case 3:
        *highest = '5';
        break;
    default:
        *highest = '9';
        break;
    }
}

void CapParamEditorZonesTimeOfDay::stepDigit(int position, bool up)
{
    // The negative cursor codes and separators are ignored, so a step without a cursor on a digit
    // changes nothing.
    if (position < 0 || size_t(position) >= _currentStringValue.size() || isSeparator(position))
        return;
    char lowest = '0';
    char highest = '9';
    digitRange(position, &lowest, &highest);
    char& c = _currentStringValue[size_t(position)];
    // Both directions wrap, and a digit left above its range is brought back: with a highest of 3,
    // a 9 goes up to the lowest digit and down to 3.
    if (up)
        c = c + 1 < lowest || c + 1 > highest ? lowest : char(c + 1);
    else
        c = c - 1 < lowest ? highest : c - 1 > highest ? highest : char(c - 1);
}

void CapParamEditorZonesTimeOfDay::nextCharValue(int position)
{
    stepDigit(position, true);
}

void CapParamEditorZonesTimeOfDay::prevCharValue(int position)
{
    stepDigit(position, false);
}

void CapParamEditorZonesTimeOfDay::updateZoneInc()
{
    // From kLeftBackwards this gives position 0. In a time, 1 becomes 2, which is the separator,
    // and so 3; from 4 it reaches 5, which ends the edit.
    ++_activeChar;
    if (isSeparator(_activeChar))
        ++_activeChar;
    if (uint32_t(_activeChar) >= _maxValue) {
        _charsAddedCount = 0;
        _activeChar = kFinished;
        _editInProgress = false;
    }
}

void CapParamEditorZonesTimeOfDay::updateZoneDec()
{
    // Going back from the first digit ends the edit; otherwise a separator is skipped, so 3 goes
    // to 1 in a time.
    if (_activeChar <= 0) {
        _activeChar = kLeftBackwards;
        _editInProgress = false;
        return;
    }
    --_activeChar;
    if (isSeparator(_activeChar))
        --_activeChar;
}

void CapParamEditorZonesTimeOfDay::commit()
{
    // Setting the clock must stay between adjustTimeBegin and adjustTimeEnd: the difference of the
    // two clock readings tells the timer service how far the clock moved, so that running timers
    // can be corrected.
    keyHeldTimer.adjustTimeBegin();
    RTTimespec start;
    RTTimespec::getclock(start);
    // Read the clock now, not when the editor opened: time passed since then is not lost. An entry left as
    // it was built keeps the clock's own time: by now its text may be a minute, or a day, behind.
    const time_t now = SystemClock::instance().now();
    time_t target = now;
    // A text that does not parse leaves the clock unset, yet the adjustment is still closed below.
    if (_currentStringValue == _defaultString || parseText(_currentStringValue, now, &target))
        SystemClock::instance().set(target);
    RTTimespec end;
    RTTimespec::getclock(end);
    keyHeldTimer.adjustTimeEnd(end - start);
}

// Replaces the write of the text editor: the result goes to the system clock, not to the
// configuration.
void CapParamEditorZonesTimeOfDay::UpdateConfig()
{
    commit();
}

void CapParamEditorZonesTimeOfDay::SendInitDisplay()
{
    portDisplayUpdate.send(
        "sigInitDisplay", CParamDisplayMessage(_mappedParamID, static_cast<uint32_t>(_currentValue)));
    // Set before drawing, and it is also the state in which paramChanged accepts a notice.
    _activeChar = kLeftBackwards;
    UpdateDisplay();
}

void CapParamEditorZonesTimeOfDay::paramChanged()
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    // With the cursor anywhere else the notice is dropped, so a rebuilt text does not overwrite
    // digits being edited.
    if (!change || change->_param != _mappedParamID || _activeChar != kLeftBackwards)
        return;
    InitSubClassParamDescriptor();
    SendInitDisplay();
}
