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
//   sound settings, audio track count; from version 2 on, the take's identifier, which the mark after
//   every chunk of its media data carries (see ChunkMark).
// The timecode fields arrive after the file was created and are written in place.
class RecoveryRecord
{
public:
    static constexpr std::uint32_t kVersion = 2;
    // Offset of the timecode flags and start frame inside the record (8 bytes).
    static constexpr std::size_t kTimecodeOffset = 12;
    static constexpr std::uint32_t kTimecodeSet = 1;
    static constexpr std::uint32_t kTimecodeDropFrame = 2;

    // The record for a movie about to be written: its tracks' settings and take identifier, no tables.
    static std::vector<std::uint8_t> encode(const MovieLayout& movie, unsigned audioBurst);
    // The timecode fields as written at kTimecodeOffset.
    static std::vector<std::uint8_t> encodeTimecode(std::uint32_t startFrame, bool dropFrame);
    // Reads a record from the bytes that start with it; false when they are not a whole, sane record.
    // The layout's tables are left empty; a record of version 1 has no take identifier (0).
    static bool decode(const std::uint8_t* data, std::size_t size, MovieLayout& movie, unsigned& audioBurst);
};

// The few bytes after every chunk of a take that has a take identifier: size, 'zmrk', the take identifier
// and the chunk's running number from 0. The sample tables never point at them; they show the recovery
// which bytes are the take's own.
struct ChunkMark
{
    static constexpr std::size_t kBytes = 20;
    static std::vector<std::uint8_t> encode(std::uint64_t take, std::uint32_t number);
    static bool matches(const std::uint8_t* b, std::uint64_t take, std::uint32_t number);
};

} // namespace movfile
