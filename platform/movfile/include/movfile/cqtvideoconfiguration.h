// Settings of a movie's video track, with its timecode: filled by the caller to write, by the library to
// read.
#pragma once

#include "movfile/cqtatomconfiguration.h"
#include "movfile/qtfourcc.h"

#include <cstdint>
#include <string>

class CQTVideoConfiguration : public CQTAtomConfiguration
{
public:
    int width = 0;
    int height = 0;
    int width2 = 0; // copies of width and height; the library writes and reads width and height
    int height2 = 0;
    // Bits per pixel in the sample description. '2vuy' and 'v210' are always written with 24: in QuickTime
    // a depth of 8 means a palettised picture.
    std::uint16_t depth = 24;
    // 0 progressive; 1 top field first ('fiel' 2/9 written; 2/1 read too); 2 bottom field first ('fiel' 2/14
    // written; 2/6 read too). Reading, an interlaced ProRes frame header overrules 'fiel' on the order.
    int fieldDominance = 0;
    int dropFrame = 0; // read side only: timecode flag bit 0; the writer takes SetDropFrameFlag
    unsigned timecodeRate = 0; // timecode frames per second; 0: rounded timeScale / frameDuration
    unsigned frameDuration = 0; // media units per frame
    unsigned timeScale = 0; // media units per second
    std::string codecName; // compressor name, at most 31 bytes are stored
    unsigned vendor = movfile::fourcc("appl");
    unsigned spatialQuality = 0; // 0: the library's choice (0x200 compressed, 0x400 uncompressed)
    unsigned codecType
        = 0; // sample description data format: 'apcn' 'apch' 'apcs' 'apco' 'ap4h' '2vuy' 'v210'
    unsigned temporalQuality = 0; // as stored; written as given
    std::string reelName; // timecode 'name' atom; none when empty
    double frameRate = 0.0; // read side only: timeScale / frameDuration
    unsigned frameCount = 0; // read side only: number of video samples
};
