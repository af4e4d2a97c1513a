// Movies built atom by atom with any value in their tables: the hostile files a medium may hold (a
// few hundred KB claiming two billion frames, a rate beyond any video, a timecode beyond any day).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace movtest {

struct CraftedMovie
{
    std::uint32_t timeScale = 30000;
    std::uint32_t frameDuration = 1001;
    std::uint32_t frames = 6; // the sample count of 'stsz'
    std::uint32_t sampleSize = 40; // one size for every sample
    std::uint32_t chunks = 1; // chunk offsets, every one at the start of the media data
    std::uint32_t samplesPerChunk = 6;
    std::uint32_t mediaBytes = 240; // bytes of the 'mdat'
    bool timecode = true;
    std::uint32_t timecodeStart = 0;
    std::uint8_t timecodeRate = 30;
    bool dropFrame = true;
};

std::vector<std::uint8_t> craftMovie(const CraftedMovie& movie);

// The hostile movies, by name: a small file claiming 2,000,000,000 frames, a time scale of 0xffffffff
// per frame of 1, a timecode starting at 0x7fffffff.
struct NamedCraft
{
    const char* name;
    CraftedMovie movie;
};
std::vector<NamedCraft> hostileMovies();

} // namespace movtest
