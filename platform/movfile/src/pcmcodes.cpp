// The PCM sample-code table, searched by engine code on write and by sample kind on read.
#include "pcmcodes.h"

#include "movfile/qtfourcc.h"

#include <array>

namespace movfile {

namespace {

// clang-format off
// 'enda' turns only in24, in32, fl32 and fl64 little-endian in common readers, so 16-bit little-endian is
// 'sowt' and the unsigned forms of 16 bits and more are 'lpcm' version 2.
constexpr std::array kForms{
    //     engine code       float  signed little bytes  sound description      version enda
    PcmForm{fourcc("u8  "), {false, false, true,  1}, fourcc("raw "), 0, false},
    PcmForm{fourcc("s8  "), {false, true,  true,  1}, fourcc("twos"), 0, false},
    PcmForm{fourcc("u16b"), {false, false, true,  2}, fourcc("lpcm"), 2, false},
    PcmForm{fourcc("u16b"), {false, false, false, 2}, fourcc("lpcm"), 2, false},
    PcmForm{fourcc("s16b"), {false, true,  true,  2}, fourcc("sowt"), 0, false},
    PcmForm{fourcc("s16b"), {false, true,  false, 2}, fourcc("twos"), 0, false},
    PcmForm{fourcc("u24b"), {false, false, true,  3}, fourcc("lpcm"), 2, false},
    PcmForm{fourcc("u24b"), {false, false, false, 3}, fourcc("lpcm"), 2, false},
    PcmForm{fourcc("in24"), {false, true,  true,  3}, fourcc("in24"), 1, true },
    PcmForm{fourcc("in24"), {false, true,  false, 3}, fourcc("in24"), 1, false},
    PcmForm{fourcc("u32b"), {false, false, true,  4}, fourcc("lpcm"), 2, false},
    PcmForm{fourcc("u32b"), {false, false, false, 4}, fourcc("lpcm"), 2, false},
    PcmForm{fourcc("in32"), {false, true,  true,  4}, fourcc("in32"), 1, true },
    PcmForm{fourcc("in32"), {false, true,  false, 4}, fourcc("in32"), 1, false},
    PcmForm{fourcc("23lf"), {true,  true,  true,  4}, fourcc("fl32"), 1, true },
    PcmForm{fourcc("fl32"), {true,  true,  false, 4}, fourcc("fl32"), 1, false},
};
// clang-format on

bool sameKind(const PcmKind& a, const PcmKind& b)
{
    // The byte order of single bytes means nothing.
    return a.isFloat == b.isFloat && a.isSigned == b.isSigned && a.bytes == b.bytes
        && (a.bytes == 1 || a.littleEndian == b.littleEndian);
}

} // namespace

std::uint32_t lpcmFlags(const PcmKind& kind)
{
    std::uint32_t flags = kLpcmPacked;
    if (kind.isFloat)
        flags |= kLpcmFloat;
    if (!kind.littleEndian)
        flags |= kLpcmBigEndian;
    if (kind.isSigned || kind.isFloat)
        flags |= kLpcmSigned;
    return flags;
}

std::optional<PcmForm> pcmFormForEngineCode(std::uint32_t code, bool littleEndian)
{
    for (const PcmForm& form : kForms) {
        if (form.engineCode == code && (form.kind.bytes == 1 || form.kind.littleEndian == littleEndian))
            return form;
    }
    return std::nullopt;
}

std::optional<PcmForm> pcmFormForKind(const PcmKind& kind)
{
    for (const PcmForm& form : kForms) {
        if (sameKind(form.kind, kind))
            return form;
    }
    return std::nullopt;
}

std::optional<PcmKind> pcmKindOfDescription(
    std::uint32_t stsdCode, int version, int bits, std::uint32_t flags, bool enda)
{
    // These codes fix the width, whatever the bits field says (some writers put 16 there).
    switch (stsdCode) {
    case fourcc("in24"):
        return PcmKind {false, true, enda, 3};
    case fourcc("in32"):
        return PcmKind {false, true, enda, 4};
    case fourcc("fl32"):
        return PcmKind {true, true, enda, 4};
    case fourcc("fl64"):
        return PcmKind {true, true, enda, 8};
    default:
        break;
    }
    if (bits <= 0 || bits > 64 || bits % 8 != 0)
        return std::nullopt;
    PcmKind kind;
    kind.bytes = bits / 8;
    switch (stsdCode) {
    case fourcc("raw "):
        break;
    case fourcc("twos"):
    case fourcc("NONE"):
        kind.isSigned = true;
        break;
    case fourcc("sowt"):
        kind.isSigned = true;
        kind.littleEndian = true;
        break;
    case fourcc("lpcm"):
        if (version != 2)
            return std::nullopt;
        kind.isFloat = flags & kLpcmFloat;
        kind.isSigned = kind.isFloat || (flags & kLpcmSigned);
        kind.littleEndian = !(flags & kLpcmBigEndian);
        if (kind.isFloat && kind.bytes != 4 && kind.bytes != 8)
            return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    return kind;
}

} // namespace movfile
