// One clip of the shared clip cache.
#include "mirex/clip.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace zel::media {

// The record is a shared format between processes.
static_assert(offsetof(Clip, modificationTime) == 4096);
static_assert(offsetof(Clip, codec) == 4100);
static_assert(offsetof(Clip, width) == 4108);
static_assert(offsetof(Clip, height) == 4112);
static_assert(offsetof(Clip, frameCount) == 4116);
static_assert(offsetof(Clip, frameRate) == 4120);
static_assert(offsetof(Clip, scan) == 4128);
static_assert(offsetof(Clip, playable) == 4132);
static_assert(offsetof(Clip, attributes) == 4133);
static_assert(sizeof(Clip) == 6536);

Clip::Clip()
{
    // The numeric fields are zeroed too, so a record filled from its name alone sorts first.
    std::memset(name, 0, sizeof name);
    modificationTime = 0;
    std::memset(codec, 0, sizeof codec);
    width = height = 0;
    frameCount = 0;
    frameRate = 0.0;
    scan = 0;
    playable = false;
}

std::string Clip::getName() const
{
    return std::string(name, strnlen(name, sizeof name));
}

bool Clip::compare_clips_by_time(const Clip& a, const Clip& b)
{
    return a.modificationTime < b.modificationTime;
}

bool Clip::compare_clips_by_take(const Clip& a, const Clip& b)
{
    return extractTake(a.getName()) > extractTake(b.getName());
}

int Clip::extractTake(const std::string& clipName)
{
    if (clipName.empty())
        return 0;
    size_t start;
    const size_t tk = clipName.rfind("TK");
    if (tk != std::string::npos) {
        start = tk + 2;
    } else {
        const size_t underscore = clipName.rfind('_');
        if (underscore == std::string::npos)
            return -1;
        start = underscore + 1;
    }
    size_t end = clipName.find('.');
    if (end == std::string::npos || end < start)
        end = clipName.size();
    const std::string digits = clipName.substr(start, end - start);
    // A number beyond int (a name anyone can give a file) counts as the largest take, not a wrapped one.
    const long take = std::strtol(digits.c_str(), nullptr, 10);
    return int(std::clamp<long>(take, INT_MIN, INT_MAX));
}

} // namespace zel::media
