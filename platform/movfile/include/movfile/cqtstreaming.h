// QuickTime movie reader and writer: one video track, one timecode track and PCM audio tracks.
#pragma once

#include "movfile/cqtatomconfiguration.h"

#include <cstdint>
#include <memory>
#include <string>

// Writing, in this order: SetNumberOf...Tracks, CreateTracks, SetConfiguration (video record, then audio
// record), optionally EnableDirectIO(false), WriteAtoms; then frames: SetStartingTimecode/SetDropFrameFlag
// (any time before Close), WriteVideoFrameToChunk, CreatingVideoChunk, WriteAudioSamples; FlushToDisk;
// Close. Close is idempotent and harmless without an open.
//
// Files written: ftyp 'qt  ', a front area of WriteAtoms' "preallocate" KiB that takes the moov at Close
// when it fits (else the moov follows the mdat), a 64-bit mdat of interleaved chunks, one video track, one
// timecode track referenced by the video track and one track per audio track, all with 'co64' offsets.
//
// Reading: any QuickTime/ISO file with moov before or after mdat. Audio tracks are those whose sample
// description is PCM; only the leading run of audio tracks that share the first one's format is reported,
// and at most kMaxAudioTracks of them. Track numbers count from 0 within each kind.
//
// One object serves one thread; none of its calls block on another object.
class CQTStreaming
{
public:
    // WriteAtoms' first value: KiB reserved at the front of the file for the moov (0: moov after mdat).
    // 480 KiB holds the tables of roughly half an hour of 1080i29.97 with eight mono tracks.
    static constexpr unsigned kDefaultPreallocate = 480;
    // WriteAtoms' second value: the sound, in bursts of kAudioBurstFrames sample frames, that the engine
    // holds back at most: the burst it is filling, and what comes while a video chunk is open. A video
    // chunk therefore spans one burst fewer (at least one: 2 -> half a second at 48 kHz), after which it
    // is closed so that held-back sound can be written. A writer killed mid-take leaves its sound within
    // that much of its pictures.
    static constexpr unsigned kDefaultAudioBurst = 2;
    static constexpr unsigned kAudioBurstFrames = 24000;
    static constexpr unsigned kMaxAudioTracks = 16;

    CQTStreaming();
    ~CQTStreaming();
    CQTStreaming(const CQTStreaming&) = delete;
    CQTStreaming& operator=(const CQTStreaming&) = delete;

    // Read side.
    bool OpenForReading(const std::string& path);
    std::uint16_t GetNumberOfVideoTracks() const;
    std::uint16_t GetNumberOfAudioTracks() const;
    std::uint16_t GetNumberOfTimecodeTracks() const;
    // Fills a CQTVideoConfiguration (first video track and its timecode) or a CQTAudioConfiguration (the
    // reported audio tracks); false for another type or when the movie has no such track.
    bool GetConfiguration(CQTAtomConfiguration& config) const;
    // The first timecode sample, a frame count at the timecode rate; false when there is no timecode.
    bool GetStartingTimecode(unsigned& start) const;
    // Size of a video sample; 0 when out of range.
    unsigned GetVideoFrameSize(unsigned track, unsigned frame) const;
    // Reads one video sample into buffer, never past capacity. When the buffer is 4096-aligned and has
    // room for the aligned span (capacity >= size + 8192 always has), the read may start at an aligned file
    // offset; data then points at the frame inside buffer (it is left alone when the frame starts at
    // buffer). Returns the frame's size, or 0.
    unsigned ReadVideoFrame(
        unsigned track, unsigned frame, unsigned char* buffer, unsigned capacity, unsigned char*& data);
    // Copies count sample frames from sample frame start on into dst (count x bytes per frame at most);
    // returns the number copied, fewer at the end of the track, 0 beyond it.
    unsigned ReadAudioSamples(unsigned track, unsigned start, unsigned count, unsigned char* dst);

    // Write side.
    void SetNumberOfVideoTracks(std::uint16_t count);
    void SetNumberOfAudioTracks(std::uint16_t count);
    void SetNumberOfTimecodeTracks(std::uint16_t count);
    // False for more than one video or timecode track, more than kMaxAudioTracks audio tracks, or when
    // a movie is open.
    bool CreateTracks();
    bool SetConfiguration(const CQTAtomConfiguration& config);
    void EnableDirectIO(bool enable);
    bool WriteAtoms(const std::string& path, unsigned preallocate, unsigned audioBurst);
    bool SetStartingTimecode(unsigned frameCount);
    bool SetDropFrameFlag(bool dropFrame);
    // Appends one frame to the open video chunk (opening one when needed); the data is written or copied
    // before the return.
    bool WriteVideoFrameToChunk(unsigned track, unsigned char* data, unsigned size);
    // The same for a frame whose bytes stay unchanged while owner lives: the library may write them
    // straight from data after the return, holding owner until it has (then it lets go of it on a later
    // call of the writer). This spares the copy into the library's staging buffers where the file system
    // allows it.
    bool WriteVideoFrameToChunk(
        unsigned track, unsigned char* data, unsigned size, std::shared_ptr<const void> owner);
    bool CreatingVideoChunk() const;
    // Appends one audio chunk to the track, bytes stored as given; a whole number of sample frames.
    bool WriteAudioSamples(unsigned track, unsigned char* data, unsigned bytes);
    bool FlushToDisk();
    bool Close();
    // After a Close that returned false: true when a write had failed (the disk filled up) and the movie
    // was finished with what reached the disk, every track ending with the last picture kept.
    bool WasCutShort() const;
    // The errno of the file operation that failed since WriteAtoms (making the file, a write, a sync);
    // 0 when none did, also when a call was refused for its arguments or settings. EEXIST: WriteAtoms
    // found the name taken (an existing entry, a link too, is never replaced).
    int GetFileError() const;

    class Impl;

private:
    std::unique_ptr<Impl> d;
};
