// Test support: temporary directories, ffmpeg/ffprobe as referee, and an engine-like writer.
#include "movietestsupport.h"

#include "movfile/cqtstreaming.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/wait.h>

namespace movtest {

TempDir::TempDir()
{
    // mkdtemp fills in the six X's in place, so the template has to be a writable string of our
    // own; afterwards it holds the real name.
    std::string tmpl = (std::filesystem::temp_directory_path() / "movfile-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    _path = tmpl;
}

TempDir::~TempDir()
{
    // With an error_code, remove_all reports a failure instead of throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &_old);
    // By default SIGXFSZ kills the process at the first write past the limit. It is ignored before
    // the limit is lowered, so such a write returns an error the caller can look at.
    _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. The hard limit stays as it was, since a process without
    // privileges could not raise it again in the destructor.
    rlimit limit = _old;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &_old);
    // The handler comes back only after the old limit is in force again, the reverse of the
    // constructor's order, so no write meets the low limit with the signal active.
    std::signal(SIGXFSZ, _oldHandler);
}

// The result is -1 both when the shell cannot be started and when it ended by a signal, so
// comparing with 0 covers every failure.
int run(const std::string& command, std::string* out)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    std::array<char, 65536> buf;
    std::size_t n;
    // The pipe is read to its end even when the caller wants no output; a command that writes a
    // lot would otherwise block on a full pipe or be stopped by SIGPIPE.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) {
        if (out)
            out->append(buf.data(), n);
    }
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty result, not an error: the iterator of a failed
    // stream equals the end iterator at once.
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {

// The tool's warnings, less the note ffprobe prints for every timecode track (ffmpeg's own files too).
std::string readText(const std::string& path)
{
    Bytes b = readFile(path);
    std::string text(b.begin(), b.end()), kept;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The end lies past the newline, so kept lines keep theirs; a last line without one runs
        // to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, end - pos);
        if (line.find("Unsupported codec with id 0 for input stream") == std::string::npos)
            kept += line;
        pos = end;
    }
    return kept;
}

} // namespace

std::map<std::string, std::string> probe(const std::string& path)
{
    // Any warning of the reader counts as a failure.
    std::string out, err;
    // The warnings go to a file beside the movie, which keeps them out of the key=value lines read
    // from stdout. That file is looked at only when the exit status is 0.
    if (run("ffprobe -v warning -show_streams -show_format -of flat '" + path + "' 2>'" + path + ".err'",
            &out)
            != 0
        || !(err = readText(path + ".err")).empty())
        throw std::runtime_error("ffprobe failed on " + path + ": " + err);
    std::map<std::string, std::string> kv;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        // Strings come quoted and numbers bare: codec_name="prores" is stored as prores, width=320
        // as 320. Escapes inside the quotes stay as printed.
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        kv[line.substr(0, eq)] = value;
    }
    return kv;
}

std::vector<std::string> videoFrameMd5(const std::string& path)
{
    std::string out, err;
    if (run("ffmpeg -v warning -i '" + path + "' -map 0:v:0 -f framemd5 - 2>'" + path + ".err'", &out) != 0
        || !(err = readText(path + ".err")).empty())
        throw std::runtime_error("ffmpeg framemd5 failed on " + path + ": " + err);
    std::vector<std::string> md5s;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        // The checksum is the last column. What follows the last comma is kept as it is, a leading
        // space included, so these strings are for comparing with each other.
        md5s.push_back(line.substr(line.rfind(',') + 1));
    }
    return md5s;
}

std::vector<Bytes> splitProResStream(const Bytes& stream)
{
    std::vector<Bytes> frames;
    std::size_t pos = 0;
    // A size is accepted only when it fits in what is left, so pos never passes the end and the
    // unsigned difference cannot wrap. Fewer than 8 bytes at the end are dropped silently.
    while (stream.size() - pos >= 8) {
        std::size_t size = (std::size_t(stream[pos]) << 24) | (std::size_t(stream[pos + 1]) << 16)
            | (std::size_t(stream[pos + 2]) << 8) | stream[pos + 3];
        // The big-endian size counts its own four bytes: 00 00 10 00 is a frame of 4096 bytes in
        // all. A size of 0 would keep the loop at the same place for ever.
        if (size < 8 || size > stream.size() - pos)
            throw std::runtime_error("bad ProRes stream");
        frames.emplace_back(
            stream.begin() + std::ptrdiff_t(pos), stream.begin() + std::ptrdiff_t(pos + size));
        pos += size;
    }
    return frames;
}

// The file exists only after makeProResFrames ran for the same directory, and the next call there
// overwrites it.
std::string proResSource(const std::string& dir)
{
    return dir + "/prores-source.mov";
}

std::vector<Bytes> makeProResFrames(const std::string& dir, int width, int height, const std::string& rate,
    int frames, bool interlaced, int profile, bool bottomFieldFirst)
{
    const std::string src = proResSource(dir);
    const std::string raw = dir + "/prores.bin";
    // The frames are encoded once into the .mov and then copied out of it without coding again, so
    // the returned bytes are the very frames of proResSource.
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=s=" + std::to_string(width) + "x"
        + std::to_string(height) + ":r=" + rate + " -frames:v " + std::to_string(frames)
        + (interlaced
                ? std::string(" -vf setfield=") + (bottomFieldFirst ? "bff" : "tff") + " -flags +ildct+ilme"
                : std::string())
        + " -c:v prores_ks -profile:v " + std::to_string(profile) + " '" + src
        + "' && ffmpeg -v error -y -i '" + src + "' -map 0:v -c copy -f rawvideo '" + raw + "'";
    if (run(cmd) != 0)
        throw std::runtime_error("ffmpeg could not make ProRes frames");
    return splitProResStream(readFile(raw));
}

Bytes channelBytes(std::size_t bytes, unsigned seed)
{
    // The standard fixes the sequence of mt19937, so a test can call again with the same seed to
    // get the expected bytes instead of keeping them.
    std::mt19937 gen(seed);
    Bytes b(bytes);
    for (auto& v : b)
        v = std::uint8_t(gen());
    return b;
}

bool writeKilledTake(const std::string& base, const std::string& path, const KilledTake& take)
{
    CQTStreaming reader;
    if (!reader.OpenForReading(base))
        return false;
    CQTVideoConfiguration video;
    reader.GetConfiguration(video);
    std::vector<std::vector<unsigned char>> pictures;
    for (unsigned f = 0; f < video.frameCount; ++f) {
        // The picture may start somewhere inside the buffer, at the place handed back in data,
        // hence the 8192 bytes of room beyond its size.
        std::vector<unsigned char> buffer(reader.GetVideoFrameSize(0, f) + 8192);
        unsigned char* data = nullptr;
        const unsigned size = reader.ReadVideoFrame(0, f, buffer.data(), unsigned(buffer.size()), data);
        if (size == 0)
            return false;
        const unsigned char* from = data ? data : buffer.data();
        pictures.emplace_back(from, from + size);
    }
    reader.Close();
    if (pictures.empty())
        return false;

    // The take is written under a second name, since the writer has to be closed in the end while
    // path must keep the state from before that.
    const std::string writing = path + ".writing";
    CQTStreaming writer;
    writer.SetNumberOfVideoTracks(1);
    writer.SetNumberOfAudioTracks(0);
    writer.SetNumberOfTimecodeTracks(take.timecode ? 1 : 0);
    if (!writer.CreateTracks())
        return false;
    // The record was read from base and still carries its frame count; the new take starts with
    // none.
    video.frameCount = 0;
    writer.SetConfiguration(video);
    writer.SetConfiguration(CQTAudioConfiguration());
    writer.EnableDirectIO(false);
    if (!writer.WriteAtoms(writing, CQTStreaming::kDefaultPreallocate, CQTStreaming::kDefaultAudioBurst))
        return false;
    if (take.timecode) {
        writer.SetStartingTimecode(90000); // 01:00:00:00 at 25
        writer.SetDropFrameFlag(false);
    }
    // take.frames counts pictures, not passes over the base: with 3 pictures and frames = 7 the
    // order is 0, 1, 2, 0, 1, 2, 0.
    const unsigned frames = take.frames ? take.frames : unsigned(pictures.size());
    for (unsigned f = 0; f < frames; ++f) {
        std::vector<unsigned char>& p = pictures[f % pictures.size()];
        if (!writer.WriteVideoFrameToChunk(0, p.data(), unsigned(p.size())))
            return false;
    }
    // Flush, copy, Close is the order that matters: without the flush the copy could lack frames,
    // and after Close it would be a finished movie. copy_file throws when path already exists.
    writer.FlushToDisk();
    std::filesystem::copy_file(writing, path);
    writer.Close();
    std::filesystem::remove(writing);
    if (take.keep)
        std::filesystem::resize_file(path, take.keep);
    return true;
}

// shift must not exceed from, or the first index falls below zero. The source is a copy because
// the ranges can overlap: with from = 100 and shift = 10, byte 110 must get the old byte 100, not
// the one just replaced by byte 90.
void staleTail(Bytes& file, std::size_t from, std::size_t shift)
{
    const Bytes old = file;
    for (std::size_t i = from; i < file.size(); ++i)
        file[i] = old[i - shift];
}

void randomTail(Bytes& file, std::size_t from)
{
    // The start value must not be zero, as xorshift never leaves zero. Being fixed, it gives the
    // same tail in every run.
    std::uint32_t x = 2463534242u; // xorshift32
    for (std::size_t i = from; i < file.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        file[i] = std::uint8_t(x);
    }
}

CQTVideoConfiguration videoRecord(
    unsigned codec, int width, int height, unsigned timeScale, unsigned frameDuration, int fieldDominance)
{
    CQTVideoConfiguration v;
    v.width = v.width2 = width;
    v.height = v.height2 = height;
    v.depth = codec == movfile::fourcc("ap4h") ? 32 : codec == movfile::fourcc("2vuy") ? 8 : 24;
    v.fieldDominance = fieldDominance;
    v.timeScale = timeScale;
    v.frameDuration = frameDuration;
    // Rounded to the nearest whole rate: 30000 / 1001 is 29.97, plus 0.5 and cut gives 30.
    v.timecodeRate = unsigned(double(timeScale) / frameDuration + 0.5);
    v.codecType = codec;
    v.codecName = "Test codec";
    return v;
}

CQTAudioConfiguration audioRecord(unsigned code, bool littleEndian, int bytes, int rate)
{
    CQTAudioConfiguration a;
    a.sampleRate = rate;
    a.channelsPerTrack = 1;
    a.littleEndian = littleEndian;
    a.sampleType = code;
    a.bytesPerSample = bytes;
    return a;
}

// The track counts are set before CreateTracks and the records after it; WriteAtoms is left to the
// caller, who can thus still change settings in between.
bool setUpWriter(CQTStreaming& s, const MovieInput& in)
{
    s.SetNumberOfVideoTracks(1);
    s.SetNumberOfAudioTracks(std::uint16_t(in.audioTracks));
    s.SetNumberOfTimecodeTracks(in.timecode ? 1 : 0);
    if (!s.CreateTracks())
        return false;
    s.SetConfiguration(in.video);
    s.SetConfiguration(in.audio);
    if (!in.directIO)
        s.EnableDirectIO(false);
    return true;
}

bool writeMovie(const std::string& path, const MovieInput& in)
{
    CQTStreaming s;
    if (!setUpWriter(s, in) || !s.WriteAtoms(path, in.preallocate, in.audioBurst))
        return false;
    const unsigned frameBytes = unsigned(in.audio.bytesPerSample);
    // The first channel sets the length for all, so the others must hold at least as many bytes.
    // Without sound tracks the channels are not touched and may be empty.
    const std::size_t totalSamples = in.audioTracks ? in.channels[0].size() / frameBytes : 0;
    const std::size_t burst = CQTStreaming::kAudioBurstFrames;
    // Both count sample frames per track: due is where the sound should be after the pictures so
    // far, written is what the writer has. At 48000 Hz and 30000/1001 the first picture gives
    // 1601.6, so due is 1602. It is worked out anew from the picture number, so rounding errors do
    // not add up.
    std::size_t due = 0, written = 0;
    auto writeBurst = [&](std::size_t frames) {
        for (unsigned t = 0; t < in.audioTracks; ++t) {
            auto* p = const_cast<std::uint8_t*>(in.channels[t].data()) + written * frameBytes;
            if (!s.WriteAudioSamples(t, p, unsigned(frames * frameBytes)))
                return false;
        }
        // Moved on only after every track had its part, so all tracks read from the same position.
        written += frames;
        return true;
    };
    for (std::size_t i = 0; i < in.frames.size(); ++i) {
        if (i == 0) {
            s.SetStartingTimecode(in.startFrame);
            s.SetDropFrameFlag(in.dropFrame);
        }
        auto* frame = const_cast<std::uint8_t*>(in.frames[i].data());
        if (!s.WriteVideoFrameToChunk(0, frame, unsigned(in.frames[i].size())))
            return false;
        // Sound of this frame, by the frame rate.
        due = std::min(totalSamples,
            std::size_t(
                double(i + 1) * in.audio.sampleRate * in.video.frameDuration / in.video.timeScale + 0.5));
        // The last picture takes all remaining sound, even when the channels are longer or shorter
        // than the pictures.
        if (i + 1 == in.frames.size())
            due = totalSamples;
        // Nothing is lost by waiting: due keeps growing, and the loop below catches up once the
        // chunk is complete.
        if (s.CreatingVideoChunk())
            continue;
        while (due - written >= burst) {
            if (!writeBurst(burst))
                return false;
        }
    }
    if (!in.crashCopy.empty()) {
        s.FlushToDisk();
        std::filesystem::copy_file(path, in.crashCopy, std::filesystem::copy_options::overwrite_existing);
    }
    // What is left goes out in one call per track, which can be longer than a burst when the last
    // video chunk was still open. The crash copy above was made without it.
    if (due > written && !writeBurst(due - written))
        return false;
    s.FlushToDisk();
    if (!in.closeCopy.empty())
        std::filesystem::copy_file(path, in.closeCopy, std::filesystem::copy_options::overwrite_existing);
    return s.Close();
}

std::vector<TopAtom> topLevelAtoms(const std::string& path)
{
    Bytes b = readFile(path);
    std::vector<TopAtom> atoms;
    std::size_t pos = 0;
    while (b.size() - pos >= 8) {
        std::uint64_t size
            = (std::uint64_t(b[pos]) << 24) | (b[pos + 1] << 16) | (b[pos + 2] << 8) | b[pos + 3];
        std::string type(b.begin() + std::ptrdiff_t(pos + 4), b.begin() + std::ptrdiff_t(pos + 8));
        bool large = size == 1;
        if (large) {
            size = 0;
            for (int i = 0; i < 8; ++i)
                size = (size << 8) | b[pos + 8 + std::size_t(i)];
        }
        // Zero means that the atom runs to the end of the file, so it is turned into a real length
        // and the loop ends after it.
        if (size == 0)
            size = b.size() - pos;
        atoms.push_back({type, pos, size, large});
        // An atom shorter than its own header is still reported, so a test can see it, but there
        // is no sound place to go on from.
        if (size < 8)
            break;
        pos += size;
    }
    return atoms;
}

} // namespace movtest
