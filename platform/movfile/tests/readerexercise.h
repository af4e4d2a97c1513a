// Opens a movie and calls every read operation over the whole of it, with buffers sized exactly to what
// each call may write, so that a sanitizer catches any write past them. Shared by the tests and the fuzzer;
// the tests also look at what the reader reported and gave back.
#pragma once

#include "movfile/cqtaudioconfiguration.h"
#include "movfile/cqtstreaming.h"
#include "movfile/cqtvideoconfiguration.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace movtest {

struct ReaderReport
{
    bool opened = false;
    unsigned videoFrames = 0; // the frames the reader reports
    std::vector<std::vector<unsigned char>> frames; // the first 64 of them as read
    // Every read gave the size the reader reported for it, and nothing past the last frame or track.
    bool readsAgree = true;
    unsigned audioTracks = 0;
    unsigned audioFrameBytes = 0;
    struct AudioRead
    {
        unsigned track;
        unsigned start; // sample frame
        std::vector<unsigned char> bytes;
    };
    std::vector<AudioRead> audio;
};

inline ReaderReport exerciseReader(const std::string& path)
{
    ReaderReport report;
    CQTStreaming s;
    if (!s.OpenForReading(path))
        return report;
    report.opened = true;
    CQTVideoConfiguration v;
    CQTAudioConfiguration a;
    const bool hasVideo = s.GetConfiguration(v);
    const bool hasAudio = s.GetConfiguration(a);
    unsigned start = 0;
    s.GetStartingTimecode(start);
    s.GetNumberOfTimecodeTracks();
    if (hasVideo) {
        report.videoFrames = v.frameCount;
        const unsigned frames = std::min(v.frameCount, 64u);
        for (unsigned f = 0; f <= frames; ++f) {
            const unsigned reported = s.GetVideoFrameSize(0, f);
            const unsigned size = std::min(reported, 1u << 22);
            const unsigned capacity = size + 8192;
            auto* buf
                = static_cast<unsigned char*>(std::aligned_alloc(4096, (capacity + 4095) / 4096 * 4096));
            unsigned char* data = buf;
            const unsigned read = s.ReadVideoFrame(0, f, buf, capacity, data);
            if (f < v.frameCount) {
                report.readsAgree = report.readsAgree && (read == reported || reported != size) && data >= buf
                    && data + read <= buf + capacity;
                report.frames.emplace_back(data, data + read);
            } else {
                report.readsAgree = report.readsAgree && read == 0 && reported == 0;
            }
            std::free(buf);
        }
    }
    if (hasAudio && s.GetNumberOfAudioTracks() > 0) {
        report.audioTracks = s.GetNumberOfAudioTracks();
        const unsigned frameBytes = unsigned(a.bytesPerSample) * a.channelsPerTrack;
        report.audioFrameBytes = frameBytes;
        const unsigned count = 2002;
        std::vector<unsigned char> dst(std::size_t(count) * frameBytes);
        for (unsigned t = 0; t <= s.GetNumberOfAudioTracks(); ++t) {
            for (unsigned at : {0u, 23999u, 24000u, 100000u}) {
                const unsigned n = s.ReadAudioSamples(t, at, count, dst.data());
                report.readsAgree = report.readsAgree && n <= count && (t < report.audioTracks || n == 0);
                if (t < report.audioTracks)
                    report.audio.push_back({t, at,
                        std::vector<unsigned char>(dst.begin(), dst.begin() + std::size_t(n) * frameBytes)});
            }
        }
    }
    s.Close();
    return report;
}

} // namespace movtest
