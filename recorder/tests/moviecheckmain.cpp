// Prints what the end-to-end checks see in a movie recorded from the simulated board:
//   moviecheck [--ring <n>] <movie>
// The streams as ffprobe shows them, the picture and sound counts and every failed check. Exit status 0
// when the movie passes, 1 when a check fails, 2 when it cannot be read.
#include "moviecheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    int ring = 16;
    int first = 1;
    if (argc > 3 && std::strcmp(argv[1], "--ring") == 0) {
        ring = std::atoi(argv[2]);
        first = 3;
    }
    if (first != argc - 1 || ring < 1) {
        std::fprintf(stderr, "usage: %s [--ring <n>] <movie>\n", argv[0]);
        return 2;
    }
    const char* path = argv[first];
    std::vector<moviecheck::ProbeStream> streams;
    std::string error;
    if (!moviecheck::probe(path, streams, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    for (const moviecheck::ProbeStream& stream : streams) {
        std::string line;
        for (const auto& [key, value] : stream)
            line += (line.empty() ? "" : " ") + key + "=" + value;
        std::printf("stream %s\n", line.c_str());
    }
    const moviecheck::Report report = moviecheck::check(path, ring);
    if (!report.error.empty()) {
        std::fprintf(stderr, "%s\n", report.error.c_str());
        return 2;
    }
    std::printf("pictures %lld at %.3f fps (%.3f s), bands %lld..., ring %d\n", (long long)report.videoFrames,
                report.frameRate, report.videoSeconds(), report.bands.empty() ? -1LL : (long long)report.bands[0],
                report.ringSize);
    std::printf(
        "pictures showing the input %lld, black %lld, a test signal %lld, unreadable %lld; progressive %lld, "
        "top field first %lld, bottom field first %lld\n",
        (long long)report.inputPictures, (long long)report.blackPictures,
        (long long)report.testSignalPictures, (long long)report.unreadable, (long long)report.scans[0],
        (long long)report.scans[1], (long long)report.scans[2]);
    if (report.firstSoundFrame >= 0)
        std::printf("sound starts at board frame %lld\n", (long long)report.firstSoundFrame);
    for (size_t t = 0; t < report.audio.size(); ++t) {
        const moviecheck::AudioTrack& a = report.audio[t];
        std::printf("sound track %zu: %lld samples of %d bits at %d Hz, count %lld to %lld\n", t + 1, (long long)a.samples,
                    a.bits, a.sampleRate, (long long)a.firstCounter, (long long)a.lastCounter);
    }
    for (const std::string& problem : report.problems)
        std::printf("PROBLEM: %s\n", problem.c_str());
    return report.problems.empty() ? 0 : 1;
}
