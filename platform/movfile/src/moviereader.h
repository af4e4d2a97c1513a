// The read side of CQTStreaming: finds the moov, checks every table against the file, serves samples.
#pragma once

#include "movfile/cqtaudioconfiguration.h"
#include "movfile/cqtvideoconfiguration.h"
#include "pcmcodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace movfile {

class ByteCursor;

// A run of samples stored back to back.
struct ChunkSpan
{
    std::uint64_t firstSample;
    std::uint64_t offset;
    std::uint32_t samples;
};

struct ReadVideoTrack
{
    std::uint32_t id = 0;
    std::uint32_t timecodeRef = 0;
    CQTVideoConfiguration config;
    std::vector<ChunkSpan> chunks;
    std::uint32_t constSize = 0; // when not 0 every sample has this size
    std::vector<std::uint32_t> sizes; // otherwise one per sample
    std::vector<std::uint64_t> offsets; // with sizes: one per sample
    std::uint64_t samples = 0;
};

struct ReadAudioTrack
{
    PcmKind kind;
    std::uint32_t stsdCode = 0;
    std::uint32_t vendor = 0;
    unsigned channels = 0;
    int sampleRate = 0;
    unsigned frameBytes = 0;
    std::vector<ChunkSpan> chunks; // samples are sample frames
    std::uint64_t frames = 0;
};

struct ReadTimecodeTrack
{
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    unsigned frames = 0; // frames per second
    std::string reelName;
    bool hasStart = false;
    std::uint32_t start = 0;
};

class MovieReader
{
public:
    ~MovieReader();
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return _fd >= 0; }

    unsigned videoTracks() const { return unsigned(_video.size()); }
    unsigned audioTracks() const { return unsigned(_audio.size()); }
    unsigned timecodeTracks() const { return unsigned(_timecode.size()); }
    bool videoConfiguration(CQTVideoConfiguration& out) const;
    bool audioConfiguration(CQTAudioConfiguration& out) const;
    bool startingTimecode(unsigned& start) const;
    unsigned videoFrameSize(unsigned track, unsigned frame) const;
    unsigned readVideoFrame(
        unsigned track, unsigned frame, unsigned char* buffer, unsigned capacity, unsigned char*& data);
    unsigned readAudioSamples(unsigned track, unsigned start, unsigned count, unsigned char* dst);

private:
    bool parseMovie(ByteCursor moov);
    void parseTrack(ByteCursor trak);
    // Where 'fiel' and the first frame's ProRes header disagree on which field comes first, the header
    // holds: it is what a decoder goes by.
    void takeFieldOrderFromFrame(ReadVideoTrack& t) const;
    bool sampleSpan(
        const ReadVideoTrack& t, unsigned frame, std::uint64_t& offset, std::uint32_t& size) const;
    const ReadTimecodeTrack* timecodeFor(const ReadVideoTrack& video) const;
    bool readAt(void* dst, std::size_t n, std::uint64_t offset) const;

    int _fd = -1;
    int _directFd = -1;
    std::uint64_t _fileSize = 0;
    std::vector<ReadVideoTrack> _video;
    std::vector<ReadAudioTrack> _audio;
    std::vector<ReadTimecodeTrack> _timecode;
};

} // namespace movfile
