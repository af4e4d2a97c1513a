// Movie checks: ffprobe for the stream headers, libavformat/libavcodec for every picture and sample.
#include "moviecheck.h"

#include "grv4sim.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>

namespace moviecheck {

namespace {

// Examines a movie by two separate routes. The probe route runs ffprobe through the shell and
// splits its output into key/value maps. The check route opens the file with libavformat, decodes
// one video stream and the audio streams packet by packet, and hands each frame to a Checker that
// adds to a shared Report. Once the decoders are flushed, judge turns the collected counts into
// problem sentences, so it has to run last.
std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    // Nothing is special to the shell inside single quotes except the quote itself. So that one
    // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Owns one codec context and frees it on every way out of check. A copy would free the same
// context twice, so the vector of these is built at its full size and never grows.
struct Decoder
{
    AVCodecContext* context = nullptr;
    ~Decoder() { avcodec_free_context(&context); }
};

// The counter of the simulated board's sound sits above the channel byte of a 32-bit sample; a 24-bit
// sample keeps the counter alone, which the decoder hands over shifted up by 8 as well.
constexpr uint32_t kCounterMask = 0xFFFFFF;

class Checker
{
public:
    // Keeps a reference, so the report must outlive the checker.
    Checker(Report& report) : _report(report) {}

    // Reads the bar code of one picture and counts it. Must be called in the order the decoder
    // hands pictures out, because each band is compared with the last one seen.
    void picture(const AVFrame* frame)
    {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
        const unsigned width = static_cast<unsigned>(frame->width);
        const unsigned height = static_cast<unsigned>(frame->height);
        grv4sim::PictureContent content;
        // Outside RGB formats the first component is luma, which is what the bar code reader gets.
        // A frame that fails this test leaves the content as default-constructed but is still
        // counted below.
        if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && width > 0 && height > 0) {
            const int depth = desc->comp[0].depth;
            // Clears the whole buffer each time, so rows outside the two bands are 0 and nothing
            // of the previous picture stays. At 720 lines the bands are rows 90 to 179 and 360 to
            // 449.
            _gray.assign(static_cast<size_t>(width) * height, 0);
            // Only the rows of the two bands are read back.
            for (unsigned band : {height / 8, height / 2}) {
                for (unsigned y = band; y < band + height / 8 && y < height; ++y) {
                    // The line size is in bytes and may include padding, so the row is found in
                    // bytes first and only then read as 16-bit values. The gray copy has no
                    // padding: its stride is the width.
                    const uint8_t* row
                        = frame->data[0] + static_cast<size_t>(y) * static_cast<size_t>(frame->linesize[0]);
                    uint8_t* out = _gray.data() + static_cast<size_t>(y) * width;
                    // Deeper samples keep their top 8 bits: a 10-bit 940 is shifted right by 2 and
                    // becomes 235.
                    for (unsigned x = 0; x < width; ++x)
                        out[x] = depth > 8
                            ? static_cast<uint8_t>(reinterpret_cast<const uint16_t*>(row)[x] >> (depth - 8))
                            : row[x];
                }
            }
            content = grv4sim::readPictureGray(_gray.data(), width, height, width);
        }
        ++_report.scans[!frame->interlaced_frame ? 0 : frame->top_field_first ? 1 : 2];
        // -1 marks a picture without a ring index. It still goes into the list, so that bands and
        // kinds stay aligned with the picture number.
        const int64_t band = content.kind == grv4sim::PictureKind::Input ? content.number : -1;
        const int64_t index = _report.videoFrames++;
        _report.kinds.push_back(content.kind);
        switch (content.kind) {
        case grv4sim::PictureKind::Input:
            ++_report.inputPictures;
            break;
        case grv4sim::PictureKind::Black:
            ++_report.blackPictures;
            break;
        case grv4sim::PictureKind::TestSignal:
            ++_report.testSignalPictures;
            break;
        default:
            ++_report.unreadable;
            break;
        }
        // With a ring of 4, band 3 must be followed by band 0. The first input picture has nothing
        // to be compared with, so a break is found at picture 1 at the earliest, and judge can
        // safely look at the entry before it.
        if (band >= 0 && _lastBand >= 0 && band != (_lastBand + 1) % _report.ringSize) {
            if (_report.bandBreaks++ == 0)
                _report.firstBandBreak = index;
        }
        // Pictures without a band leave the last band as it was. The first input picture after a
        // black stretch is thus compared with the last input picture before it, and normally shows
        // as a break.
        if (band >= 0)
            _lastBand = band;
        _report.bands.push_back(band);
    }

    // Follows the counter through one decoded frame. The state lives in the track, so the count is
    // also checked across frame borders.
    void sound(AudioTrack& track, const AVFrame* frame)
    {
        const auto format = static_cast<AVSampleFormat>(frame->format);
        const int channels = frame->ch_layout.nb_channels;
        const int64_t count = static_cast<int64_t>(frame->nb_samples) * channels;
        // The index steps over interleaved samples. In a packed stereo frame, sample 2 of the
        // first channel is at index 4; in a planar one the first channel has its own plane and the
        // index is 4 / 2 = 2.
        for (int64_t i = 0; i < count; i += channels) {
            // The first channel of the track; the board's tracks are mono.
            uint32_t sample = 0;
            switch (format) {
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
                sample = reinterpret_cast<const uint32_t*>(frame->data[0])[format == AV_SAMPLE_FMT_S32 ? i : i / channels];
                break;
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
                // Puts the 16 bits at the top, as in a 32-bit sample. The low 8 bits of the count
                // are then 0, so counts 0 to 255 all read as 0.
                sample = static_cast<uint32_t>(
                             reinterpret_cast<const uint16_t*>(frame->data[0])[format == AV_SAMPLE_FMT_S16 ? i : i / channels])
                         << 16;
                break;
            // Other formats read as 0, which counts as silence and, from the second sample on, as
            // a break.
            default:
                break;
            }
            // Starts again at every sample that is not 0, so at the end of the movie only the
            // closing run is left.
            track.silentTail = sample == 0 ? track.silentTail + 1 : 0;
            const int64_t counter = (sample >> 8) & kCounterMask;
            // The mask lets the count wrap from 0xFFFFFF to 0 without a break. The last counter is
            // updated after a break too, so one jump counts once.
            if (track.samples > 0 && counter != ((track.lastCounter + 1) & kCounterMask)) {
                if (track.breaks++ == 0)
                    track.firstBreak = track.samples;
            }
            if (track.samples == 0)
                track.firstCounter = counter;
            track.lastCounter = counter;
            ++track.samples;
        }
    }

private:
    Report& _report;
    std::vector<uint8_t> _gray;
    int64_t _lastBand = -1;
};

// Takes all frames the decoder has ready. EAGAIN means it wants another packet and EOF that it has
// been flushed; both are a normal end, and other negative codes return false. The frame is
// released after each call, so the callback must not keep the pointer.
bool drain(AVCodecContext* context, AVFrame* frame, const std::function<void(const AVFrame*)>& use)
{
    for (;;) {
        const int status = avcodec_receive_frame(context, frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0)
            return false;
        use(frame);
        av_frame_unref(frame);
    }
}

// Formats like printf and cuts the result at 255 characters. Arguments must match the format
// exactly, hence the casts to long long at the callers; messages with a path of any length are
// joined as strings instead.
std::string text(const char* format, auto... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// The board frame whose sound starts with sample count `counter` (24 bits), -1 when none does within
// the first 2^24 samples.
int64_t soundFrameOf(int64_t counter, int rateNum, int rateDen)
{
    // Without a frame rate no frame has a start, and a counter of -1 means the track got no
    // sample.
    if (rateNum <= 0 || rateDen <= 0 || counter < 0)
        return -1;
    const auto scale = static_cast<uint64_t>(rateNum), duration = static_cast<uint64_t>(rateDen);
    // Tries frame after frame until the starts pass the 24-bit range. With 960 samples to a frame,
    // count 960 gives frame 1, while count 100 matches nothing and ends in -1.
    for (uint64_t frame = 0;; ++frame) {
        const uint64_t start = grv4sim::frameSampleStart(frame, scale, duration);
        if (start > kCounterMask)
            return -1;
        if (start == static_cast<uint64_t>(counter))
            return static_cast<int64_t>(frame);
    }
}

// Adds the problems in a fixed order: pictures, then each track, then the sync of sound to
// picture. The tests compare the list by position, so a new check has to respect that order.
void judge(Report& report)
{
    if (report.videoFrames == 0)
        report.problems.push_back("no picture");
    if (report.inputPictures < report.videoFrames)
        report.problems.push_back(
            text("%lld pictures do not show the input (%lld black, %lld test signal, %lld "
                 "unreadable)",
                (long long)(report.videoFrames - report.inputPictures), (long long)report.blackPictures,
                (long long)report.testSignalPictures, (long long)report.unreadable));
    if (report.bandBreaks > 0)
        report.problems.push_back(text("%lld pictures do not follow the one before (first: picture %lld, band %lld "
                                       "after %lld)",
                                       (long long)report.bandBreaks, (long long)report.firstBandBreak,
                                       (long long)report.bands[report.firstBandBreak],
                                       (long long)report.bands[report.firstBandBreak - 1]));
    for (size_t t = 0; t < report.audio.size(); ++t) {
        const AudioTrack& track = report.audio[t];
        if (track.bits < 24)
            report.problems.push_back(text("sound track %zu has %d-bit samples: the counter needs 24", t + 1, track.bits));
        if (track.breaks > 0)
            report.problems.push_back(text("sound track %zu: %lld samples break the count (first at sample %lld)", t + 1,
                                           (long long)track.breaks, (long long)track.firstBreak));
        // The tracks are compared with the first one only, which is enough to show that all start
        // together.
        if (track.firstCounter != report.audio[0].firstCounter)
            report.problems.push_back(text("sound track %zu starts at count %lld, track 1 at %lld", t + 1,
                                           (long long)track.firstCounter, (long long)report.audio[0].firstCounter));
        // 11 pictures at 50 fps last 0.22 s and need 10560 samples at 48 kHz. One sample of
        // tolerance covers frame rates where the length is not a whole number of samples.
        const double needed = report.videoSeconds() * track.sampleRate;
        if (std::fabs(double(track.samples) - needed) > 1.0)
            report.problems.push_back(text("sound track %zu holds %lld samples, the %lld pictures last %.1f", t + 1,
                                           (long long)track.samples, (long long)report.videoFrames, needed));
    }
    // The first sample belongs to the first picture: the sound of its board frame begins with it.
    if (report.audio.empty() || report.audio[0].samples == 0 || report.bands.empty() || report.bands[0] < 0)
        return;
    // Only the ring index of the first picture is known, so the sound's frame number is reduced by
    // the ring size before the two are compared. An offset of whole rings cannot be seen here.
    report.firstSoundFrame = soundFrameOf(report.audio[0].firstCounter, report.rateNum, report.rateDen);
    if (report.firstSoundFrame < 0)
        report.problems.push_back(text("the first sound sample (count %lld) begins no board frame",
            (long long)report.audio[0].firstCounter));
    else if (report.firstSoundFrame % report.ringSize != report.bands[0])
        report.problems.push_back(
            text("sound starts at board frame %lld (ring index %lld), the first picture at "
                 "ring index %lld",
                (long long)report.firstSoundFrame, (long long)(report.firstSoundFrame % report.ringSize),
                (long long)report.bands[0]));
}

} // namespace

bool probe(const std::string& path, std::vector<ProbeStream>& streams, std::string& error)
{
    streams.clear();
    // Standard error is joined to the output so that a failure can quote ffprobe's own words. The
    // compact format prints one stream per line as key=value fields with bars between them.
    const std::string command =
        "ffprobe -v error -show_entries "
        "stream=index,codec_type,codec_name,codec_tag_string,profile,width,height,field_order,r_frame_rate,"
        "sample_rate,channels,bits_per_sample,bits_per_raw_sample,nb_frames,duration,duration_ts,time_base"
        ":stream_tags=timecode -of compact=p=0 " +
        shellQuoted(path) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    // Covers only a failure to start the shell. A missing ffprobe shows up later, as a nonzero
    // status from the shell.
    if (!pipe) {
        error = "cannot run ffprobe";
        return false;
    }
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0) {
        error = "ffprobe failed (status " + std::to_string(status) + "): " + output;
        return false;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        ProbeStream stream;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            // Splits at the first equals sign, so a value may hold more of them; a field without
            // one is dropped.
            const size_t eq = field.find('=');
            if (eq != std::string::npos)
                stream[field.substr(0, eq)] = field.substr(eq + 1);
        }
        if (!stream.empty())
            streams.push_back(stream);
    }
    return true;
}

ProbeStream firstStream(const std::vector<ProbeStream>& streams, const std::string& type)
{
    for (const ProbeStream& stream : streams) {
        auto it = stream.find("codec_type");
        if (it != stream.end() && it->second == type)
            return stream;
    }
    return {};
}

Report check(const std::string& path, int ringSize)
{
    Report report;
    // The ring size is a divisor in the checks, so it must be at least 1.
    report.ringSize = ringSize > 0 ? ringSize : 1;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        report.error = "cannot open " + path;
        // The failure is stored as a problem too, so a caller that looks only at the problems does
        // not take the movie for a good one.
        report.problems.push_back(report.error);
        return report;
    }
    // Made only after a successful open, since libavformat frees the context itself when opening
    // fails.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closer(format,
                                                                       [](AVFormatContext* f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(format, nullptr) < 0) {
        report.error = "no stream information in " + path;
        report.problems.push_back(report.error);
        return report;
    }

    std::vector<Decoder> decoders(format->nb_streams);
    // Maps a stream number to its place among the audio tracks, -1 for streams that are not
    // decoded as sound.
    std::vector<int> audioIndex(format->nb_streams, -1);
    int video = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        // The video index is set only after its decoder opens, so if one video stream fails the
        // next gets a try. Further video streams and data streams are skipped.
        const bool isVideo = par->codec_type == AVMEDIA_TYPE_VIDEO && video < 0;
        if (!isVideo && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!context || avcodec_parameters_to_context(context, par) < 0) {
            avcodec_free_context(&context);
            report.problems.push_back("no decoder for stream " + std::to_string(i));
            continue;
        }
        context->thread_count = isVideo ? 2 : 1;
        if (avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
            report.problems.push_back("cannot open the decoder of stream " + std::to_string(i));
            continue;
        }
        decoders[i].context = context;
        if (isVideo) {
            video = static_cast<int>(i);
            // Falls back to the other rate when the container gives no average.
            const AVRational rate = format->streams[i]->avg_frame_rate.num ? format->streams[i]->avg_frame_rate
                                                                           : format->streams[i]->r_frame_rate;
            report.frameRate = rate.den ? av_q2d(rate) : 0.0;
            report.rateNum = rate.num;
            report.rateDen = rate.den ? rate.den : 1;
        } else {
            AudioTrack track;
            track.stream = static_cast<int>(i);
            track.sampleRate = par->sample_rate;
            // Containers do not always fill in the raw bits; the width of the codec's sample is
            // used then, such as 24 for 24-bit PCM.
            track.bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : av_get_bits_per_sample(par->codec_id);
            audioIndex[i] = static_cast<int>(report.audio.size());
            report.audio.push_back(track);
        }
    }

    Checker checker(report);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Binds a stream number to the matching checker call. The audio tracks are all in place by
    // now, so the references into them stay valid.
    auto use = [&](unsigned stream) {
        return [&, stream](const AVFrame* f) {
            if (static_cast<int>(stream) == video)
                checker.picture(f);
            else
                checker.sound(report.audio[static_cast<size_t>(audioIndex[stream])], f);
        };
    };
    while (av_read_frame(format, packet) >= 0) {
        const unsigned stream = static_cast<unsigned>(packet->stream_index);
        if (stream < decoders.size() && decoders[stream].context) {
            // Emptying the decoder after every packet leaves it ready to accept the next one.
            if (avcodec_send_packet(decoders[stream].context, packet) < 0 ||
                !drain(decoders[stream].context, frame, use(stream)))
                report.problems.push_back("stream " + std::to_string(stream) + " does not decode");
        }
        av_packet_unref(packet);
    }
    for (unsigned stream = 0; stream < decoders.size(); ++stream) {
        if (!decoders[stream].context)
            continue;
        // A null packet starts the flush. Decoders may hold back pictures, notably with several
        // threads, and without this step the last ones would be lacking from the counts.
        avcodec_send_packet(decoders[stream].context, nullptr);
        drain(decoders[stream].context, frame, use(stream));
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    judge(report);
    return report;
}

} // namespace moviecheck
