// The write side of CQTStreaming: tracks, chunk tables and the file layout.
#pragma once

#include "movfile/cqtaudioconfiguration.h"
#include "movfile/cqtvideoconfiguration.h"
#include "pcmcodes.h"
#include "stagedfile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movfile {

// Chunk table of one track as it is written.
struct TrackTable
{
    std::vector<std::uint64_t> chunkOffsets;
    std::vector<std::uint32_t> chunkSamples;
    std::vector<std::uint32_t> sampleSizes; // video only: one per sample
    std::uint64_t samples = 0;
};

// Everything the moov is built from.
struct MovieLayout
{
    CQTVideoConfiguration video;
    bool hasVideo = false;
    CQTAudioConfiguration audio;
    std::optional<PcmForm> audioForm;
    TrackTable videoTable;
    std::vector<TrackTable> audioTables;
    bool hasTimecode = false;
    TrackTable timecodeTable;
    std::uint32_t startFrame = 0;
    bool dropFrame = false;
    // Names the take in its layout record and chunk marks; 0: a movie without them.
    std::uint64_t takeId = 0;
};

// The moov atom of a finished movie.
std::vector<std::uint8_t> buildMoov(const MovieLayout& movie);
// The ftyp atom every file starts with.
void appendFtyp(std::vector<std::uint8_t>& out);

class MovieWriter
{
public:
    void setVideoCount(unsigned n) { _videoCount = n; }
    void setAudioCount(unsigned n) { _audioCount = n; }
    void setTimecodeCount(unsigned n) { _timecodeCount = n; }
    bool createTracks();
    bool setConfiguration(const CQTAtomConfiguration& config);
    void enableDirectIO(bool enable) { _directIO = enable; }
    bool writeAtoms(const std::string& path, unsigned preallocate, unsigned audioBurst);
    bool setStartingTimecode(unsigned frameCount);
    bool setDropFrameFlag(bool dropFrame);
    bool writeVideoFrame(
        unsigned track, const unsigned char* data, unsigned size, std::shared_ptr<const void> owner);
    bool creatingVideoChunk() const { return _chunkOpen; }
    bool writeAudioSamples(unsigned track, const unsigned char* data, unsigned bytes);
    bool flushToDisk();
    bool close();
    bool isOpen() const { return _file.isOpen(); }
    // The last close kept a movie of what reached the file before a write failed.
    bool cutShort() const { return _cutShort; }
    int fileError() const { return _file.error(); }

private:
    bool salvage(std::uint64_t dataEnd);
    bool finishKeepingRecord(std::uint64_t dataEnd, const std::vector<std::uint8_t>& moov);
    std::vector<std::uint8_t> mdatHeader(std::uint64_t dataEnd) const;
    void writeRecordTimecode();
    bool endChunk();
    unsigned _videoCount = 0, _audioCount = 0, _timecodeCount = 0;
    bool _tracksCreated = false;
    bool _directIO = true;
    MovieLayout _movie;
    StagedFile _file;
    std::string _path;
    std::uint64_t _headerBytes = 0; // ftyp, reserve and mdat header; media data starts here
    std::uint64_t _recordAt = 0; // file offset of the recovery record; 0 without one
    std::uint64_t _recordBytes = 0;
    bool _chunkOpen = false;
    unsigned _chunkFrames = 0; // frames in the open video chunk
    unsigned _framesPerChunk = 1;
    std::uint32_t _chunksMarked = 0;
    bool _cutShort = false;
};

} // namespace movfile
