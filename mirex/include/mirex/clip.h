// One clip of the shared clip cache: a fixed-size record copied whole between processes.
#pragma once

#include "mirex/mediaattributes.h"

#include <cstdint>
#include <string>

namespace zel::media {

class Clip
{
public:
    static constexpr int kNameSize = 4096;

    Clip();

    std::string getName() const;
    unsigned getFrameCount() const { return frameCount; }

    // Oldest first: the only order the cache keeps.
    static bool compare_clips_by_time(const Clip& a, const Clip& b);
    // Greatest take first.
    static bool compare_clips_by_take(const Clip& a, const Clip& b);
    // Take number after the last "TK" (or the last "_"), up to the first "."; -1 when there is neither.
    static int extractTake(const std::string& name);

    char name[kNameSize];
    int32_t modificationTime;
    char codec[5];
    int32_t width;
    int32_t height;
    uint32_t frameCount;
    double frameRate;
    uint32_t scan;
    bool playable;
    MediaAttributes attributes;
};

} // namespace zel::media
