/*
 * Translates between the four-character codes stored in movies and the framework's ids by
 * searching one constant table, which also supplies the display names. Reading goes from code to
 * id; the two lookups from an id share one search, so the code and the description they return
 * come from the same row. Apart from the table, one environment variable is turned into a flag,
 * and a code can be rendered as text for messages.
 */
#include "codecmap.h"

#include "movfile/qtfourcc.h"

#include <cstdlib>

namespace stm_movie {

using movfile::fourcc;

// clang-format off
const FourCCMapEntry fimap[32] = {
    {fourcc("apcn"), DaxIdProRes422,      "Apple ProRes 422"},
    {fourcc("apch"), DaxIdProRes422HQ,    "Apple ProRes 422 (HQ)"},
    {fourcc("apcs"), DaxIdProRes422LT,    "Apple ProRes 422 (LT)"},
    {fourcc("apco"), DaxIdProRes422Proxy, "Apple ProRes 422 (Proxy)"},
    {fourcc("ap4h"), DaxIdProRes4444,     "Apple ProRes 4444"},
    {fourcc("2vuy"), DaxIdYCbCr8,         "YCbCr8"},
    {fourcc("v210"), DaxIdYCbCr10,        "YCbCr10"},
    {fourcc("u8  "), DaxIdPCM_U8,         "PCM U8"},
    {fourcc("s8  "), DaxIdPCM_S8,         "PCM S8"},
    {fourcc("u16b"), DaxIdPCM_U16BE,      "PCM U16BE"},
    {fourcc("u16l"), DaxIdPCM_U16LE,      "PCM U16LE"},
    {fourcc("raw "), DaxIdPCM_U16LE,      "PCM U16LE"},
    {fourcc("s16b"), DaxIdPCM_S16BE,      "PCM S16BE"},
    {fourcc("twos"), DaxIdPCM_S16BE,      "PCM S16BE"},
    {fourcc("s16l"), DaxIdPCM_S16LE,      "PCM S16LE"},
    {fourcc("sowt"), DaxIdPCM_S16LE,      "PCM S16LE"},
    {fourcc("u24b"), DaxIdPCM_U24BE,      "PCM U24BE"},
    {fourcc("u24l"), DaxIdPCM_U24LE,      "PCM U24LE"},
    {fourcc("in24"), DaxIdPCM_S24BE,      "PCM S24BE"},
    {fourcc("s24b"), DaxIdPCM_S24BE,      "PCM S24BE"},
    {fourcc("42ni"), DaxIdPCM_S24LE,      "PCM S24LE"},
    {fourcc("s24l"), DaxIdPCM_S24LE,      "PCM S24LE"},
    {fourcc("u32b"), DaxIdPCM_U32BE,      "PCM U32BE"},
    {fourcc("u32l"), DaxIdPCM_U32LE,      "PCM U32LE"},
    {fourcc("in32"), DaxIdPCM_S32BE,      "PCM S32BE"},
    {fourcc("s32b"), DaxIdPCM_S32BE,      "PCM S32BE"},
    {fourcc("23ni"), DaxIdPCM_S32LE,      "PCM S32LE"},
    {fourcc("s32l"), DaxIdPCM_S32LE,      "PCM S32LE"},
    {fourcc("fl32"), DaxIdPCM_Float32BE,  "PCM F32BE"},
    {fourcc("f32b"), DaxIdPCM_Float32BE,  "PCM F32BE"},
    {fourcc("23lf"), DaxIdPCM_Float32LE,  "PCM F32LE"},
    {fourcc("f32l"), DaxIdPCM_Float32LE,  "PCM F32LE"},
};
// clang-format on

const bool noDirectIO = std::getenv("DAX_QUICKTIME_NO_DIRECT_IO") != nullptr;

DaxId fourccToId(std::uint32_t code)
{
    // The codes in the table are all different, so row order plays no part in this direction.
    for (const FourCCMapEntry& row : fimap) {
        if (row.fourcc == code)
            return row.id;
    }
    return DaxId();
}

static const FourCCMapEntry* rowForId(const DaxId& id)
{
    // Row order decides here: DaxIdPCM_S16BE stands under both s16b and twos, and s16b comes
    // first, so moving rows changes the code that idToFourCC returns.
    for (const FourCCMapEntry& row : fimap) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

std::uint32_t idToFourCC(const DaxId& id)
{
    const FourCCMapEntry* row = rowForId(id);
    return row ? row->fourcc : 0;
}

const char* idToFourCCDescription(const DaxId& id)
{
    const FourCCMapEntry* row = rowForId(id);
    return row ? row->description : "Unknown Format";
}

QString fourccToString(std::uint32_t code)
{
    char text[4];
    for (int i = 0; i < 4; ++i) {
        // The most significant byte comes first: 0x6170636E gives a, p, c, n.
        const unsigned char c = (code >> (24 - 8 * i)) & 0xFF;
        text[i] = (c < 0x21 || c > 0x7E) ? ' ' : char(c);
    }
    // The array has no terminator, hence the explicit length. The characters are inserted last, so
    // a percent sign among them is not taken for a placeholder.
    return QStringLiteral("%1 [%2]").arg(code).arg(QLatin1String(text, 4));
}

} // namespace stm_movie
