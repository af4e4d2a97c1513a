// The portable converters run on a big-endian processor (built for s390x and run under qemu by the test
// set-up): audioRepack against the sample-by-sample rules for every channel count and format, both
// directions, odd frame counts and unaligned blocks. No test framework: it prints each mismatch and fails.
#include "audiorepack.h"
#include "repackreference.h"
#include "repacktestutil.h"

#include <bit>
#include <cstdio>
#include <vector>

using namespace tavinaudio;
using namespace repacktest;

int main()
{
    if (std::endian::native != std::endian::big) {
        std::fprintf(stderr, "not a big-endian build\n");
        return 2;
    }
    int checks = 0, failures = 0;
    const auto check = [&](bool ok, const char* what, int chans, int format, int frames, std::size_t offset) {
        ++checks;
        if (!ok && ++failures <= 20)
            std::fprintf(stderr, "%s: %d channels of %s, %d frames, offset %zu\n", what, chans,
                formatName(format), frames, offset);
    };
    for (int format = PCM_U8; format <= PCM_S32BE; ++format) {
        const int bytes = pcmBytesPerSample(format);
        for (int chans = 1; chans <= kHardwareChannels; ++chans) {
            for (int frames : {0, 1, 2, 3, 5, 7, 16, 33}) {
                for (std::size_t offset : {0, 1, 3}) {
                    const std::size_t streamBytes = std::size_t(frames) * chans * bytes;
                    const std::size_t hwBytes = std::size_t(frames) * kHardwareFrameBytes;
                    const unsigned seed = unsigned(format * 1000 + chans * 50 + frames);

                    const std::vector<unsigned char> stream = randomBytes(streamBytes, seed);
                    GuardedBuffer src(streamBytes, offset);
                    std::copy(stream.begin(), stream.end(), src.data());
                    GuardedBuffer hw(hwBytes, 4 - offset);
                    std::vector<unsigned char> expectedHw(hwBytes);
                    referenceUnpack(chans, format, stream.data(), expectedHw.data(), frames);
                    const int hwChans = kHardwareChannels;
                    check(audioRepack(chans, hwChans, format, PCM_S32LE, src.data(), hw.data(), frames)
                            && hw.contents() == expectedHw && hw.untouchedOutside(),
                        "unpack", chans, format, frames, offset);

                    const std::vector<unsigned char> words = randomBytes(hwBytes, seed + 1);
                    GuardedBuffer hwSrc(hwBytes, offset);
                    std::copy(words.begin(), words.end(), hwSrc.data());
                    GuardedBuffer out(streamBytes, 4 - offset);
                    std::vector<unsigned char> expectedStream(streamBytes);
                    referencePack(chans, format, words.data(), expectedStream.data(), frames);
                    check(audioRepack(hwChans, chans, PCM_S32LE, format, hwSrc.data(), out.data(), frames)
                            && out.contents() == expectedStream && out.untouchedOutside(),
                        "pack", chans, format, frames, offset);
                }
            }
        }
    }
    std::printf("%d checks, %d failures\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
