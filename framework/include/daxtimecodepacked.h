// The two-word timecode exchanged with timecode hardware and ancillary data.
#pragma once

#include <QtGlobal>

// Type 1: word 1 the time (BCD, flags), word 2 the user bits.
// Type 2: the same 64 bits in SMPTE 12M LTC order, time and user-bit nibbles interleaved.
struct DaxTimecodePacked
{
    enum Type : int { None = 0, Type1 = 1, Type2 = 2 };

    constexpr DaxTimecodePacked() = default;
    constexpr DaxTimecodePacked(int type, quint32 word1, quint32 word2, int fps)
        : type(Type(type))
        , fps(fps)
        , word1(word1)
        , word2(word2)
    {
    }

    constexpr bool isValid() const { return type != None; }

    Type type = None;
    int fps = 0;
    quint32 word1 = 0;
    quint32 word2 = 0;
};
