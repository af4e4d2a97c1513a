// Test support: temporary directories, ffmpeg/ffprobe as referee, a writer that calls the library the way
// the movie engine does, a full medium and the take a killed recorder leaves.
#pragma once

#include "movfile/cqtaudioconfiguration.h"
#include "movfile/cqtstreaming.h"
#include "movfile/cqtvideoconfiguration.h"

#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace movtest {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// Lowers the file-size limit for its lifetime, SIGXFSZ ignored: writes past it fail (EFBIG) as they would
// on a full medium (ENOSPC).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _old {};
    void (*_oldHandler)(int) = nullptr;
};

// Runs a shell command; stdout in out. Returns the exit status.
int run(const std::string& command, std::string* out = nullptr);
Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// ffprobe -show_streams -show_format -of flat, as key -> value ("streams.stream.0.codec_name" -> "prores").
std::map<std::string, std::string> probe(const std::string& path);
// The md5 column of ffmpeg -f framemd5 over the first video stream (decoded frames).
std::vector<std::string> videoFrameMd5(const std::string& path);

// ProRes frames made by ffmpeg's prores_ks, split by their frame-size field; interlaced ones are coded top
// field first unless bottomFieldFirst.
std::vector<Bytes> makeProResFrames(const std::string& dir, int width, int height, const std::string& rate,
    int frames, bool interlaced, int profile, bool bottomFieldFirst = false);
// The file that holds the same frames, as ffmpeg made it.
std::string proResSource(const std::string& dir);
std::vector<Bytes> splitProResStream(const Bytes& stream);

// Deterministic sample bytes for a channel.
Bytes channelBytes(std::size_t bytes, unsigned seed);

struct MovieInput
{
    CQTVideoConfiguration video;
    CQTAudioConfiguration audio;
    unsigned audioTracks = 0;
    std::vector<Bytes> frames;
    std::vector<Bytes> channels; // one mono track each, whole sample frames
    unsigned startFrame = 0;
    bool dropFrame = false;
    bool timecode = true;
    bool directIO = true;
    unsigned preallocate = 480;
    unsigned audioBurst = 2;
    // When set, the file as a writer killed after its last flush leaves it (every frame, the sound
    // bursts written with them, no index) is copied here before the movie is finished.
    std::string crashCopy;
    // When set, the file right before Close (all of it flushed) is copied here.
    std::string closeCopy;
};

// Sets up a writer for `in`: one video track, `in.audioTracks` sound tracks, the timecode track when asked
// for, the track records, and buffered writes when direct I/O is off. False when the tracks are refused.
bool setUpWriter(CQTStreaming& s, const MovieInput& in);

// Writes a movie in the engine's order: sound of each frame held while a video chunk is open, then written
// in bursts of 24000 sample frames per track, the remainder at close.
bool writeMovie(const std::string& path, const MovieInput& in);

// The take a recorder killed mid-take leaves: the pictures of `base` written by the movie library `frames`
// times over (0: each once), with a timecode track from 01:00:00:00 at 25 when asked for, copied before
// the writer finished it (no index), cut to `keep` bytes when given. False when a step fails.
struct KilledTake
{
    unsigned frames = 0;
    std::size_t keep = 0;
    bool timecode = false;
};
bool writeKilledTake(const std::string& base, const std::string& path, const KilledTake& take = {});

// Bytes from `from` on that are no longer the take's, as a failing medium leaves them: an older take's at
// these offsets (the file's own bytes from `shift` earlier), or random ones.
void staleTail(Bytes& file, std::size_t from, std::size_t shift);
void randomTail(Bytes& file, std::size_t from);

// A 1920x1080 29.97 video record for the given codec.
CQTVideoConfiguration videoRecord(
    unsigned codec, int width, int height, unsigned timeScale, unsigned frameDuration, int fieldDominance);
CQTAudioConfiguration audioRecord(unsigned code, bool littleEndian, int bytes, int rate);

// Top-level atoms of a file as (type, offset, size).
struct TopAtom
{
    std::string type;
    std::uint64_t offset;
    std::uint64_t size;
    bool largeSize;
};
std::vector<TopAtom> topLevelAtoms(const std::string& path);

} // namespace movtest
