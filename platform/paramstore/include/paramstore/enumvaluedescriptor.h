// One entry of an enumerated parameter: its value and three texts.
#pragma once

#include <cstdint>
#include <string>

class EnumValueDescriptor
{
public:
    EnumValueDescriptor() = default;
    EnumValueDescriptor(uint32_t value, std::string text, std::string altText = {}, std::string helpText = {})
        : _value(value), _text(std::move(text)), _altText(std::move(altText)), _helpText(std::move(helpText))
    {
    }

    uint32_t GetValue() const { return _value; }
    // The text menus show.
    const std::string& GetText() const { return _text; }
    // A short form (record line suffixes, input names); the first text when the entry has none.
    const std::string& GetAltText() const { return _altText.empty() ? _text : _altText; }
    // A longer explanation; empty for most entries.
    const std::string& GetHelpText() const { return _helpText; }

private:
    uint32_t _value = 0;
    std::string _text;
    std::string _altText;
    std::string _helpText;
};
