// The portable converters run on a big-endian processor (built for s390x and run under qemu by the test
// set-up): audioRepack against the sample-by-sample rules for every channel count and format, both
// directions, odd frame counts and unaligned blocks. No test framework: it prints each mismatch and fails.
#include "audiorepack.h"
#include "repackreference.h"
#include "repacktestutil.h"

#include <bit>
#include <cstdio>

using namespace tavinaudio;
using namespace repacktest;

int main()
{
    if (std::endian::native != std::endian::big) {
        std::fprintf(stderr, "not a big-endian build\n");
        return 2;
    }
    const auto unpack = [](int chans, int format) {
        return [=](void* dst, const void* src, int frames) {
            return audioRepack(chans, kHardwareChannels, format, PCM_S32LE, src, dst, frames);
        };
    };
    const auto pack = [](int chans, int format) {
        return [=](void* dst, const void* src, int frames) {
            return audioRepack(kHardwareChannels, chans, PCM_S32LE, format, src, dst, frames);
        };
    };
    int checks = 0, failures = 0;
    for (int format = PCM_U8; format <= PCM_S32BE; ++format) {
        for (int chans = 1; chans <= kHardwareChannels; ++chans) {
            for (int frames : {0, 1, 2, 3, 5, 7, 16, 33}) {
                for (std::size_t offset : {0, 1, 3}) {
                    ++checks;
                    const char* fault = referenceMismatch(unpack(chans, format), pack(chans, format), chans,
                        format, frames, offset, 4 - offset);
                    if (fault && ++failures <= 20)
                        std::fprintf(stderr, "%s: %d channels of %s, %d frames, offset %zu\n", fault, chans,
                            formatName(format), frames, offset);
                }
            }
        }
    }
    std::printf("%d checks, %d failures\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
