// Movie-file parameters read through libmovfile.
#include "mirex/zelqtfileparams.h"

#include "mirex/rp188.h"
#include "movfile/cqtaudioconfiguration.h"
#include "movfile/cqtstreaming.h"
#include "movfile/cqtvideoconfiguration.h"

#include <cmath>
#include <cstdio>

namespace {

// Reads a movie file's properties once, during construction, and turns them into typed members and
// text attributes. scanFile opens the stream, copies the video values, rejects codecs and frame
// rates it cannot use, then builds the format text, channel count and starting timecode. Its
// result becomes valid. The attributes are added together at the end, so a rejected file gets none
// from here, though its size and codec members may already be set.
struct CodecType
{
    char code[5];
    int encodeType;
};

constexpr CodecType kCodecs[] = {
    {"apcn", 0},
    {"apch", 1},
    {"apcs", 2},
    {"apco", 3},
    {"ap4h", 7},
    {"2vuy", 8},
    {"v210", 9},
};

// Compares four characters and needs no terminator; -1 marks a codec outside the table.
int encodeTypeOf(const char code[4])
{
    for (const CodecType& c : kCodecs) {
        if (code[0] == c.code[0] && code[1] == c.code[1] && code[2] == c.code[2] && code[3] == c.code[3])
            return c.encodeType;
    }
    return -1;
}

// The rate arrives truncated, so 23.976 comes as 23 and 59.94 as 59. The drop-frame flag matters
// for the 30 and 60 families alone.
TimecodeFormat timecodeFormatFor(int rate, bool dropFrame)
{
    switch (rate) {
    case 23:
    case 24:
        return TimecodeFormat(1);
    case 25:
        return TimecodeFormat(2);
    case 29:
    case 30:
        return TimecodeFormat(dropFrame ? 4 : 3);
    case 50:
        return TimecodeFormat(5);
    case 59:
    case 60:
        return TimecodeFormat(dropFrame ? 7 : 6);
    default:
        return TimecodeFormat(0);
    }
}

} // namespace

CZelQTFileParams::CZelQTFileParams(const char* path_)
    : CFileParams(path_)
    , valid(false)
{
    valid = scanFile(path_);
}

bool CZelQTFileParams::scanFile(const char* moviePath)
{
    if (!moviePath)
        return false;
    CQTStreaming stream;
    if (!stream.OpenForReading(moviePath))
        return false;
    CQTVideoConfiguration video;
    CQTAudioConfiguration audio;
    if (!stream.GetConfiguration(video))
        return false;
    // A movie without sound has no audio configuration: its channel count reads as 0 below.
    const bool hasAudio = stream.GetConfiguration(audio);

    width = video.width;
    height = video.height;
    frameCount = video.frameCount;
    frameRate = video.frameRate;
    if (video.fieldDominance >= 0 && video.fieldDominance <= 2)
        scan = uint32_t(video.fieldDominance);
    // The first character sits in the top byte: 0x6170636e gives apcn.
    codec[0] = char(video.codecType >> 24);
    codec[1] = char(video.codecType >> 16);
    codec[2] = char(video.codecType >> 8);
    codec[3] = char(video.codecType);

    const int encodeType = encodeTypeOf(codec);
    if (encodeType < 0)
        return false;

    // The reader keeps rates to those of video; a rate outside int would be undefined to truncate.
    if (!std::isfinite(frameRate) || frameRate < 0.0 || frameRate > 1000.0)
        return false;
    const int wholeRate = int(frameRate);
    char encodeText[16];
    std::snprintf(encodeText, sizeof encodeText, "%d", encodeType);

    const char* suffix = "p";
    // Non-zero dominance gives psf at 23 or 24 and i at other rates.
    if (video.fieldDominance != 0)
        suffix = (wholeRate == 23 || wholeRate == 24) ? "psf" : "i";
    char format[32];
    // Whole rates print without decimals: 1920x1080p25, but 1920x1080i29.97.
    if (frameRate != std::floor(frameRate))
        std::snprintf(format, sizeof format, "%dx%d%s%.2lf", width, height, suffix, frameRate);
    else
        std::snprintf(format, sizeof format, "%dx%d%s%.0lf", width, height, suffix, frameRate);

    // Two channels per track in eight tracks give 16; the tracks are taken to be alike.
    const unsigned channels = hasAudio
        ? unsigned(uint16_t(audio.channelsPerTrack)) * unsigned(stream.GetNumberOfAudioTracks())
        : 0;
    char channelText[16];
    std::snprintf(channelText, sizeof channelText, "%u", channels);

    unsigned start = 0;
    // Without a readable starting timecode the count begins at 0.
    if (!stream.GetStartingTimecode(start))
        start = 0;
    const CRP188 timecode(start, timecodeFormatFor(wholeRate, video.dropFrame != 0));

    attributes.addEntry(zel::media::MediaFormat, format);
    attributes.addEntry(zel::media::MediaVideoEncodeType, encodeText);
    attributes.addEntry(zel::media::MediaAudioChannels, channelText);
    attributes.addEntry(zel::media::MediaStartingTimecode, timecode.GetRP188CString());
    return true;
}
