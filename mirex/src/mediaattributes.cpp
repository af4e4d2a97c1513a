// Key and value lines of a clip record.
#include "mirex/mediaattributes.h"

#include <boost/tokenizer.hpp>

#include <cstring>

namespace zel::media {

// Keeps attributes as alternating key and value lines in one fixed, zero-terminated text buffer:
// addEntry appends a pair, and getAttributesMap splits the text back into a map.
MediaAttributes::MediaAttributes()
{
    std::memset(m_text, 0, sizeof m_text);
}

std::map<std::string, std::string> MediaAttributes::getAttributesMap() const
{
    const std::string text(m_text, strnlen(m_text, sizeof m_text));
    boost::char_separator<char> newline("\n");
    boost::tokenizer<boost::char_separator<char>> tokens(text, newline);
    std::map<std::string, std::string> pairs;
    for (auto it = tokens.begin(); it != tokens.end(); ++it) {
        const std::string key = *it;
        // A last key without a value line is dropped; a key that occurs twice keeps its later
        // value.
        if (++it == tokens.end())
            break;
        pairs[key] = *it;
    }
    return pairs;
}

bool MediaAttributes::addEntry(const std::string& key, const std::string& value)
{
    const size_t length = strnlen(m_text, sizeof m_text);
    if (std::string_view(m_text, length).find(key) != std::string_view::npos)
        return false;
    const std::string entry = key + "\n" + value + "\n";
    // An exact fit is refused too, since the terminator needs one more byte; a refusal leaves the
    // text as it was.
    if (length + entry.size() >= sizeof m_text)
        return false;
    std::memcpy(m_text + length, entry.data(), entry.size());
    m_text[length + entry.size()] = '\0';
    return true;
}

} // namespace zel::media
