// The movie-file stream engine: reads and writes QuickTime movies through the movie-file library.
#pragma once

#include "daxaudio.h"
#include "daxaudiodesc.h"
#include "daximagedesc.h"
#include "daxstreamengine.h"

#include "movfile/cproresparser.h"
#include "movfile/cqtaudioconfiguration.h"
#include "movfile/cqtstreaming.h"
#include "movfile/cqtvideoconfiguration.h"

#include <QList>
#include <QString>

#include <array>

namespace stm_movie {

class Engine : public DaxStreamEngine
{
    Q_OBJECT

public:
    // One mono buffer per track, so at most this many audio tracks (write: channels).
    static constexpr int kMaxAudioTracks = 16;
    // Sample frames each track buffer holds.
    static constexpr int kTrackBufferSamples = 24000;
    // Stored pictures larger than this are refused before any buffer is sized from them.
    static constexpr unsigned kMaxVideoFrameBytes = 1u << 30;

    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    // Write mode: a movie the library cannot create gives the errno of the failed step (EEXIST: the name
    // is taken, a link too), 22 for settings it refuses.
    DaxError open(const QVariant& desc, int mode, DaxStreamInfo& info) override;
    // Write mode: the sound still queued and buffered is written and the movie finished; a failure to
    // finish is logged at error level (close has no result).
    void close() override;
    DaxError read(int n, DaxFrame& frame) override;
    // A frame the library refused gives the errno of the failed write (the medium's), 22 for a frame that
    // does not fit the movie (a sound block of another format).
    DaxError write(int n, const DaxFrame& frame) override;
    // 22 when the movie's data could not be written out.
    DaxError flush() override;

    // For tests: the state the open steps leave.
    int mode() const { return _mode; }
    int audioTracks() const { return _audioTracks; }
    int readCadence() const { return _readCadence; }
    int timecodeRate() const { return _timecodeRate; }
    int startFrame() const { return _startFrame; }
    bool dropFrame() const { return _dropFrame; }
    const CQTVideoConfiguration& videoConfig() const { return _videoConfig; }
    const CQTAudioConfiguration& audioConfig() const { return _audioConfig; }

private:
    DaxError openForRead(const QString& path, DaxStreamInfo& info);
    DaxError openForWrite(const QString& path, const DaxStreamInfo& info);
    // Gives each of the _audioTracks slots of _audio a buffer of kTrackBufferSamples samples of
    // _audioDesc with channelsPerTrack channels; a failure is logged under logSource.
    DaxError initTrackBuffers(int channelsPerTrack, const char* logSource);
    DaxError readAudio(int n, DaxFrame& frame);
    // What the library refused a call for: the errno of the file operation that failed (negated where it
    // is one of the framework's own codes: a medium's EINVAL is -22), else 22, the call's own refusal.
    DaxError fileError() const;
    DaxError writeVideo(int n, const DaxFrame& frame);
    DaxError writeAudio(int n, const DaxFrame& frame);
    // De-interleaves the queued frames, oldest first.
    DaxError drainAudioQueue(int n);
    DaxError writeAudioBuffer();
    void writeRemainingAudio();
    void takeStartingTimecode(const DaxFrame& frame);
    // Writes the silence a track still owes after a refused burst; false when the library refused it.
    bool payAudioDebt(int track);
    bool audioBlockFits(const DaxAudio& audio) const;

    int _mode = 0;
    int _rawAudioFd = -1;
    int _audioFill = 0;
    int _audioTracks = 0;
    int _videoTracks = 0;
    int _timecodeTracks = 0;
    int _timecodeRate = 0;
    int _startFrame = 0;
    bool _dropFrame = false;
    bool _startTimecodeSet = false;
    CQTStreaming _streaming;
    CQTVideoConfiguration _videoConfig;
    CQTAudioConfiguration _audioConfig;
    CProResParser _proResParser;
    DaxImageDesc _imageDesc;
    DaxAudioDesc _audioDesc;
    std::array<DaxAudio, kMaxAudioTracks> _audio;
    QString _path;
    QList<DaxFrame> _audioQueue;
    int _readCadence = 0;
    int _waitTimecodeFrame = -1;
    // Write side: the movie is created and not yet finished.
    bool _movieOpen = false;
    // Sample frames of silence each track is owed after the library refused one of its bursts.
    std::array<qint64, kMaxAudioTracks> _audioOwed {};
    DaxBuffer _silence;
};

} // namespace stm_movie
