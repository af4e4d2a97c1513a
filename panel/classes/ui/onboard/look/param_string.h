// Model of a text parameter: a name, a network name, a password, or the path of a data file.
#pragma once

#include "paramstore/cparam_zpx.h"

#include <string>

class Config;

// The value is UTF-8, as the configuration keeps it. The panel shows it in code page 437, at most 20
// characters, and the character operations work on that displayed form: an index counts displayed
// characters, a stepped character is written back into the UTF-8 text in place of the sequence it
// was shown for, and the text beyond the displayed characters is kept. Reads and writes go through
// CParam_ZPX::_pConfigAccess.
class CParam_String : public CParam_ZPX
{
public:
    // Characters shown and stepped: the panel's 21-byte buffer less its terminator.
    static constexpr int kDisplayedCharacters = 20;

    CParam_String(eParam_t id, Config* config);
    ~CParam_String() override;

    // The text, or "None" when the configuration holds none (or a data file without a path).
    bool ReadValueFromConfig() override;
    bool WriteValueToConfig() override;
    // The edited text (not the configuration's).
    void GetParamValue(std::string& value) override { value = _value; }
    using CParam_ZPX::GetParamValue;
    virtual std::string GetValue() const { return _value; }
    void GetValue(std::string& out) const { out = _value; }
    const std::string& GetFactoryValue() const { return _factoryValue; }

    void InitToFactory();

    // Step the displayed character at `index` through "-", ".", "0".."9", "A".."Z", "a".."z" (a character
    // outside the set goes to "-" upward and to "z" downward). An index outside the displayed text
    // changes nothing.
    void nextCharValue(int index);
    void prevCharValue(int index);
    // At the end of the text (index not inside it) appends a "-" placeholder and returns numTrailing();
    // a third placeholder in a row removes the trailing run. Inside the text: 0, nothing changes.
    int addNextChar(int index);
    // 3 when the text ends in three or more "-" (or is all "-"), else 1.
    int numTrailing() const;
    // Removes the trailing run of "-"; a text of nothing but "-" becomes one "-".
    void eraseTrailing();

    // Characters of the text as the panel counts them (a character code page 437 shows as one byte
    // counts one; any other sequence counts its bytes), without the 20-character limit.
    int displayLength() const;

private:
    void stepCharacter(int index, bool up);

    std::string _factoryValue;
    std::string _value;
};
