// Test support for the movie engine: framework set-up, a captured log, frame builders and a recording
// made of ffmpeg ProRes frames, eight channels of 24-bit sound and timecode, with its checks.
#pragma once

#include "movietestsupport.h"

#include "daxaudiodesc.h"
#include "daxframe.h"
#include "daximagedesc.h"
#include "daxstreaminfo.h"
#include "daxtimecode.h"

#include <QString>

#include <functional>

#include <string>
#include <vector>

namespace stmtest {

using movtest::Bytes;

// One QCoreApplication and the id names per process; the engine tests need no more.
void initFramework();
// Also Dax::init(0): meta types, and every plug-in of build/lib/plugins/libdax loaded.
void initFrameworkWithPlugins();

// Sends the default framework log to a file of its own.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    // Every line written so far (waits until a marker line has reached the file).
    QString text();
    int count(const QString& needle) { return int(text().count(needle)); }

private:
    movtest::TempDir _dir;
    std::string _path;
    int _marker = 0;
};

DaxImageDesc imageDesc(int type, int width, int height, int num, int den, int scan = 0, int dominance = 0);
DaxAudioDesc pcmDesc(int type, int chans, int rate, const DaxVideoRate& fps);
DaxStreamInfo writeInfo(
    const DaxImageDesc& image, const DaxAudioDesc& audio, const QString& reel = QString());

// A frame holding a copy of the picture in a pool buffer with spare capacity.
DaxFrame pictureFrame(const Bytes& picture, std::size_t spare = 4096);
// Appends a block of interleaved samples to the frame.
void addAudio(DaxFrame& frame, const DaxAudioDesc& desc, const Bytes& interleaved, int samples);
void addTimecode(DaxFrame& frame, const DaxTimecode& tc, int id = 12);
void addFlag(DaxFrame& frame, int id);
Bytes pictureBytes(const DaxFrame& frame);
Bytes audioBytes(const DaxFrame& frame);

// Deterministic interleaved samples of a block, continuing a channel's sequence from sample first.
Bytes samplesFor(int channels, int bytes, quint64 first, int count);

// The recording of the record path: 1080i29.97 ProRes HQ from ffmpeg, eight channels of PCM_S24LE at
// 48 kHz, drop-frame timecode from 01:00:00;00, two frames waited out before the start, an invalid frame
// after it (its sound kept) and a frame delivered as a pair of fields.
struct Recording
{
    std::vector<Bytes> pictures; // the stored pictures, in order
    std::string source; // the movie ffmpeg made of the pictures
    DaxStreamInfo info;
    std::vector<DaxFrame> frames; // in write order
    std::vector<Bytes> channels; // what each mono track must hold
    quint64 samples = 0;
};
Recording makeRecording(const std::string& dir, int pictures = 32);
// ffprobe and ffmpeg on the written movie; gtest failures on any difference.
void checkRecordedMovie(const std::string& path, const Recording& rec);

} // namespace stmtest

namespace stmtest {

// Faults injected into the movie library's writer calls (this test binary only); reset by the fixture.
struct MovfileFaults
{
    static inline int refuseAudioTrack = -1; // WriteAudioSamples of this track returns false, once
    static inline bool refuseFlush = false;
    static inline bool refuseClose = false;
    // The medium refuses to name new files (linkat) with this errno, 0: never.
    static inline int refuseNaming = 0;
    static void reset()
    {
        refuseAudioTrack = -1;
        refuseFlush = refuseClose = false;
        refuseNaming = 0;
    }
};

} // namespace stmtest

namespace stmtest {

// Runs the event loop until the predicate holds or the time is up; the predicate's last answer.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 30000);

} // namespace stmtest
