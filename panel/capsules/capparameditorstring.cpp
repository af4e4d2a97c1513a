// The text editor.
#include "capparameditorstring.h"

#include "cgetparamstring.h"
#include "cparamchanged.h"
#include "cparamdisplaymessage.h"
#include "cparamdisplaymessagestring.h"
#include "csetparamstring.h"

#include "mirex/cp437.h"

namespace {

// The longest text a descriptor without a length limit may grow to.
constexpr uint32_t kDefaultMaxLength = 20;
// U+2588 FULL BLOCK, code page 437 byte 0xDB: a blank under the cursor stays visible.
constexpr const char* kBlock = "\xE2\x96\x88";

// Edits a text one character at a time, with a cursor counted in characters while the string is
// held as UTF-8 bytes. The helpers here translate between the two. Setup loads the stored text and
// the limits; the adjust methods replace the character under the cursor, and the zone methods move
// the cursor, lengthening the text at its end or taking unused additions back. _storedString keeps
// the text as last read, and opening or resetting an edit returns to it. UpdateConfig sends the
// edited text, so it has to run before a reset.
struct Span
{
    size_t offset;
    size_t length;
};

// Bytes of the character at `offset`: a whole UTF-8 sequence, or one byte of anything that is not one, so
// that an invalid byte is a character of its own and never swallows its neighbours.
size_t charLength(const std::string& text, size_t offset)
{
    const auto lead = static_cast<unsigned char>(text[offset]);
    // Bytes 0x80 to 0xC1 and above 0xF4 cannot start a valid sequence, so they count as single
    // characters.
    const size_t n = lead < 0x80       ? 1
        : lead >= 0xC2 && lead <= 0xDF ? 2
        : lead >= 0xE0 && lead <= 0xEF ? 3
        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                       : 1;
    if (n == 1 || offset + n > text.size())
        return 1;
    // Every following byte must have the form 10xxxxxx: C3 A9 is one character of two bytes, while
    // C3 41 is two characters.
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(text[offset + i]) & 0xC0) != 0x80)
            return 1;
    return n;
}

// Byte span of character `position` of `text`, or the end of the text (length 0) when it has fewer.
Span charAt(const std::string& text, int position)
{
    size_t offset = 0;
    for (int i = 0; offset < text.size(); ++i) {
        const size_t n = charLength(text, offset);
        if (i == position)
            return {offset, n};
        offset += n;
    }
    // The offset equals the size here, so a replace at this span appends. A negative position also
    // ends up here.
    return {text.size(), 0};
}

int charCount(const std::string& text)
{
    int count = 0;
    for (size_t offset = 0; offset < text.size(); ++count)
        offset += charLength(text, offset);
    return count;
}

} // namespace

const RTActorClass& CapParamEditorString::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapParamEditorString>(
        "CapParamEditorString", &CapParamEditorZonesBase::rtClass)
                                         .build();
    return cls;
}

// The set runs space, '-', '.', digits, capitals, small letters, then back to space. Each gap
// between the groups jumps to the start of the next one: '9' plus one is ':', which becomes 'A',
// and 'z' plus one becomes a space.
char CapParamEditorString::NextInSet(unsigned char code)
{
    const unsigned c = (code + 1u) & 0xFFu;
    if (c < 0x20 || c > 0x7A)
        return ' ';
    if (c >= 0x21 && c <= 0x2C)
        return '-';
    if (c == '/')
        return '0';
    if (c >= 0x3A && c <= 0x40)
        return 'A';
    if (c >= 0x5B && c <= 0x60)
        return 'a';
    return char(c);
}

char CapParamEditorString::PreviousInSet(unsigned char code)
{
    // Adding 255 and masking subtracts one without going negative: code 0 becomes 0xFF, which is
    // outside the set and gives 'z'.
    const unsigned c = (code + 255u) & 0xFFu;
    if (c < 0x20 || c > 0x7A)
        return 'z';
    if (c >= 0x21 && c <= 0x2C)
        return ' ';
    if (c >= 0x5B && c <= 0x60)
        return 'Z';
    if (c >= 0x3A && c <= 0x40)
        return '9';
    if (c == '/')
        return '.';
    return char(c);
}

std::string CapParamEditorString::Trimmed(std::string text)
{
    // Hyphens go first and spaces second, in one pass each: "AB --" becomes "AB", but "AB- " keeps
    // its hyphen and becomes "AB-".
    while (!text.empty() && text.back() == '-')
        text.pop_back();
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void CapParamEditorString::readDescriptor()
{
    _pStringDescriptor = _pParamDescriptor;
    if (_pStringDescriptor
        && (_pStringDescriptor->HasAttribute("paneld_readonly")
            || _pStringDescriptor->HasAttribute("readonly")))
        _readOnly = true;
}

void CapParamEditorString::readStoredString()
{
    RTMessage answer = portConfigMessages.invoke("sigGetParamString", CGetParamString(_mappedParamID, {}));
    const auto* reply = answer.isValid() ? answer.dataAs<CGetParamString>() : nullptr;
    if (!reply) {
        invokeFailed();
        _storedString = _currentStringValue = "-";
        return;
    }
    // An empty text becomes "-", so the cursor has a character to stand on; a failed read above
    // gives the same.
    _storedString = _currentStringValue = reply->_value.empty() ? std::string("-") : reply->_value;
}

void CapParamEditorString::InitSubClassParamDescriptor()
{
    readDescriptor();
    _activeChar = 0;
    _editInProgress = false;
    // For a data file only its presence is shown: "Got" when the answer has content, "None" when
    // it is empty or the request failed.
    if (_pStringDescriptor && _pStringDescriptor->HasAttribute("data_file")) {
        RTMessage answer
            = portConfigMessages.invoke("sigGetParamStringData", CGetParamString(_mappedParamID, {}));
        const auto* reply = answer.isValid() ? answer.dataAs<CGetParamString>() : nullptr;
        if (!reply)
            invokeFailed();
        _storedString = _currentStringValue = reply && !reply->_value.empty() ? "Got" : "None";
    } else {
        readStoredString();
    }
    readLimits();
}

void CapParamEditorString::readLimits()
{
    if (!_pStringDescriptor)
        return;
    _minValue = _pStringDescriptor->GetMin();
    // A text's descriptor holds its length limit apart from the numeric bounds.
    _maxValue = _pStringDescriptor->GetMaxLength() ? _pStringDescriptor->GetMaxLength()
                                                   : _pStringDescriptor->GetMax();
    if (_maxValue == 0)
        _maxValue = kDefaultMaxLength;
    _defaultString = _pStringDescriptor->GetDefaultString();
}

void CapParamEditorString::ResetToFactoryDefault()
{
    _currentStringValue = _defaultString;
    // UpdateConfig runs eraseTrailing before sending, so the display is updated after it and draws
    // the text that was sent.
    UpdateConfig();
    UpdateDisplay();
}

void CapParamEditorString::AdjustDecSubClass()
{
    // Changing a character makes the added ones permanent: with the count at zero, updateZoneDec
    // no longer erases them when the cursor moves left.
    _charsAddedCount = 0;
    prevCharValue(_activeChar);
}

void CapParamEditorString::AdjustIncSubClass()
{
    _charsAddedCount = 0;
    nextCharValue(_activeChar);
}

void CapParamEditorString::nextCharValue(int position)
{
    setChar(position, true);
}

void CapParamEditorString::prevCharValue(int position)
{
    setChar(position, false);
}

void CapParamEditorString::setChar(int position, bool next)
{
    // A position past the end (after a factory reset shortened the text) changes nothing; the one just
    // after the last character lengthens the text.
    if (position < 0 || uint32_t(position) >= _maxValue)
        return;
    const Span span = charAt(_currentStringValue, position);
    if (span.length == 0 && position != charCount(_currentStringValue))
        return;
    // A new position just past the end keeps code 0, so stepping up starts it with a space and
    // stepping down with 'z'.
    unsigned char code = 0;
    if (span.length == 1)
        code = static_cast<unsigned char>(_currentStringValue[span.offset]);
    else if (span.length > 1
        && !map_utf8_to_codepage437(_currentStringValue.c_str() + span.offset, int(span.length), &code))
        code = static_cast<unsigned char>(_currentStringValue[span.offset]);
    // A character outside the set enters it at one end: é, byte 0x82 in code page 437, steps up to
    // a space and down to 'z'.
    const char result = next ? NextInSet(code) : PreviousInSet(code);
    // The whole byte sequence is swapped for one ASCII byte, so the cursor positions of the other
    // characters do not change.
    _currentStringValue.replace(span.offset, span.length, 1, result);
}

void CapParamEditorString::editInProgressSet()
{
    _activeChar = 0;
    _charsAddedCount = 0;
    _editInProgress = true;
    // An edit starts from the stored text, dropping whatever else was being shown.
    _currentStringValue = _storedString;
}

void CapParamEditorString::editInProgressReset()
{
    _activeChar = 0;
    _charsAddedCount = 0;
    _editInProgress = false;
    _currentStringValue = _storedString;
}

void CapParamEditorString::updateZoneInc()
{
    ++_activeChar;
    bool finish = uint32_t(_activeChar) >= _maxValue;
    if (!finish && _activeChar == charCount(_currentStringValue)) {
        // Moving right past the end offers two hyphens, and a third move without an adjustment
        // finishes: "AB" becomes "AB-", then "AB--", then the edit ends. Reaching _maxValue ends
        // it earlier.
        const uint32_t added = _charsAddedCount++;
        if (added == 2)
            finish = true;
        else
            _currentStringValue += '-';
    }
    if (finish) {
        eraseTrailing();
        _charsAddedCount = 0;
        _activeChar = kFinished;
        // The flag is cleared directly because editInProgressReset would put the stored text back
        // and lose the edit.
        _editInProgress = false;
    }
}

void CapParamEditorString::updateZoneDec()
{
    if (_activeChar <= 0) {
        _activeChar = kLeftBackwards;
        _editInProgress = false;
        return;
    }
    // Undoes additions nobody adjusted: from "AB--" with the cursor on the last hyphen, two moves
    // left give "AB-" and then "AB", with the cursor on B.
    if (_charsAddedCount != 0) {
        --_charsAddedCount;
        const Span span = charAt(_currentStringValue, _activeChar);
        if (span.length != 0)
            _currentStringValue.erase(span.offset, span.length);
    }
    --_activeChar;
}

void CapParamEditorString::UpdateDisplay()
{
    // Both masks have a fixed length, so the display does not reveal how long the text is.
    if (_hideString) {
        portDisplayUpdate.send("sigUpdateDisplayString",
            CParamDisplayMessageString(
                _mappedParamID, static_cast<uint32_t>(_currentValue), "******", kNoCursor));
        UpdateDisplayHideString();
        return;
    }
    // The block replaces a space in this copy only; putting it into _currentStringValue would send
    // it to the configuration.
    std::string shown = _currentStringValue;
    if (_activeChar >= 0) {
        const Span span = charAt(shown, _activeChar);
        if (span.length == 1 && shown[span.offset] == ' ')
            shown.replace(span.offset, 1, kBlock);
    }
    portDisplayUpdate.send("sigUpdateDisplayString",
        CParamDisplayMessageString(_mappedParamID, static_cast<uint32_t>(_currentValue), shown, _activeChar));
}

void CapParamEditorString::UpdateDisplayHideString()
{
    portDisplayUpdate.send("sigUpdateDisplayString",
        CParamDisplayMessageString(_mappedParamID, static_cast<uint32_t>(_currentValue),
            _hideString ? std::string(8, '*') : _currentStringValue, kNoCursor));
}

void CapParamEditorString::UpdateConfig()
{
    eraseTrailing();
    portConfigMessages.send("sigSetString", CSetParamString(_mappedParamID, _currentStringValue));
}

void CapParamEditorString::sendInitialDrawing(bool hidden)
{
    const CParamDisplayMessage message(_mappedParamID, static_cast<uint32_t>(_currentValue));
    if (!hidden) {
        portDisplayUpdate.send("sigInitDisplay", message);
        return;
    }
    portDisplayUpdate.send("sigInitDisplayHidden", message);
    // The hidden drawing is followed by the mask at once, while the plain one sends no text here.
    UpdateDisplayHideString();
}

void CapParamEditorString::SendInitDisplay()
{
    sendInitialDrawing(_hideString);
}

void CapParamEditorString::paramChanged()
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    if (!change || change->_param != _mappedParamID)
        return;
    // Reading everything again also puts the cursor at the start and clears _editInProgress, so a
    // change to this parameter from elsewhere discards an open edit.
    InitSubClassParamDescriptor();
    SendInitDisplay();
}
