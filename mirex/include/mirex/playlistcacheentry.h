// One playlist of the shared playlist cache: a fixed-size record copied whole between processes.
#pragma once

#include <cstdint>

namespace zel::media {

struct PlaylistCacheEntry
{
    static constexpr int kPathSize = 4096;
    static constexpr int kTextSize = 49216;

    char path[kPathSize]; // empty for the synthetic "All Clips" entry
    char text[kTextSize]; // the playlist file's text, a JSON object
    int32_t modificationTime;
};

static_assert(sizeof(PlaylistCacheEntry) == 53316);

} // namespace zel::media
