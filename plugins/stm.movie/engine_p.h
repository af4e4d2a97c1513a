// What the engine's source files share: their log lines and the byte-order twins of the PCM formats.
#pragma once

#include "daxid.h"
#include "daxlog.h"
#include "daxlogstream.h"

namespace stm_movie {

// A log line of one of the engine's files, at the caller's line.
inline DaxLogStream logLine(const char* source, int line, int level)
{
    return DaxLogStream(source, line, level, DaxLog::defaultLog());
}

// The integer PCM formats stored in either byte order.
struct PcmByteOrderTwin
{
    int bigEndian;
    int littleEndian;
};

// clang-format off
inline constexpr PcmByteOrderTwin kPcmByteOrderTwins[] = {
    {DaxIdPCM_U16BE, DaxIdPCM_U16LE},
    {DaxIdPCM_S16BE, DaxIdPCM_S16LE},
    {DaxIdPCM_U24BE, DaxIdPCM_U24LE},
    {DaxIdPCM_S24BE, DaxIdPCM_S24LE},
    {DaxIdPCM_U32BE, DaxIdPCM_U32LE},
    {DaxIdPCM_S32BE, DaxIdPCM_S32LE},
};
// clang-format on

// Big-endian integer ids to their little-endian twins; 0 for any other id.
inline int littleEndianTwin(int id)
{
    for (const PcmByteOrderTwin& twin : kPcmByteOrderTwins) {
        if (twin.bigEndian == id)
            return twin.littleEndian;
    }
    return 0;
}

// Little-endian integer ids to their big-endian twins; 0 for any other id.
inline int bigEndianTwin(int id)
{
    for (const PcmByteOrderTwin& twin : kPcmByteOrderTwins) {
        if (twin.littleEndian == id)
            return twin.bigEndian;
    }
    return 0;
}

} // namespace stm_movie
