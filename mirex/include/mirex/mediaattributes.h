// Key and value lines of a clip record, in a fixed 2,400-byte text.
#pragma once

#include <map>
#include <string>

namespace zel::media {

inline constexpr char MediaFormat[] = "Format";
inline constexpr char MediaVideoEncodeType[] = "Encode Type";
inline constexpr char MediaAudioChannels[] = "Audio Chan";
inline constexpr char MediaStartingTimecode[] = "Starting TC";
inline constexpr char MediaHeight[] = "Height";
inline constexpr char MediaWidth[] = "Width";
inline constexpr char MediaFrameRate[] = "Frame Rate";

class MediaAttributes
{
public:
    static constexpr int kSize = 2400;

    MediaAttributes();

    // Pairs of lines: key, value, key, value ...; empty lines are skipped, an unpaired last line ignored.
    std::map<std::string, std::string> getAttributesMap() const;

    // Appends key and value lines unless the key text occurs anywhere already or the text would not
    // fit; returns whether the entry was added.
    bool addEntry(const std::string& key, const std::string& value);

    const char* text() const { return m_text; }
    // Forces the terminator of a text copied in from elsewhere.
    void terminate() { m_text[kSize - 1] = '\0'; }

private:
    char m_text[kSize];
};

} // namespace zel::media
