// The ProRes codec stages: the encoder at the end of a capture route, the decoder at the start of a
// playback route.
#include "tavindevice.h"

#include "grv4check.h"

#include "daxlog.h"

// Sets up the recording or playing end of a route. The capture stages connect the route's sources
// to the encoder or to frame-buffer capture; the play stages clear the route and start it anew
// from the decoder or a player. Each stage first reserves its frames in the main memory region,
// then points the shared proresConfig or frameBufferConfig at them, and only after that configures
// the widget. A stage returns false only when its memory does not fit, and useProRes or
// useFrameBuffer is set only on success.
static const char* const kTavindeviceCodecSource = "tavindevice_codec";

const GRV4VideoSource TavinDevice::srcProDecoder[4] = {GRV4VideoSource(66), GRV4VideoSource(67),
                                                       GRV4VideoSource(68), GRV4VideoSource(69)};

bool TavinDevice::reserveProResBuffer()
{
    // With no frame size there is nothing to reserve: this counts as success and proresBufferStart
    // keeps its earlier value.
    if (proresBufferSize == 0)
        return true;
    // The leading 1ull makes the product 64 bits wide. 300 frames of 16 MiB are 4800 MiB; in 32
    // bits that would wrap to 704 MiB and could seem to fit.
    if (!reserveMain(proresBufferStart, 1ull * unsigned(sequencerDepth) * proresBufferSize)) {
        daxLogOutput(
            DaxLogError, kTavindeviceCodecSource, __LINE__, "Out of Memory at ProRes Buffer Config\n");
        return false;
    }
    return true;
}

// Only the first source's configuration is read, and it stands for the whole picture, so the
// sources of a route with several must agree in format.
bool TavinDevice::setupProResCapture(RouteState& inputRoute)
{
    GRV4VideoConfiguration inConfig = inputRoute.vidConfig[0];
    const int numSources = inputRoute.count;
    if (!reserveProResBuffer())
        return false;
    GRV4_CHECK(kTavindeviceCodecSource, proresConfig.SetFrameBufferBaseAddress(proresBufferStart));
    GRV4_CHECK(kTavindeviceCodecSource, proresConfig.SetFrameBufferSize(proresBufferSize));
    GRV4_CHECK(kTavindeviceCodecSource, proresConfig.SetFrameBufferNumber(0));
    GRV4_CHECK(kTavindeviceCodecSource, proresEncoder->SetConfiguration(&proresConfig));
    GRV4_CHECK(kTavindeviceCodecSource, proresEncoder->SetInputVideoConfiguration(&inConfig));

    // A single source is taken from monSource, and inputs B to D get black so that they do not
    // keep a source from an earlier route. Every other count connects all four entries of
    // vidSource.
    if (numSources == 1) {
        GRV4_CHECK(kTavindeviceCodecSource, proresEncoder->SetVideoSourceA(inputRoute.monSource));
        GRV4_CHECK(kTavindeviceCodecSource, proresEncoder->SetVideoSourceB(GRV4_VideoSource_Black));
        GRV4_CHECK(kTavindeviceCodecSource, proresEncoder->SetVideoSourceC(GRV4_VideoSource_Black));
        GRV4_CHECK(kTavindeviceCodecSource, proresEncoder->SetVideoSourceD(GRV4_VideoSource_Black));
        proresEncoderSrc[0] = inputRoute.monSource;
    } else {
        GRV4_CHECK(kTavindeviceCodecSource, proresEncoder->SetVideoSourceA(inputRoute.vidSource[0]));
        GRV4_CHECK(kTavindeviceCodecSource, proresEncoder->SetVideoSourceB(inputRoute.vidSource[1]));
        GRV4_CHECK(kTavindeviceCodecSource, proresEncoder->SetVideoSourceC(inputRoute.vidSource[2]));
        GRV4_CHECK(kTavindeviceCodecSource, proresEncoder->SetVideoSourceD(inputRoute.vidSource[3]));
        for (int i = 0; i < 4; ++i)
            proresEncoderSrc[i] = inputRoute.vidSource[i];
    }
    // The frame delay is the route's delay plus the encoder's: sources that arrive 3 frames late
    // give a codec delay of 3 and a frame delay of 3 + 2 = 5.
    videoSrcToCodecDelay = inputRoute.vidDelay[0];
    videoCodecDelay = 2;
    videoSrcToFrameDelay = videoSrcToCodecDelay + videoCodecDelay;
    useProRes = true;
    captureConfig = inConfig;
    return true;
}

// Playback has no incoming route, so whatever the caller passes in is replaced by the decoder's
// outputs.
bool TavinDevice::setupProResPlay(RouteState& route)
{
    GRV4VideoConfiguration outputConfig;
    GRV4VideoConfiguration codecConfig;
    GRV4VideoFormat videoFormat = GRV4_VideoFormat_None;
    unsigned numChannels = 0;
    if (!reserveProResBuffer())
        return false;
    GRV4_CHECK(kTavindeviceCodecSource, proresConfig.SetFrameBufferBaseAddress(proresBufferStart));
    GRV4_CHECK(kTavindeviceCodecSource, proresConfig.SetFrameBufferSize(proresBufferSize));
    GRV4_CHECK(kTavindeviceCodecSource, proresConfig.SetFrameBufferNumber(0));
    GRV4_CHECK(kTavindeviceCodecSource, proresDecoder->SetConfiguration(&proresConfig));
    // Read back after SetConfiguration so that it describes the output for this proresConfig. The
    // depth is then set to 10 bits, whatever the decoder reported.
    GRV4_CHECK(kTavindeviceCodecSource, proresDecoder->GetOutputVideoConfiguration(&outputConfig));
    GRV4_CHECK(kTavindeviceCodecSource, outputConfig.SetVideoBitDepth(GRV4_VideoBitDepth_10));
    GRV4_CHECK(kTavindeviceCodecSource, proresConfig.GetVideoFormat(videoFormat));
    // A second configuration object serves only to turn the codec's format into a channel count;
    // outputConfig stays as the decoder gave it.
    GRV4_CHECK(kTavindeviceCodecSource, codecConfig.SetVideoFormat(videoFormat));
    GRV4_CHECK(kTavindeviceCodecSource, codecConfig.GetNumberOfVideoChannels(numChannels));

    route.Clear();
    // Four is the length of srcProDecoder, so a larger channel count is cut to it.
    route.count = int(numChannels < 4 ? numChannels : 4);
    // The decoder is the first element of the path, so its one frame is the whole delay and
    // nothing upstream is added.
    videoCodecDelay = 1;
    for (int i = 0; i < route.count; ++i) {
        route.vidSource[i] = srcProDecoder[i];
        route.vidConfig[i] = outputConfig;
        route.vidDelay[i] = videoCodecDelay;
    }
    route.monSource = route.vidSource[0];
    route.monConfig = route.vidConfig[0];
    route.monDelay = route.vidDelay[0];
    useProRes = true;
    return true;
}

// Entry i is the output of player i. The conversion stages use the same table when they replace a
// route's sources by players.
const GRV4VideoSource TavinDevice::srcFBPlay[4] = {GRV4VideoSource(57), GRV4VideoSource(58), GRV4VideoSource(59),
                                                   GRV4VideoSource(60)};

bool TavinDevice::reserveFrameBuffers(int count)
{
    if (frameBufferSize == 0 || count == 0)
        return true;
    // Each buffer has its own start address. A count above 4 is cut to the length of
    // frameBufferStart, and a failure part way leaves the earlier buffers reserved.
    for (int i = 0; i < 4 && i < count; ++i) {
        if (!reserveMain(frameBufferStart[i], 1ull * unsigned(sequencerDepth) * frameBufferSize)) {
            daxLogOutput(DaxLogError, kTavindeviceCodecSource, __LINE__,
                "Out of Memory at Frame Buffer %d Config\n", i);
            return false;
        }
    }
    return true;
}

bool TavinDevice::setupVideoCapture(RouteState& inputRoute)
{
    GRV4VideoConfiguration inConfig = inputRoute.vidConfig[0];
    GRV4VideoFormat vidFormat = GRV4_VideoFormat_None;
    // Four sources count as one here and raise no warning. Two do raise one, but the set-up goes
    // on and captures the first source.
    const int numSources = inputRoute.count == 4 ? 1 : inputRoute.count;
    if (fbCaptureCount != 1)
        daxLogOutput(DaxLogWarning, kTavindeviceCodecSource, __LINE__,
            "Active frame buffer count %d is not equal to number of channels %d\n", fbCaptureCount, 1);
    if (numSources != 1)
        daxLogOutput(DaxLogWarning, kTavindeviceCodecSource, __LINE__,
            "Number of sources %d is not equal to number of channels %d\n", numSources, 1);
    if (!reserveFrameBuffers(fbCaptureCount))
        return false;
    GRV4_CHECK(kTavindeviceCodecSource, inConfig.GetVideoFormat(vidFormat));
    GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.SetVideoFormat(vidFormat));
    GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.SetFrameBufferBaseAddress(frameBufferStart[0]));
    GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.SetFrameBufferNumber(0));
    GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.SetFrameBufferSize(frameBufferSize));
    // Asked only after the format is set, since the picture size depends on it. It is kept apart
    // from frameBufferSize, the space set aside for each frame.
    GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.GetPictureSize(frameBufferFrameSize));
    // All four capture widgets are configured, but only the first gets a picture. The others are
    // fed black so that none goes on taking a source from an earlier route.
    for (int i = 0; i < 4; ++i) {
        GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.SetFrameBufferBaseAddress(frameBufferStart[i]));
        GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.SetVideoChannel(vidChannel[i]));
        GRV4_CHECK(kTavindeviceCodecSource, fbcapture[i]->SetRegisterSync(GRV4_RegisterSync_Immediate));
        GRV4_CHECK(kTavindeviceCodecSource, fbcapture[i]->SetFrameBufferConfiguration(&frameBufferConfig));
        if (i == 0) {
            GRV4_CHECK(kTavindeviceCodecSource, fbcapture[i]->SetVideoSource(inputRoute.vidSource[i]));
            fbcaptureSrc[i] = inputRoute.vidSource[i];
        } else {
            GRV4_CHECK(kTavindeviceCodecSource, fbcapture[i]->SetVideoSource(GRV4_VideoSource_Black));
        }
        GRV4_CHECK(kTavindeviceCodecSource, fbcapture[i]->SetRegisterSync(GRV4_RegisterSync_Frame));
    }
    // Unlike the encoder, this capture adds no frames: a route delay of 3 gives a frame delay of
    // 3.
    videoSrcToCodecDelay = inputRoute.vidDelay[0];
    videoCodecDelay = 0;
    videoSrcToFrameDelay = videoSrcToCodecDelay;
    captureConfig = inConfig;
    useFrameBuffer = true;
    return true;
}

// No video format is set here, so frameBufferConfig must already hold the one to play; only its
// address, number, size and channel are filled in.
bool TavinDevice::setupVideoPlay(RouteState& route)
{
    GRV4VideoConfiguration outputConfig;
    unsigned vidChannels = 0;
    if (fbPlayCount != 1)
        daxLogOutput(DaxLogWarning, kTavindeviceCodecSource, __LINE__,
            "Active frame buffer count %d is not equal to number of channels %d\n", fbPlayCount, 1);
    GRV4_CHECK(kTavindeviceCodecSource, videoSourceConfig.GetNumberOfVideoChannels(vidChannels));
    if (vidChannels != 1)
        daxLogOutput(DaxLogWarning, kTavindeviceCodecSource, __LINE__,
            "Number of sources %d is not equal to number of channels %d\n", int(vidChannels), 1);
    if (!reserveFrameBuffers(fbPlayCount))
        return false;
    GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.SetFrameBufferBaseAddress(frameBufferStart[0]));
    GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.SetFrameBufferNumber(0));
    GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.SetFrameBufferSize(frameBufferSize));
    GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.GetPictureSize(frameBufferFrameSize));
    const int i = 0;
    GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.SetFrameBufferBaseAddress(frameBufferStart[i]));
    GRV4_CHECK(kTavindeviceCodecSource, frameBufferConfig.SetVideoChannel(vidChannel[i]));
    GRV4_CHECK(kTavindeviceCodecSource, fbplay[i]->SetRegisterSync(GRV4_RegisterSync_Immediate));
    GRV4_CHECK(kTavindeviceCodecSource, fbplay[i]->SetFrameBufferConfiguration(&frameBufferConfig));
    GRV4_CHECK(kTavindeviceCodecSource, fbplay[i]->SetRegisterSync(GRV4_RegisterSync_Frame));
    // The player derives its output from the configuration it was just given, so this read has to
    // come after it.
    GRV4_CHECK(kTavindeviceCodecSource, fbplay[0]->GetVideoConfiguration(&outputConfig));
    GRV4_CHECK(kTavindeviceCodecSource, outputConfig.SetVideoBitDepth(GRV4_VideoBitDepth_10));
    videoCodecDelay = 0;
    // Clear must come before the new entries are written, or it would wipe them.
    route.Clear();
    route.count = 1;
    route.vidSource[0] = srcFBPlay[0];
    route.vidConfig[0] = outputConfig;
    route.vidDelay[0] = 0;
    route.monSource = route.vidSource[0];
    route.monConfig = route.vidConfig[0];
    route.monDelay = route.vidDelay[0];
    useFrameBuffer = true;
    return true;
}
