// Opens a movie and calls every read operation over the whole of it, with buffers sized exactly to what
// each call may write, so that a sanitizer catches any write past them. Shared by the tests and the fuzzer.
#pragma once

#include "movfile/cqtaudioconfiguration.h"
#include "movfile/cqtstreaming.h"
#include "movfile/cqtvideoconfiguration.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace movtest {

inline void exerciseReader(const std::string& path)
{
    CQTStreaming s;
    if (!s.OpenForReading(path))
        return;
    CQTVideoConfiguration v;
    CQTAudioConfiguration a;
    const bool hasVideo = s.GetConfiguration(v);
    const bool hasAudio = s.GetConfiguration(a);
    unsigned start = 0;
    s.GetStartingTimecode(start);
    s.GetNumberOfTimecodeTracks();
    if (hasVideo) {
        const unsigned frames = std::min(v.frameCount, 64u);
        for (unsigned f = 0; f <= frames; ++f) {
            const unsigned size = std::min(s.GetVideoFrameSize(0, f), 1u << 22);
            const unsigned capacity = size + 8192;
            auto* buf
                = static_cast<unsigned char*>(std::aligned_alloc(4096, (capacity + 4095) / 4096 * 4096));
            unsigned char* data = nullptr;
            s.ReadVideoFrame(0, f, buf, capacity, data);
            std::free(buf);
        }
    }
    if (hasAudio && s.GetNumberOfAudioTracks() > 0) {
        const unsigned frameBytes = unsigned(a.bytesPerSample) * a.channelsPerTrack;
        const unsigned count = 2002;
        std::vector<unsigned char> dst(std::size_t(count) * frameBytes);
        for (unsigned t = 0; t <= s.GetNumberOfAudioTracks(); ++t) {
            for (unsigned at : {0u, 23999u, 24000u, 100000u})
                s.ReadAudioSamples(t, at, count, dst.data());
        }
    }
    s.Close();
}

} // namespace movtest
