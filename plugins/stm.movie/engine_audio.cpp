// Recording sound: one mono track per channel, written in bursts of one track buffer.
#include "engine.h"
#include "engine_p.h"

#include "daxlog.h"
#include "daxlogstream.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace stm_movie {

namespace {

constexpr char kAudioLogSource[] = "engine_audio";

// Splits frames of interleaved samples of Bytes bytes into one buffer per channel.
template <int Bytes>
void deinterleave(const unsigned char*& src, unsigned char** dst, int channels, int frames)
{
    // Channels vary fastest in the source: with two channels of 2 bytes, bytes 0-1 go to dst[0],
    // 2-3 to dst[1], 4-5 to dst[0] again. All pointers end up behind the last sample moved, so a
    // following call goes on where this one stopped.
    for (int s = 0; s < frames; ++s) {
        for (int c = 0; c < channels; ++c) {
            std::memcpy(dst[c], src, Bytes);
            dst[c] += Bytes;
            src += Bytes;
        }
    }
}

void deinterleave(int bytes, const unsigned char*& src, unsigned char** dst, int channels, int frames)
{
    // Turns the sample size into a template argument, so that each copy has a constant length. Any
    // size other than 1, 2 or 3 is handled as 4 bytes.
    switch (bytes) {
    case 1:
        return deinterleave<1>(src, dst, channels, frames);
    case 2:
        return deinterleave<2>(src, dst, channels, frames);
    case 3:
        return deinterleave<3>(src, dst, channels, frames);
    default:
        return deinterleave<4>(src, dst, channels, frames);
    }
}

bool isUnsignedPcm(int id)
{
    return id == DaxIdPCM_U8 || id == DaxIdPCM_U16LE || id == DaxIdPCM_U16BE || id == DaxIdPCM_U24LE
        || id == DaxIdPCM_U24BE || id == DaxIdPCM_U32LE || id == DaxIdPCM_U32BE;
}

} // namespace

DaxError Engine::initTrackBuffers(int channelsPerTrack, const char* logSource)
{
    // The stream's description counts the channels of all tracks together, so each track gets a
    // copy that differs only in its channel count.
    DaxAudioDesc trackDesc = _audioDesc;
    trackDesc.setChans(channelsPerTrack);
    for (int i = 0; i < _audioTracks; ++i) {
        _audio[i].setDesc(trackDesc);
        _audio[i].setSamples(kTrackBufferSamples);
        if (!_audio[i].initBuffer()) {
            logLine(logSource, __LINE__, DaxLogError)
                << QStringLiteral("Audio buffer %1 (%2, %3 samples) init failed")
                       .arg(i)
                       .arg(_audio[i].desc().toString())
                       .arg(_audio[i].samples());
            return DaxError::Invalid;
        }
    }
    return DaxError::Ok;
}

bool Engine::audioBlockFits(const DaxAudio& audio) const
{
    const DaxAudioDesc desc = audio.desc();
    // Multiplied in 64 bits so the product cannot wrap: 1602 samples of 16 channels at 3 bytes
    // need 76896 bytes. A larger buffer is accepted, a smaller one would let deinterleave read
    // past its end.
    const quint64 needed
        = quint64(audio.samples()) * quint64(_audioTracks) * quint64(_audioDesc.bytesPerChannel());
    return desc.dataType() == _audioDesc.dataType() && desc.chans() == _audioTracks && audio.samples() > 0
        && audio.buffer().size() >= needed;
}

DaxError Engine::writeAudio(int n, const DaxFrame& frame)
{
    if (_audioTracks == 0)
        return DaxError::Ok;
    // New frames enter at the front and drainAudioQueue takes from the back, so sound is stored in
    // the order it arrived.
    _audioQueue.prepend(frame);
    // While a video chunk is open the frame only waits in the queue. Ok is returned unchecked, so
    // a bad block shows up in the result of a later call that drains it.
    if (_streaming.CreatingVideoChunk())
        return DaxError::Ok;
    return drainAudioQueue(n);
}

// The number n serves only the log message; a drained frame may be older than it, and close()
// passes -1.
DaxError Engine::drainAudioQueue(int n)
{
    const int bytes = _audio[0].desc().bytesPerSample();
    const int capacity = _audio[0].samples();
    // A refused burst is made up with silence on its track, so the sound after it goes on in step.
    DaxError refused;
    while (!_audioQueue.isEmpty()) {
        const DaxAudio audio = _audioQueue.takeLast().auds().value(0);
        // The bad frame has already left the queue, while those behind it stay for the next call.
        // This is why close() repeats the drain until the queue is empty.
        if (!audio.isValid() || !audioBlockFits(audio)) {
            daxLogOutput(DaxLogError, kAudioLogSource, __LINE__, "Frame %d: given invalid audio\n", n);
            return DaxError::Invalid;
        }
        if (_rawAudioFd != -1) {
            if (::write(_rawAudioFd, audio.buffer().buffer(), std::size_t(audio.buffer().size())) < 0) {
                // The dump is a debugging aid: its failures do not stop the recording.
            }
        }

        int remaining = audio.samples();
        const unsigned char* src = static_cast<const unsigned char*>(audio.buffer().buffer());
        unsigned char* dst[kMaxAudioTracks];
        // Each track continues behind the samples left from earlier blocks; one fill level serves
        // all tracks because they are filled in step.
        for (int i = 0; i < _audioTracks; ++i)
            dst[i]
                = static_cast<unsigned char*>(_audio[i].buffer().buffer()) + std::size_t(_audioFill) * bytes;
        while (remaining != 0) {
            // A block may straddle a burst: with capacity 24000, fill 23000 and a block of 1602,
            // 1000 samples complete the burst and 602 start the next.
            const int m = std::min(remaining, capacity - _audioFill);
            deinterleave(bytes, src, dst, _audioTracks, m);
            remaining -= m;
            _audioFill += m;
            if (_audioFill == capacity) {
                // The fill level and the pointers restart whatever the write returns: a refused
                // burst is not tried again but becomes owed silence, and the rest of the block is
                // still taken in.
                _audioFill = 0;
                for (int i = 0; i < _audioTracks; ++i)
                    dst[i] = static_cast<unsigned char*>(_audio[i].buffer().buffer());
                if (const DaxError err = writeAudioBuffer(); err.isError())
                    refused = err;
            }
        }
    }
    return refused;
}

// A track whose burst is refused is owed that many samples of silence, written ahead of its next burst,
// so that every track keeps the length of the others.
DaxError Engine::writeAudioBuffer()
{
    // One refused track does not stop the loop; the others still get their burst.
    bool ok = true;
    for (int i = 0; i < _audioTracks; ++i) {
        DaxBuffer& buffer = _audio[i].buffer();
        // The debt has to be settled first. If that fails, the burst is not attempted, since it
        // would land too early on its track, and it is added to the debt.
        if (!payAudioDebt(i)
            || !_streaming.WriteAudioSamples(
                unsigned(i), static_cast<unsigned char*>(buffer.buffer()), unsigned(buffer.size()))) {
            DaxLogStream(kAudioLogSource, __LINE__, DaxLogError, DaxLog::defaultLog())
                << QStringLiteral("WriteAudioSamples failed.  Track %1, %2, %3 samples")
                       .arg(i)
                       .arg(_audio[i].desc().toString())
                       .arg(_audio[i].samples());
            _audioOwed[i] += _audio[i].samples();
            ok = false;
        }
    }
    return ok ? DaxError(DaxError::Ok) : fileError();
}

void Engine::writeRemainingAudio()
{
    // Expects an empty queue, as close() arranges, so that only the partly filled burst is left: a
    // fill of 602 at 3 bytes per sample writes 1806 bytes to each track. Debt is paid even when
    // the fill is zero.
    const int bytes = _audio[0].desc().bytesPerSample();
    for (int i = 0; i < _audioTracks; ++i) {
        bool ok = payAudioDebt(i);
        if (ok && _audioFill != 0) {
            ok = _streaming.WriteAudioSamples(unsigned(i),
                static_cast<unsigned char*>(_audio[i].buffer().buffer()), unsigned(_audioFill * bytes));
        }
        if (!ok) {
            DaxLogStream(kAudioLogSource, __LINE__, DaxLogError, DaxLog::defaultLog())
                << QStringLiteral("WriteAudioSamples failed.  Track %1, %2, %3 samples")
                       .arg(i)
                       .arg(_audio[i].desc().toString())
                       .arg(_audio[i].samples());
        }
    }
}

bool Engine::payAudioDebt(int track)
{
    if (_audioOwed[track] == 0)
        return true;
    const DaxAudioDesc desc = _audio[track].desc();
    const int bytes = desc.bytesPerSample();
    const int capacity = _audio[track].samples();
    // Built on first need and then shared by all tracks, which initTrackBuffers gave the same
    // format and length.
    if (!_silence.isValid()) {
        _silence = DaxBuffer(quint64(capacity) * bytes, 4096);
        if (!_silence.isValid())
            return false;
        unsigned char* p = static_cast<unsigned char*>(_silence.buffer());
        std::memset(p, 0, std::size_t(_silence.size()));
        // For 16 bits the middle is 0x8000, stored as 00 80 in little-endian and 80 00 in
        // big-endian order; the signed and float formats keep the zero bytes.
        if (isUnsignedPcm(desc.dataType().value())) {
            // Offset binary: silence is the middle of the range, the top bit of each sample set.
            const int top = DaxAudioDesc::isLittleEndian(desc.dataType()) ? bytes - 1 : 0;
            for (quint64 s = 0; s < _silence.size(); s += quint64(bytes))
                p[s + top] = 0x80;
        }
    }
    // A debt of 50000 samples goes out as 24000, 24000 and 2000. It shrinks only after an accepted
    // write, so a refusal midway leaves exactly the part still owed.
    while (_audioOwed[track] > 0) {
        const qint64 m = std::min<qint64>(_audioOwed[track], capacity);
        if (!_streaming.WriteAudioSamples(
                unsigned(track), static_cast<unsigned char*>(_silence.buffer()), unsigned(m * bytes)))
            return false;
        _audioOwed[track] -= m;
    }
    return true;
}

} // namespace stm_movie
