// Writes small movies of our own, one per sound format, movies whose writer never finished them, and the
// hostile crafted movies (two billion frames claimed, a huge time scale, a maximal start timecode) as
// seeds for the reader and recovery fuzzers.
#include "craftedmovie.h"
#include "movfile/cqtaudioconfiguration.h"
#include "movfile/cqtrecovery.h"
#include "movfile/cqtstreaming.h"
#include "movfile/cqtvideoconfiguration.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A field of the layout record (at offset 28: after ftyp and the reserve's header) set big-endian.
Bytes withField(Bytes b, std::size_t at, unsigned bytes, std::uint32_t value)
{
    for (unsigned i = 0; i < bytes && 28 + at + i < b.size(); ++i)
        b[28 + at + i] = std::uint8_t(value >> (8 * (bytes - 1 - i)));
    return b;
}

// Unfinished movies recovery must leave as they are, or finish the same way after a stop: layout records
// no recording has or that the data does not follow, forged pictures, a take killed before its first
// sound burst, and recoveries stopped after each write step.
bool writeRecoverySeeds(const std::string& dir)
{
    const Bytes take = readAll(dir + "/unfinished-1.mov");
    if (take.size() < 200)
        return false;
    constexpr std::size_t kTracks = 26, kWidth = 32, kHeight = 36, kDuration = 50, kScale = 54;
    const std::size_t codecName = take[28 + 70];
    const std::size_t channels = 70 + 1 + codecName + 1 + take[28 + 71 + codecName] + 4;
    Bytes tiny(take.begin(), take.begin() + 1024); // the 1 KiB front area: head, 'wide', mdat
    const std::uint8_t picture[22] = {0, 0, 0, 22, 'i', 'c', 'p', 'f', 0, 13};
    while (tiny.size() + sizeof picture < 200000)
        tiny.insert(tiny.end(), std::begin(picture), std::end(picture));
    const std::pair<const char*, Bytes> seeds[] = {
        {"absurd-rate", withField(withField(take, kDuration, 4, 0xFFFFFFFF), kScale, 4, 1)},
        {"huge-pictures", withField(withField(take, kWidth, 4, 65535), kHeight, 4, 65535)},
        {"16-tracks-16-channels", withField(withField(take, kTracks, 2, 16), channels, 2, 16)},
        {"no-tracks", withField(take, kTracks, 2, 0)},
        {"tiny-pictures", tiny},
        {"before-sound", Bytes(take.begin(), take.begin() + 1024 + 2000)},
    };
    for (const auto& [name, bytes] : seeds) {
        if (!writeAll(dir + "/unfinished-" + name + ".mov", bytes))
            return false;
    }
    for (int steps = 1; steps <= 3; ++steps) {
        const std::string path = dir + "/unfinished-stopped-" + std::to_string(steps) + ".mov";
        if (!writeAll(path, take))
            return false;
        CQTRecovery::Options stop;
        stop.stopAfterSteps = steps;
        CQTRecovery::Recover(path, stop);
    }
    return true;
}

struct Seed
{
    const char* name;
    const char code[5];
    bool littleEndian;
    int bytes;
    int rate;
    int fieldDominance;
    unsigned preallocate;
};

// clang-format off
constexpr Seed kSeeds[] = {
    {"in24-le",  "in24", true,  3, 48000, 1, 0},
    {"s16-be",   "s16b", false, 2, 48000, 0, 4},
    {"s16-le",   "s16b", true,  2, 48000, 2, 0},
    {"u24-le",   "u24b", true,  3, 48000, 0, 0},
    {"f32-le",   "23lf", true,  4, 48000, 0, 0},
    {"u8",       "u8  ", true,  1, 48000, 0, 0},
    {"s24-96k",  "in24", true,  3, 96000, 1, 0},
};
// clang-format on

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
        return 2;
    }
    for (const Seed& seed : kSeeds) {
        CQTVideoConfiguration v;
        v.width = v.width2 = 64;
        v.height = v.height2 = 32;
        v.fieldDominance = seed.fieldDominance;
        v.timeScale = 30000;
        v.frameDuration = 1001;
        v.timecodeRate = 30;
        v.codecType = movfile::fourcc("apcn");
        v.codecName = "seed";
        v.reelName = "R1";
        CQTAudioConfiguration a;
        a.sampleRate = seed.rate;
        a.sampleType = movfile::fourcc(seed.code);
        a.littleEndian = seed.littleEndian;
        a.bytesPerSample = seed.bytes;
        CQTStreaming s;
        s.SetNumberOfVideoTracks(1);
        s.SetNumberOfAudioTracks(2);
        s.SetNumberOfTimecodeTracks(1);
        s.CreateTracks();
        s.SetConfiguration(v);
        s.SetConfiguration(a);
        const std::string path = std::string(argv[1]) + "/" + seed.name + ".mov";
        if (!s.WriteAtoms(path, seed.preallocate, 2))
            return 1;
        s.SetStartingTimecode(107892);
        s.SetDropFrameFlag(true);
        // Frames of 40 to 45 bytes, each read from one buffer that holds the longest.
        constexpr unsigned kFrameBytes = 40, kFrames = 6;
        std::vector<unsigned char> frame(kFrameBytes + kFrames, 0x5A);
        std::vector<unsigned char> sound(std::size_t(200) * unsigned(seed.bytes), 0x11);
        for (unsigned i = 0; i < kFrames; ++i) {
            frame[0] = std::uint8_t(i);
            s.WriteVideoFrameToChunk(0, frame.data(), kFrameBytes + i);
            if (i % 3 == 2) {
                s.WriteAudioSamples(0, sound.data(), unsigned(sound.size()));
                s.WriteAudioSamples(1, sound.data(), unsigned(sound.size()));
            }
        }
        s.Close();
    }
    // Unfinished: frames that look like ProRes frames to recovery (size, 'icpf', frame and picture headers
    // of a 64x32 picture, a slice table), a 1 KiB
    // reserve, one 8-bit track whose bursts of 24000 samples follow each video chunk; copied before Close.
    for (const unsigned tracks : {0u, 1u}) {
        CQTVideoConfiguration v;
        v.width = v.width2 = 64;
        v.height = v.height2 = 32;
        v.timeScale = 25;
        v.frameDuration = 1;
        v.codecType = movfile::fourcc("apch");
        CQTAudioConfiguration a;
        a.sampleRate = 48000;
        a.sampleType = movfile::fourcc("u8  ");
        a.littleEndian = 1;
        a.bytesPerSample = 1;
        CQTStreaming s;
        s.SetNumberOfVideoTracks(1);
        s.SetNumberOfAudioTracks(std::uint16_t(tracks));
        s.SetNumberOfTimecodeTracks(1);
        s.CreateTracks();
        s.SetConfiguration(v);
        s.SetConfiguration(a);
        const std::string name = std::string(argv[1]) + "/unfinished-" + std::to_string(tracks);
        s.EnableDirectIO(false);
        if (!s.WriteAtoms(name + ".writing", 1, 2))
            return 1;
        s.SetStartingTimecode(90000);
        s.SetDropFrameFlag(false);
        std::vector<unsigned char> sound(24000, 0x80);
        for (unsigned i = 0; i < 30; ++i) {
            std::vector<unsigned char> frame(60 + i, 0x33);
            frame[0] = frame[1] = frame[2] = 0;
            frame[3] = std::uint8_t(frame.size());
            frame[4] = 'i', frame[5] = 'c', frame[6] = 'p', frame[7] = 'f';
            frame[8] = 0, frame[9] = 20;
            frame[16] = 0, frame[17] = 64, frame[18] = 0, frame[19] = 32, frame[20] = 0; // progressive 64x32
            // The picture: its 8-byte header, two slices (one a row of four macroblocks) that fill it.
            const std::size_t picture = frame.size() - 28;
            frame[28] = 8 << 3;
            frame[29] = frame[30] = frame[31] = 0, frame[32] = std::uint8_t(picture);
            frame[33] = 0, frame[34] = 2, frame[35] = 0x30;
            frame[36] = 0, frame[37] = std::uint8_t((picture - 12) / 2);
            frame[38] = 0, frame[39] = std::uint8_t(picture - 12 - (picture - 12) / 2);
            s.WriteVideoFrameToChunk(0, frame.data(), unsigned(frame.size()));
            if (tracks && !s.CreatingVideoChunk())
                s.WriteAudioSamples(0, sound.data(), unsigned(sound.size()));
        }
        s.FlushToDisk();
        std::filesystem::copy_file(
            name + ".writing", name + ".mov", std::filesystem::copy_options::overwrite_existing);
        s.Close();
        std::filesystem::remove(name + ".writing");
    }
    if (!writeRecoverySeeds(argv[1]))
        return 1;
    for (const movtest::NamedCraft& c : movtest::hostileMovies()) {
        const std::vector<std::uint8_t> bytes = movtest::craftMovie(c.movie);
        std::ofstream out(std::string(argv[1]) + "/crafted-" + c.name + ".mov", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            return 1;
    }
    return 0;
}
