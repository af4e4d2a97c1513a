// Checks of a movie recorded from the simulated board, for end-to-end tests: what ffprobe says of its
// streams, the bar code of every picture and the sample counter of every sound track (the board's capture
// content, see grv4sim.h), and whether sound and picture last as long.
#pragma once

#include "grv4sim.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace moviecheck {

// One stream as ffprobe shows it, by key: "index", "codec_type", "codec_name", "profile", "width", "height",
// "field_order", "r_frame_rate", "sample_rate", "channels", "bits_per_sample", "nb_frames", "duration",
// "tag:timecode" ...
using ProbeStream = std::map<std::string, std::string>;
// Runs ffprobe on the file; false with the reason in `error` when ffprobe is missing or refuses the file.
bool probe(const std::string& path, std::vector<ProbeStream>& streams, std::string& error);
// The first stream of a type ("video", "audio", "data"), empty when there is none.
ProbeStream firstStream(const std::vector<ProbeStream>& streams, const std::string& type);

struct AudioTrack
{
    int stream = -1;
    int sampleRate = 0;
    int bits = 0;               // bits of a sample as stored
    int64_t samples = 0;
    int64_t firstCounter = -1;  // the board's running count in the first sample
    int64_t lastCounter = -1;
    int64_t breaks = 0;         // samples whose count does not follow the one before
    int64_t firstBreak = -1;    // index of the first of them
    int64_t silentTail = 0;     // samples of silence (0) the track ends with
};

struct Report
{
    std::string error;  // the file could not be read at all

    // Video. The board's ProRes pictures come from a ring of pre-encoded frames, so the band a picture
    // carries is its ring index: the frame number modulo the ring size, not the frame number itself. A
    // gap or repeat shows as a break unless it is a whole number of rings long; the sound counters, which
    // run without wrapping for 349 s, and the durations catch those.
    int ringSize = 0;
    double frameRate = 0;          // frames per second of the video stream
    int rateNum = 0, rateDen = 1; // the same as a fraction
    int64_t videoFrames = 0;
    // What each picture shows (the board draws its input, a test signal or black, see grv4sim.h).
    std::vector<grv4sim::PictureKind> kinds;
    std::vector<int64_t> bands; // per frame in decode order: an input picture's ring index, else -1
    int64_t bandBreaks = 0; // input pictures whose band is not the last one's + 1 (modulo the ring)
    int64_t firstBandBreak = -1;
    int64_t inputPictures = 0;
    int64_t blackPictures = 0;
    int64_t testSignalPictures = 0;
    int64_t unreadable = 0; // pictures that show none of these (the recorder's loss-of-video picture)
    // Pictures by the scan their decoder reports: progressive, interlaced top field first, bottom first.
    int64_t scans[3] = {0, 0, 0};

    std::vector<AudioTrack> audio;
    // Sound and pictures share the board's frame clock: the board frame whose sound begins with the first
    // sample's count (-1 when the count begins no frame), to be compared with the first picture's band.
    int64_t firstSoundFrame = -1;

    // Every check that failed, in words; empty when the movie passes.
    std::vector<std::string> problems;

    double videoSeconds() const { return frameRate > 0 ? double(videoFrames) / frameRate : 0.0; }
};

// Decodes every picture and every sound sample of the movie; `ringSize` is the ring the board cycled.
// Problems: no video, pictures that do not show the input, band breaks, sound of fewer than 24 bits (the
// counter needs them), breaks in a counter, tracks that do not start on the same count, a track whose
// length differs from the picture's by more than one sample, and sound that does not start with the first
// picture's board frame.
Report check(const std::string& path, int ringSize);

} // namespace moviecheck
