// The repack dispatcher: picks the one converter for a pair of layouts and runs it over the block.
#include "audiorepack.h"
#include "repacktables.h"

using namespace tavinaudio;
using namespace tavinaudio::detail;

namespace {

// The processor's features are read once by libgcc's start-up code; asking costs one load.
const RepackTables& tables()
{
#if defined(TAVINAUDIO_HAVE_SSSE3)
    if (__builtin_cpu_supports("ssse3"))
        return kSsse3Tables;
#endif
    return kPortableTables;
}

// The one converter for the pair of layouts, or null when the pair is not served.
Converter selectConverter(const RepackTables& t, int srcChans, int dstChans, int srcFmt, int dstFmt)
{
    if (srcChans < 1 || srcChans > kHardwareChannels)
        return nullptr;
    if (srcChans < kHardwareChannels) {
        if (dstChans != kHardwareChannels || !isIntegerPcmFormat(srcFmt) || dstFmt != kHardwareFormat)
            return nullptr;
        return t.unpack[srcChans - 1][srcFmt - PCM_U8];
    }
    if (dstChans < 1 || dstChans > kHardwareChannels)
        return nullptr;
    if (dstChans < kHardwareChannels) {
        if (srcFmt != kHardwareFormat || !isIntegerPcmFormat(dstFmt))
            return nullptr;
        return t.pack[dstChans - 1][dstFmt - PCM_U8];
    }
    if (!isIntegerPcmFormat(srcFmt))
        return nullptr;
    if (srcFmt != kHardwareFormat)
        return dstFmt == kHardwareFormat ? t.unpack[kHardwareChannels - 1][srcFmt - PCM_U8] : nullptr;
    return isIntegerPcmFormat(dstFmt) ? t.pack[kHardwareChannels - 1][dstFmt - PCM_U8] : nullptr;
}

} // namespace

bool audioRepack(int srcChans, int dstChans, int srcFmt, int dstFmt, const void* src, void* dst, int frames)
{
    // A negative count is refused rather than run as a huge unsigned one.
    if (frames < 0)
        return false;
    Converter convert = selectConverter(tables(), srcChans, dstChans, srcFmt, dstFmt);
    if (!convert)
        return false;
    convert(dst, src, frames);
    return true;
}
