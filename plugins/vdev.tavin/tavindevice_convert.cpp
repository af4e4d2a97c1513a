// The conversion stages through board memory: segmented frame to and from progressive, dual-link RGB to
// twice the rate, raw Bayer to a debayered quad picture, and the quad picture to the 4K HDMI output.
#include "tavindevice.h"

#include "grv4check.h"

#include "daxlog.h"

#include <algorithm>

// Sends a route through board memory: capture widgets write the incoming sources into an area and
// players read them out in another format. The PsF, RGB and raw stages first copy the input route
// to the output route, so a picture that needs no conversion passes on unchanged; a converted one
// gets new sources, configurations and delays. The 4K HDMI stage has no output route and ends at
// the HDMI widget. All of them use the same capture and player widgets, counts and delay members,
// so a later conversion overwrites what an earlier one set. They return false only when memory
// runs out.
static const char* const kTavindeviceConvertSource = "tavindevice_convert";

namespace {

// The two numbers are video formats: a pair of links in format 29 is played as one picture in
// format 34.
struct RateDoubling
{
    int input;
    int play;
};

// Dual-link RGB 1080p at 25 to 30 frames a link, and the one picture at twice the rate.
constexpr RateDoubling rgbConvertInfo[] = {{28, 33}, {29, 34}, {30, 35}, {46, 51}, {47, 52}, {48, 53}};

// One row for each accepted input format, with the format the captures write and the one the
// players read. Input 29 is captured as 92 and played as 102 from one link or 105 from two. Input
// 26 has no format for two links, so setupRawConvert reports it and goes on with one link, played
// as 99.
struct RawFormat
{
    int input;
    int capture;
    int playOneLink;
    int playTwoLinks;          // 0: two links of this rate are not supported
    const char* twoLinksLog;   // logged when two links are not supported
    const char* twoLinksAlarm;
};

// clang-format off
constexpr RawFormat rawConvertInfo[] = {
    {26,  89,  99,   0, "Raw conversion of 47.95 fps not supported\n", "Raw conversion of 47.95 fps not supported"},
    {27,  90, 100,   0, "Raw conversion of 48 fps not supported\n",    "Raw conversion of 48 fps not supported"},
    {28,  91, 101, 104, nullptr, nullptr},
    {29,  92, 102, 105, nullptr, nullptr},
    {30,  93, 103, 106, nullptr, nullptr},
    {44, 107, 117,   0, "Raw conversion 47.95 fps not supported\n",    "Raw conversion of 47.95 fps not supported"},
    {45, 108, 118,   0, "Raw conversion 48 fps not supported\n",       "Raw conversion of 48 fps not supported"},
    {46, 109, 119, 122, nullptr, nullptr},
    {47, 110, 120, 123, nullptr, nullptr},
    {48, 111, 121, 124, nullptr, nullptr},
};
// clang-format on

constexpr unsigned kRawFrameSize = 0xC00000;

} // namespace

// Gets a capture widget ready without starting it: the video mode is set to Disable before
// anything else is changed and is not set back here. The source is also noted in fbcaptureSrc,
// which has to match what the widget was given.
void TavinDevice::presetCapture(int i, GRV4VideoSource source, GRV4FrameBufferConfiguration& config, int channel,
                                unsigned base, unsigned size)
{
    GRV4_CHECK(kTavindeviceConvertSource, fbcapture[i]->SetRegisterSync(GRV4_RegisterSync_Immediate));
    GRV4_CHECK(kTavindeviceConvertSource, fbcapture[i]->SetVideoMode(GRV4_FrameBufferVideoMode_Disable));
    GRV4_CHECK(kTavindeviceConvertSource, fbcapture[i]->SetVideoSource(source, true));
    fbcaptureSrc[i] = source;
    // The channel is written into the caller's object and stays there for the next call. With 0
    // the configuration keeps the channel it already has.
    if (channel > 0)
        GRV4_CHECK(kTavindeviceConvertSource, config.SetVideoChannel(channel));
    GRV4_CHECK(kTavindeviceConvertSource, fbcapture[i]->SetFrameBufferConfiguration(&config));
    // The configuration carries an address and size of its own, so these calls have to follow it
    // for `base` and `size` to take effect.
    GRV4_CHECK(kTavindeviceConvertSource, fbcapture[i]->SetFrameBufferBaseAddress(base));
    GRV4_CHECK(kTavindeviceConvertSource, fbcapture[i]->SetFrameBufferSize(size));
    GRV4_CHECK(kTavindeviceConvertSource, fbcapture[i]->SetFrameBufferNumber(0));
    GRV4_CHECK(kTavindeviceConvertSource, fbcapture[i]->WritePreset());
    GRV4_CHECK(kTavindeviceConvertSource, fbcapture[i]->SetRegisterSync(GRV4_RegisterSync_Frame));
}

// Follows the order of presetCapture, with no source to set, since a player reads from memory.
// Given the same base and size as a capture, it plays what that capture wrote.
void TavinDevice::presetPlayer(int i, GRV4FrameBufferConfiguration& config, int channel, unsigned base,
                               unsigned size)
{
    GRV4_CHECK(kTavindeviceConvertSource, fbplay[i]->SetRegisterSync(GRV4_RegisterSync_Immediate));
    GRV4_CHECK(kTavindeviceConvertSource, fbplay[i]->SetVideoMode(GRV4_FrameBufferVideoMode_Disable));
    if (channel > 0)
        GRV4_CHECK(kTavindeviceConvertSource, config.SetVideoChannel(channel));
    GRV4_CHECK(kTavindeviceConvertSource, fbplay[i]->SetFrameBufferConfiguration(&config));
    GRV4_CHECK(kTavindeviceConvertSource, fbplay[i]->SetFrameBufferBaseAddress(base));
    GRV4_CHECK(kTavindeviceConvertSource, fbplay[i]->SetFrameBufferSize(size));
    GRV4_CHECK(kTavindeviceConvertSource, fbplay[i]->SetFrameBufferNumber(0));
    GRV4_CHECK(kTavindeviceConvertSource, fbplay[i]->WritePreset());
    GRV4_CHECK(kTavindeviceConvertSource, fbplay[i]->SetRegisterSync(GRV4_RegisterSync_Frame));
}

// Writes each source to memory in one scan and reads it back in the other. The one-link columns of
// segFrameInfo configure the widgets, while the first two columns name the format seen by the rest
// of the route.
bool TavinDevice::setupPsfConvert(RouteState& inputRoute, RouteState& outputRoute, bool fromPsf, bool toPsf)
{
    GRV4VideoFormat capVideoFormat = GRV4_VideoFormat_None;
    GRV4VideoFormat playVideoFormat = GRV4_VideoFormat_None;
    GRV4VideoFormat outVideoFormat = GRV4_VideoFormat_None;
    // The widgets, the buffer starts and srcFBPlay have four entries each, so the count is held
    // between 0 and 4.
    const int numSources = std::clamp(inputRoute.count, 0, 4);
    outputRoute = inputRoute;

    if (numSources == 0) {
        daxLogOutput(DaxLogWarning, kTavindeviceConvertSource, __LINE__, "No sources to psf convert\n");
        return true;
    }
    GRV4_CHECK(kTavindeviceConvertSource, inputRoute.vidConfig[0].GetVideoFormat(capVideoFormat));
    for (const auto& row : segFrameInfo) {
        // From PsF: the frame is captured as row[2], played as row[3] and announced as row[1].
        if (fromPsf && row[0] == capVideoFormat) {
            capVideoFormat = row[2];
            playVideoFormat = row[3];
            outVideoFormat = row[1];
            // The search has to stop here because capVideoFormat, which the rows are compared
            // with, has just been overwritten; a later row could match the new value.
            break;
        }
        // To PsF the same row is used the other way round: captured as row[3], played as row[2]
        // and announced as row[0].
        if (toPsf && row[1] == capVideoFormat) {
            capVideoFormat = row[3];
            playVideoFormat = row[2];
            outVideoFormat = row[0];
            break;
        }
    }
    // No row matched, so the picture is not of a kind to convert. The route copied above goes on
    // unchanged, and no memory is taken.
    if (playVideoFormat == GRV4_VideoFormat_None)
        return true;

    // Each source's frames stay in its own area: the track cycles through the main sequencer's whole
    // queue, so every area holds `sequencerDepth` frames.
    for (int i = 0; i < numSources; ++i) {
        if (!reserveScaler(convertBufferStart[i], 1ull * convertBufferSize * unsigned(sequencerDepth))) {
            daxLogOutput(DaxLogError, kTavindeviceConvertSource, __LINE__,
                "Out of Memory at psf Convert Buffer %d Config\n", i);
            return false;
        }
    }

    // One pixel format serves both configurations, because the players must read the bytes in the
    // layout in which the captures wrote them.
    const GRV4PixelFormat pixelFormat =
        inputRoute.vidConfig[0].IsColorSpaceRGB() ? GRV4PixelFormat(5) : GRV4PixelFormat(1);
    GRV4FrameBufferConfiguration cbFrameConfig(capVideoFormat, pixelFormat);
    GRV4FrameBufferConfiguration pbFrameConfig(playVideoFormat, pixelFormat);
    for (int i = 0; i < numSources; ++i)
        presetCapture(i, inputRoute.vidSource[i], cbFrameConfig, 0, convertBufferStart[i], convertBufferSize);
    for (int i = 0; i < numSources; ++i)
        presetPlayer(i, pbFrameConfig, 0, convertBufferStart[i], convertBufferSize);

    fbCaptureCount = fbPlayCount = numSources;
    videoSrcToConvertDelay = inputRoute.vidDelay[0];
    videoConvertDelay = 1;
    for (int i = 0; i < numSources; ++i) {
        outputRoute.vidSource[i] = srcFBPlay[i];
        // The configuration is a copy of the source's, so only the format changes and the other
        // settings carry over.
        GRV4_CHECK(kTavindeviceConvertSource, outputRoute.vidConfig[i].SetVideoFormat(outVideoFormat));
        // The pass through memory costs one frame: a source that came in with a delay of 2 leaves
        // with 3.
        outputRoute.vidDelay[i] += videoConvertDelay;
    }
    outputRoute.monSource = outputRoute.vidSource[0];
    outputRoute.monConfig = outputRoute.vidConfig[0];
    outputRoute.monDelay = outputRoute.vidDelay[0];
    usePsfConvert = true;
    convertCount = numSources;
    return true;
}

// Joins two links that each carry part of the frames into one picture at twice the rate. Two
// captures feed the area and a single player empties it.
bool TavinDevice::setupRGBConvert(RouteState& inputRoute, RouteState& outputRoute)
{
    const int numSources = inputRoute.count;
    outputRoute = inputRoute;
    // One source has nothing to be joined with, and more than two are not handled here; both cases
    // pass on as they came.
    if (numSources == 1 || numSources > 2)
        return true;

    GRV4VideoFormat inputVideoFormat = GRV4_VideoFormat_None;
    // If the format cannot be read it becomes None, which is in no row, so the case ends in the
    // unsupported branch below.
    if (!GRV4_CHECK(kTavindeviceConvertSource, inputRoute.vidConfig[0].GetVideoFormat(inputVideoFormat)))
        inputVideoFormat = GRV4_VideoFormat_None;
    const RateDoubling* pair = nullptr;
    for (const RateDoubling& row : rgbConvertInfo)
        if (row.input == int(inputVideoFormat))
            pair = &row;
    if (!pair) {
        daxLogOutput(
            DaxLogWarning, kTavindeviceConvertSource, __LINE__, "High rate RGB format not supported\n");
        raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning,
            QStringLiteral("High rate RGB format not supported"), kTavindeviceConvertSource, __LINE__);
        // Without a conversion only the first link is passed on, so that later stages do not take
        // the second for a picture of its own.
        outputRoute.count = std::min(outputRoute.count, 1);
        return true;
    }

    if (!reserveScaler(convertBufferStart[0], 1ull * convertBufferSize * unsigned(sequencerDepth))) {
        daxLogOutput(
            DaxLogError, kTavindeviceConvertSource, __LINE__, "Out of Memory at RGB Convert Buffers\n");
        return false;
    }

    GRV4FrameBufferConfiguration cbFrameConfig(GRV4VideoFormat(pair->input), GRV4PixelFormat(5));
    GRV4FrameBufferConfiguration pbFrameConfig(GRV4VideoFormat(pair->play), GRV4PixelFormat(5));
    // Both links go to the one area; the player reads their frames out in turn.
    for (int i = 0; i < 2; ++i)
        presetCapture(i, inputRoute.vidSource[i], cbFrameConfig, vidChannel[0], convertBufferStart[0],
                      convertBufferSize);
    presetPlayer(0, pbFrameConfig, vidChannel[0], convertBufferStart[0], convertBufferSize);
    GRV4VideoConfiguration pbVideoConfig;
    // Asked after the preset, so it describes the player's new format. Colour range and bit depth
    // are then set by hand, the depth from the first link.
    GRV4_CHECK(kTavindeviceConvertSource, fbplay[0]->GetOutputVideoConfiguration(&pbVideoConfig));
    GRV4_CHECK(kTavindeviceConvertSource, pbVideoConfig.SetVideoColorRange(GRV4_VideoColorRange_SMPTE));

    fbCaptureCount = 2;
    fbPlayCount = 1;
    GRV4VideoBitDepth bitDepth = GRV4_VideoBitDepth_10;
    GRV4_CHECK(kTavindeviceConvertSource, inputRoute.vidConfig[0].GetVideoBitDepth(bitDepth));
    GRV4_CHECK(kTavindeviceConvertSource, pbVideoConfig.SetVideoBitDepth(bitDepth));
    videoSrcToConvertDelay = inputRoute.vidDelay[0];
    videoConvertDelay = 2;

    // Two sources have become one, so the route is cleared to drop the second link's entry before
    // the single player output goes in.
    outputRoute.Clear();
    outputRoute.count = 1;
    outputRoute.vidSource[0] = outputRoute.monSource = srcFBPlay[0];
    outputRoute.vidConfig[0] = outputRoute.monConfig = pbVideoConfig;
    outputRoute.vidDelay[0] = outputRoute.monDelay = videoConvertDelay;
    useRGBConvert = true;
    convertCount = numSources;
    is60p = true;
    return true;
}

// Turns one or two raw links into four debayered outputs. The framers feed the captures, the
// players read the same area, and each player has a debayer behind it. Input that cannot be
// converted raises an alarm and passes through.
bool TavinDevice::setupRawConvert(RouteState& inputRoute, RouteState& outputRoute)
{
    const bool cropEnable = setup.videoInConvert().value() == DaxIdConvert4KCropQHD;
    int numSources = inputRoute.count;
    if (numSources > 2) {
        daxLogOutput(DaxLogWarning, kTavindeviceConvertSource, __LINE__,
            "Too many raw conversion SDI sources %d\n", numSources);
        // Two links are the limit because each takes one framer and two of the four captures.
        numSources = 2;
    }
    outputRoute = inputRoute;

    // The line is a parameter so that the alarm names the place of the refusal and not this
    // lambda. It returns true because a refusal is no failure to open: the copied route is used as
    // it is.
    auto refuse = [this](const QString& text, int line) {
        raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning, text, kTavindeviceConvertSource, line);
        return true;
    };
    if (!inputRoute.vidConfig[0].IsColorSpaceRGB()) {
        daxLogOutput(DaxLogWarning, kTavindeviceConvertSource, __LINE__,
            "Raw conversion source color space not RGB\n");
        return refuse(QStringLiteral("Raw conversion source color space not RGB"), __LINE__);
    }
    GRV4VideoFormat inputVideoFormat = GRV4_VideoFormat_None;
    if (!GRV4_CHECK(kTavindeviceConvertSource, inputRoute.vidConfig[0].GetVideoFormat(inputVideoFormat)))
        inputVideoFormat = GRV4_VideoFormat_None;
    const RawFormat* row = nullptr;
    for (const RawFormat& r : rawConvertInfo)
        if (r.input == int(inputVideoFormat))
            row = &r;
    if (!row) {
        daxLogOutput(DaxLogWarning, kTavindeviceConvertSource, __LINE__, "Unknown RAW video format %d\n",
            int(inputVideoFormat));
        return refuse(QStringLiteral("Unknown RAW video format"), __LINE__);
    }
    if (numSources != 1 && row->playTwoLinks == 0) {
        daxLogOutput(DaxLogWarning, kTavindeviceConvertSource, __LINE__, "%s", row->twoLinksLog);
        raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning, QString::fromLatin1(row->twoLinksAlarm),
            kTavindeviceConvertSource, __LINE__);
        // From here on the second link is ignored, and the format for one link is chosen below.
        numSources = 1;
    }
    const GRV4VideoFormat captureFormat = GRV4VideoFormat(row->capture);
    const GRV4VideoFormat playFormat = GRV4VideoFormat(numSources == 1 ? row->playOneLink : row->playTwoLinks);
    const bool twoLinks = numSources != 1;

    is4K = true;
    if (twoLinks)
        is60p = true;
    // This replaces the member that reserveFrameBuffers also multiplies by, so a later call of it
    // would reserve frames of this size.
    frameBufferSize = kRawFrameSize;
    // The product is formed in 64 bits: 342 frames of 0xC00000 bytes already exceed 4 GiB.
    if (!reserveMain(frameBufferStart[0], 1ull * unsigned(sequencerDepth) * frameBufferSize)) {
        daxLogOutput(
            DaxLogError, kTavindeviceConvertSource, __LINE__, "Out of Memory at Raw Buffer %d Config\n", 0);
        return false;
    }

    GRV4FrameBufferConfiguration cbFrameConfig(captureFormat, GRV4PixelFormat(26));
    GRV4FrameBufferConfiguration pbFrameConfig(playFormat, GRV4PixelFormat(26));
    GRV4VideoConfiguration cbVideoConfig(captureFormat);
    GRV4VideoConfiguration pbVideoConfig(playFormat);
    const int bayerPhase = 3;
    GRV4_CHECK(kTavindeviceConvertSource, bayerFramer[0]->SetSourceConfiguration(&cbVideoConfig));

    // Captures 0 and 1 each write their own channel's part of the one area, both fed by the first
    // framer.
    for (int i = 0; i < 2; ++i)
        presetCapture(i, srcFramer[0], cbFrameConfig, vidChannel[i], frameBufferStart[0], frameBufferSize);
    fbCaptureCount = 2;
    if (twoLinks) {
        // The second link uses channels 0 and 1 again, not 2 and 3: its captures write the same
        // parts of the frame as the first link's.
        for (int i = 2; i < 4; ++i)
            presetCapture(i, srcFramer[1], cbFrameConfig, vidChannel[i - 2], frameBufferStart[0], frameBufferSize);
        fbCaptureCount = 4;
    }
    // All four players and debayers run whether there are one or two links; only the play format
    // differs.
    for (int i = 0; i < 4; ++i) {
        presetPlayer(i, pbFrameConfig, vidChannel[i], frameBufferStart[0], frameBufferSize);
        GRV4_CHECK(kTavindeviceConvertSource, fbplay[i]->GetOutputVideoConfiguration(&pbVideoConfig));
        GRV4_CHECK(kTavindeviceConvertSource, debayer[i]->SetColorPhase(bayerPhase));
        GRV4_CHECK(kTavindeviceConvertSource, debayer[i]->SetConfiguration(&pbFrameConfig, cropEnable));
        // Each call overwrites pbVideoConfig, so after the loop it holds the last debayer's
        // output, which then describes all four sources of the route.
        GRV4_CHECK(kTavindeviceConvertSource, debayer[i]->GetOutputConfiguration(&pbVideoConfig));
    }
    fbPlayCount = 4;
    videoSrcToConvertDelay = inputRoute.vidDelay[0];
    videoConvertDelay = twoLinks ? 2 : 1;
    GRV4VideoBitDepth bitDepth = GRV4_VideoBitDepth_10;
    GRV4_CHECK(kTavindeviceConvertSource, inputRoute.vidConfig[0].GetVideoBitDepth(bitDepth));
    GRV4_CHECK(kTavindeviceConvertSource, pbVideoConfig.SetVideoBitDepth(bitDepth));

    outputRoute.count = 4;
    for (int i = 0; i < 4; ++i) {
        outputRoute.vidSource[i] = srcDebayer[i];
        outputRoute.vidConfig[i] = pbVideoConfig;
        outputRoute.vidDelay[i] += videoConvertDelay;
    }
    outputRoute.monSource = outputRoute.vidSource[0];
    outputRoute.monConfig = outputRoute.vidConfig[0];
    outputRoute.monDelay = outputRoute.vidDelay[0];
    useRawConvert = true;
    convertCount = numSources;
    // The size of a picture in the capture format, which is a separate figure from the fixed
    // 0xC00000 bytes reserved for each frame.
    GRV4_CHECK(kTavindeviceConvertSource, cbFrameConfig.GetPictureSize(rawBufferSize));
    // The source is now the debayered picture, so code that reads videoSourceConfig after this
    // stage sees the converted format and not the raw one.
    videoSourceConfig = pbVideoConfig;
    return true;
}

// Joins four quadrants in memory and has two players feed the HDMI widget. Missing sources or an
// unsuitable format log a warning and return true, so the rest of the route still opens.
bool TavinDevice::setup4kHDMI(RouteState& inputRoute)
{
    GRV4VideoFormat capVideoFormat = GRV4_VideoFormat_None;
    const int numSources = inputRoute.count;
    // The crop choice counts only while the output route is set to convert; on any other route the
    // picture is not cut.
    const bool cropEnable = setup.videoOutRoute().value() == DaxIdOutputConvert
        && setup.videoOutConvert().value() == DaxIdConvert4KCropQHD;
    if (numSources < 4) {
        daxLogOutput(DaxLogWarning, kTavindeviceConvertSource, __LINE__, "Not enough sources to 4K HDMI\n");
        return true;
    }
    GRV4_CHECK(kTavindeviceConvertSource, inputRoute.vidConfig[0].GetVideoFormat(capVideoFormat));
    // The format is found in two steps, from one quadrant to the whole picture and from there to
    // what HDMI can carry. Either step can give None.
    const GRV4VideoFormat quadFormat = GRV4VideoFormatInfo::GetQuadFormat(capVideoFormat);
    if (quadFormat == GRV4_VideoFormat_None) {
        // The output is switched off so that it does not keep running with the configuration of an
        // earlier route.
        GRV4_CHECK(kTavindeviceConvertSource, hdmiout->DisableOutput());
        daxLogOutput(DaxLogWarning, kTavindeviceConvertSource, __LINE__, "Bad 4k hdmi capture format\n");
        return true;
    }
    const GRV4VideoFormat hdmiFormat = GRV4VideoFormatInfo::Get4KHDMIFormat(quadFormat);
    if (hdmiFormat == GRV4_VideoFormat_None) {
        GRV4_CHECK(kTavindeviceConvertSource, hdmiout->DisableOutput());
        daxLogOutput(
            DaxLogWarning, kTavindeviceConvertSource, __LINE__, "Unsupported 4k hdmi playback format\n");
        return true;
    }
    // The depth is hdmiBufferCount and not sequencerDepth as in the other stages, so changing the
    // sequencer's queue does not change this area.
    if (!reserveScaler(hdmiBufferStart, 1ull * hdmiBufferSize * hdmiBufferCount)) {
        daxLogOutput(
            DaxLogError, kTavindeviceConvertSource, __LINE__, "Out of Memory for hdmi convert buffer\n");
        return false;
    }

    const GRV4PixelFormat pixelFormat =
        inputRoute.vidConfig[0].IsColorSpaceRGB() ? GRV4PixelFormat(5) : GRV4PixelFormat(2);
    // The captures address the buffer as a quad picture and the players as an HDMI one. Both use
    // one pixel format, so the bytes mean the same to each.
    GRV4FrameBufferConfiguration cbFrameConfig(quadFormat, pixelFormat);
    GRV4FrameBufferConfiguration pbFrameConfig(hdmiFormat, pixelFormat);
    // One buffer: the channel selects each quadrant's and each player's part of it.
    for (int i = 0; i < 4; ++i)
        presetCapture(i, inputRoute.vidSource[i], cbFrameConfig, vidChannel[i], hdmiBufferStart, hdmiBufferSize);
    for (int i = 0; i < 2; ++i)
        presetPlayer(i, pbFrameConfig, vidChannel[i], hdmiBufferStart, hdmiBufferSize);

    GRV4VideoConfiguration hdmiConfig;
    // Player 0 speaks for both players, and it must be preset before it is asked.
    GRV4_CHECK(kTavindeviceConvertSource, fbplay[0]->GetOutputVideoConfiguration(&hdmiConfig));
    GRV4_CHECK(kTavindeviceConvertSource, hdmiout->SetCenterCut(cropEnable));
    GRV4_CHECK(kTavindeviceConvertSource, hdmiout->SetSourceConfiguration(&hdmiConfig));

    fbCaptureCount = numSources;
    fbPlayCount = 2;
    convertCount = numSources;
    videoSrcToConvertDelay = inputRoute.vidDelay[0];
    videoConvertDelay = 1;
    use4kHDMI = true;
    return true;
}

// Leaves use4kHDMI and the counts as they are; only the widget is changed.
void TavinDevice::disableHDMIOutput()
{
    GRV4_CHECK(kTavindeviceConvertSource, hdmiout->DisableOutput());
}
