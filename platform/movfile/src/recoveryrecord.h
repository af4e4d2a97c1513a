// The track layout an unfinished movie carries in its front reserve, so that a movie whose writer never
// reached Close can be given its index from the media data alone.
#pragma once

#include "moviewriter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace movfile {

// An atom inside the payload of the reserve's 'free' atom (readers skip a 'free' atom whole):
//   size, 'zrcv', version, timecode flags (1 set, 2 drop frame), start frame, chunk settings, video and
//   sound settings, audio track count.
// The timecode fields arrive after the file was created and are written in place.
class RecoveryRecord
{
public:
    static constexpr std::uint32_t kVersion = 1;
    // Offset of the timecode flags and start frame inside the record (8 bytes).
    static constexpr std::size_t kTimecodeOffset = 12;
    static constexpr std::uint32_t kTimecodeSet = 1;
    static constexpr std::uint32_t kTimecodeDropFrame = 2;

    // The record for a movie about to be written: its tracks' settings, no tables.
    static std::vector<std::uint8_t> encode(const MovieLayout& movie, unsigned audioBurst);
    // The timecode fields as written at kTimecodeOffset.
    static std::vector<std::uint8_t> encodeTimecode(std::uint32_t startFrame, bool dropFrame);
    // Reads a record from the bytes that start with it; false when they are not a whole, sane record.
    // The layout's tables are left empty.
    static bool decode(const std::uint8_t* data, std::size_t size, MovieLayout& movie, unsigned& audioBurst);
};

} // namespace movfile
