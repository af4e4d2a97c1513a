// libFuzzer target over timecode texts: parsed, then given each rate and turned into a frame number,
// packed forms and text again; a valid parse must print back as it was read.
#include "daxtimecode.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const DaxTimecode parsed(text);
    if (parsed.isValid() && DaxTimecode(parsed.toString()).toString() != parsed.toString())
        __builtin_trap();
    for (const int fps : {24, 25, 30, 48, 50, 60}) {
        DaxTimecode tc = parsed;
        tc.setFPS(fps);
        const int n = tc.toFrameNumber();
        (void)DaxTimecode(n, fps, tc.isDropFrame()).toString();
        (void)tc.toPackedType1();
        (void)tc.toPackedType2();
        (void)tc.makeWireValid();
    }
    return 0;
}
