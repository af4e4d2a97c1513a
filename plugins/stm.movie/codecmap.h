// Four-character codes of movie files <-> the framework's codec and PCM sample-format ids.
#pragma once

#include "daxid.h"

#include <QString>

#include <cstdint>

namespace stm_movie {

struct FourCCMapEntry
{
    std::uint32_t fourcc;
    DaxId id;
    const char* description;
};

// 32 rows; several ids have more than one code, the first in table order is the one written.
extern const FourCCMapEntry fimap[32];

// Set at load when DAX_QUICKTIME_NO_DIRECT_IO exists, whatever its value.
extern const bool noDirectIO;

// The invalid id when no row holds the code.
DaxId fourccToId(std::uint32_t fourcc);
// 0 when no row holds the id.
std::uint32_t idToFourCC(const DaxId& id);
// "Unknown Format" when no row holds the id.
const char* idToFourCCDescription(const DaxId& id);
// "<value> [<four characters>]" for log lines; unprintable bytes show as blanks.
QString fourccToString(std::uint32_t fourcc);

} // namespace stm_movie
