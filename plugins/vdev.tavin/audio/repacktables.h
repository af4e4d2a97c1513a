// The converter tables that audioRepack chooses from; each is built by one kernel unit.
#pragma once

#include "audiorepack.h"

namespace tavinaudio::detail {

// Converts `frames` sample frames; the caller has checked the pair of layouts and the count.
using Converter = void (*)(void* dst, const void* src, int frames);

struct RepackTables
{
    // [channels - 1][format - PCM_U8]: stream layout into the hardware frame.
    Converter unpack[kHardwareChannels][kPcmFormatCount];
    // [channels - 1][format - PCM_U8]: hardware frame into the stream layout; [15][PCM_S32LE] is the copy.
    Converter pack[kHardwareChannels][kPcmFormatCount];
};

// Internal to the library: kept out of the symbols of the plug-in that links it.
#define TAVINAUDIO_INTERNAL __attribute__((visibility("hidden")))

// Plain code, right on any processor and byte order.
extern const RepackTables kPortableTables TAVINAUDIO_INTERNAL;

#if defined(TAVINAUDIO_HAVE_SSSE3)
// x86 with SSSE3: each group of four channels is one byte shuffle.
extern const RepackTables kSsse3Tables TAVINAUDIO_INTERNAL;
#endif

} // namespace tavinaudio::detail
