// Route stages that sit between a route's source and its outputs: test-signal generators, the 4K-to-2K
// scaler, the 1D LUTs and the colour converters; and what finishes a route: idle crosspoint inputs, idle
// players, the encoder gate and the timecode generator.
#include "tavindevice.h"

#include "grv4check.h"

#include "daxlog.h"
#include "daxtimecode.h"

static const char* const kTavindeviceStagesSource = "tavindevice_stages";

// The two generators supply all test streams; setupTsg alternates between these entries.
const GRV4VideoSource TavinDevice::srcGen[2] = {GRV4VideoSource(86), GRV4VideoSource(87)};
const GRV4VideoSource TavinDevice::srcSDIInA[4] = {GRV4VideoSource(71), GRV4VideoSource(74), GRV4VideoSource(77),
                                                   GRV4VideoSource(80)};
// Each B entry is the A entry of the same index plus one: input 2 has 77 and 78. The dual-link
// output tables below follow the same pairing.
const GRV4VideoSource TavinDevice::srcSDIInB[4] = {GRV4VideoSource(72), GRV4VideoSource(75), GRV4VideoSource(78),
                                                   GRV4VideoSource(81)};
const GRV4VideoSource TavinDevice::srcDLIn[4] = {GRV4VideoSource(29), GRV4VideoSource(30), GRV4VideoSource(31),
                                                 GRV4VideoSource(32)};
// Entry i must be the output of lut[i], because setupLUT feeds lut[i] and then puts srcLUT[i] into
// the route in its place. Entries 0 to 3 serve the video streams and entry 4 the monitor. srcCSC
// has the same tie to csc[i].
const GRV4VideoSource TavinDevice::srcLUT[5] = {GRV4VideoSource(9), GRV4VideoSource(10), GRV4VideoSource(11),
                                                GRV4VideoSource(12), GRV4VideoSource(13)};
const GRV4VideoSource TavinDevice::srcCSC[5] = {GRV4VideoSource(14), GRV4VideoSource(15), GRV4VideoSource(16),
                                                GRV4VideoSource(17), GRV4VideoSource(18)};
const GRV4VideoSource TavinDevice::srcDLOutA[5] = {GRV4VideoSource(33), GRV4VideoSource(35), GRV4VideoSource(37),
                                                   GRV4VideoSource(39), GRV4VideoSource(41)};
const GRV4VideoSource TavinDevice::srcDLOutB[5] = {GRV4VideoSource(34), GRV4VideoSource(36), GRV4VideoSource(38),
                                                   GRV4VideoSource(40), GRV4VideoSource(42)};
const GRV4VideoSource TavinDevice::srcScaler[1] = {GRV4VideoSource(82)};
const GRV4VideoSource TavinDevice::srcTCB[1] = {GRV4VideoSource(88)};

// Starts a route from the generators instead of a real input. It programs both generators from
// videoSourceConfig, rebuilds the route from scratch and then sets the format flags. Driver errors
// do not stop it, so the result is true in every case.
bool TavinDevice::setupTsg(RouteState& route, DaxId pattern)
{
    unsigned numSources = 0;
    GRV4_CHECK(kTavindeviceStagesSource, videoSourceConfig.GetNumberOfVideoChannels(numSources));
    // The route holds four streams at most, whatever the driver reports.
    if (numSources > 4)
        numSources = 4;
    GRV4_CHECK(kTavindeviceStagesSource, tsg[0]->SetVideoConfiguration(&videoSourceConfig));
    GRV4_CHECK(kTavindeviceStagesSource, tsg[1]->SetVideoConfiguration(&videoSourceConfig));
    const char* colour = videoSourceConfig.IsColorSpaceRGB() ? "RGB" : "YUV";

    if (pattern.value() == DaxIdBlack) {
        GRV4_CHECK(kTavindeviceStagesSource, tsg[0]->WriteBlackMatte());
        GRV4_CHECK(kTavindeviceStagesSource, tsg[1]->WriteBlackMatte());
        daxLogOutput(DaxLogInfo, kTavindeviceStagesSource, __LINE__,
            "Test signal generator set to %s black\n", colour);
    } else if (pattern.value() == DaxIdColorBars75) {
        // With four streams the second generator gets a different first argument from the first
        // one; with fewer streams both draw the same bars. Any pattern other than black or 75%
        // bars ends up in the 100% branch.
        GRV4_CHECK(kTavindeviceStagesSource, tsg[0]->WriteColorBars(0, true));
        if (numSources == 4)
            GRV4_CHECK(kTavindeviceStagesSource, tsg[1]->WriteColorBars(1, true));
        else
            GRV4_CHECK(kTavindeviceStagesSource, tsg[1]->WriteColorBars(0, true));
        daxLogOutput(DaxLogInfo, kTavindeviceStagesSource, __LINE__,
            "Test signal generator set to 75%% %s color bars\n", colour);
    } else {
        GRV4_CHECK(kTavindeviceStagesSource, tsg[0]->WriteColorBars(0, false));
        if (numSources == 4)
            GRV4_CHECK(kTavindeviceStagesSource, tsg[1]->WriteColorBars(1, false));
        else
            GRV4_CHECK(kTavindeviceStagesSource, tsg[1]->WriteColorBars(0, false));
        daxLogOutput(DaxLogInfo, kTavindeviceStagesSource, __LINE__,
            "Test signal generator set to 100%% %s color bars\n", colour);
    }

    // Clearing comes before the new entries are filled in, so no source or delay from an earlier
    // route survives in slots this one does not use.
    route.Clear();
    route.count = int(numSources);
    for (unsigned i = 0; i < numSources; ++i) {
        // Streams 0 and 2 come from generator 0, streams 1 and 3 from generator 1, which is why a
        // four-stream picture needs both programmed.
        route.vidSource[i] = srcGen[i % 2];
        route.vidConfig[i] = videoSourceConfig;
    }
    route.monSource = srcGen[0];
    route.monConfig = videoSourceConfig;

    // These flags describe the route just built. setupCSC relies on is4K to choose its quad path,
    // so they must be set before the later stages run.
    isRGB = videoSourceConfig.IsColorSpaceRGB();
    const unsigned duration = videoSourceConfig.GetVideoFrameRateDuration();
    // Integer division is precise enough here: 60000/1001 gives 59 and counts, 30000/1001 gives 29
    // and does not. A rate of 50 also passes. The zero test guards the division.
    is60p = duration != 0 && videoSourceConfig.GetVideoFrameRateScale() / duration > 30;
    is4K = numSources == 4;
    isPsf = isConfigPsf(videoSourceConfig);
    return true;
}

// Feeds four streams to the scaler and, as asked, puts its single output into the video slots, the
// monitor slot or both. With only replaceMonitor the outputs keep the four full streams while the
// monitor shows the scaled picture. The output route begins as a copy, so whatever is not replaced
// passes through.
bool TavinDevice::setupScaler(RouteState& inputRoute, RouteState& outputRoute, bool replaceSources,
                              bool replaceMonitor)
{
    // Read before any slot is written. If both parameters name the same route, the loop below
    // would otherwise add the scaler delay again for each slot.
    const int d0 = inputRoute.vidDelay[0];
    outputRoute = inputRoute;
    // Any other stream count is reported by log and alarm but is not treated as a failure: the
    // route passes on unscaled and the scaler is not programmed.
    if (inputRoute.count != 4) {
        daxLogOutput(DaxLogWarning, kTavindeviceStagesSource, __LINE__, "Scaler has only %d sources\n",
            inputRoute.count);
        raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning,
            QStringLiteral("Scaler has only %1 sources").arg(inputRoute.count), kTavindeviceStagesSource,
            __LINE__);
        return true;
    }
    GRV4VideoConfiguration outConfig;
    GRV4_CHECK(kTavindeviceStagesSource, scaler->SetBaseAddress(scalerBufferStart));
    GRV4_CHECK(kTavindeviceStagesSource, scaler->SetConfiguration(&inputRoute.vidConfig[0]));
    // The output configuration follows from the input configuration, so it can only be asked for
    // once SetConfiguration has been called.
    GRV4_CHECK(kTavindeviceStagesSource, scaler->GetVideoOutputConfiguration(&outConfig));
    GRV4_CHECK(kTavindeviceStagesSource, scaler->SetVideoSourceA(inputRoute.vidSource[0]));
    GRV4_CHECK(kTavindeviceStagesSource, scaler->SetVideoSourceB(inputRoute.vidSource[1]));
    GRV4_CHECK(kTavindeviceStagesSource, scaler->SetVideoSourceC(inputRoute.vidSource[2]));
    GRV4_CHECK(kTavindeviceStagesSource, scaler->SetVideoSourceD(inputRoute.vidSource[3]));
    // Recording the sources marks the scaler inputs as taken; routeUnusedInputs would otherwise
    // redirect them.
    for (int i = 0; i < 4; ++i)
        scalerSrc[i] = inputRoute.vidSource[i];
    videoScalerDelay = 1;

    if (replaceSources) {
        // Every slot up to the capacity is overwritten, so none of the former quad streams remains
        // behind the new count of 1. With an input delay of 2 each slot ends up at 3.
        for (int i = 0; i < outputRoute.capacity; ++i) {
            outputRoute.vidSource[i] = srcScaler[0];
            outputRoute.vidConfig[i] = outConfig;
            outputRoute.vidDelay[i] = d0 + videoScalerDelay;
        }
        outputRoute.count = 1;
    }
    if (replaceMonitor) {
        outputRoute.monSource = srcScaler[0];
        outputRoute.monConfig = outConfig;
        // Built on the video stream's delay and not on the monitor's own, because the scaler is
        // fed from the video slots.
        outputRoute.monDelay = d0 + videoScalerDelay;
    }
    return true;
}

// Inserts LUTs into the video streams, the monitor path or both. A LUT replaces only the source in
// a slot; the configuration stays, since RGB goes in and RGB comes out. The monitor LUT is fed
// from the incoming monitor source, so the monitor does not pass through the source LUTs even when
// both are enabled.
bool TavinDevice::setupLUT(RouteState& inputRoute, RouteState& outputRoute, bool sourceLUT, bool monitorLUT)
{
    outputRoute = inputRoute;
    if (sourceLUT) {
        // Only stream 0 is checked and stands for all of them. Returning here also leaves the
        // monitor LUT out, even if it was requested.
        if (!outputRoute.vidConfig[0].IsColorSpaceRGB()) {
            daxLogOutput(
                DaxLogWarning, kTavindeviceStagesSource, __LINE__, "LUT source color space not RGB\n");
            raiseAlarm(DaxIdAlarmLUT, DaxAlarm::Error, QStringLiteral("LUT source color space not RGB"),
                kTavindeviceStagesSource, __LINE__);
            return true;
        }
        daxLogOutput(DaxLogInfo, kTavindeviceStagesSource, __LINE__, "Enable source LUT\n");
        // With one stream, LUT 0 is fed and LUTs 1 to 3 get black. Those three are not entered in
        // lutSrc, so routeUnusedInputs may still point them elsewhere.
        for (int i = 0; i < outputRoute.capacity && i < 4; ++i) {
            if (i < outputRoute.count) {
                GRV4_CHECK(kTavindeviceStagesSource, lut[i]->SetVideoSource(inputRoute.vidSource[i]));
                lutSrc[i] = outputRoute.vidSource[i];
                outputRoute.vidSource[i] = srcLUT[i];
            } else {
                GRV4_CHECK(kTavindeviceStagesSource, lut[i]->SetVideoSource(GRV4_VideoSource_Black));
            }
        }
    }
    if (monitorLUT) {
        if (outputRoute.monConfig.IsColorSpaceRGB()) {
            daxLogOutput(DaxLogInfo, kTavindeviceStagesSource, __LINE__, "Enable monitor LUT\n");
            // A black monitor stays black: the LUT is parked on black and the route keeps its
            // source, with no claim in lutSrc.
            if (outputRoute.monSource == GRV4_VideoSource_Black) {
                GRV4_CHECK(kTavindeviceStagesSource, lut[4]->SetVideoSource(GRV4_VideoSource_Black));
            } else {
                GRV4_CHECK(kTavindeviceStagesSource, lut[4]->SetVideoSource(inputRoute.monSource));
                lutSrc[4] = outputRoute.monSource;
                outputRoute.monSource = srcLUT[4];
            }
        } else {
            daxLogOutput(
                DaxLogWarning, kTavindeviceStagesSource, __LINE__, "LUT monitor color space not RGB\n");
            raiseAlarm(DaxIdAlarmLUT, DaxAlarm::Warning, QStringLiteral("LUT monitor color space not RGB"),
                kTavindeviceStagesSource, __LINE__);
        }
    }
    return true;
}

// Converts the video streams in the one direction that applies and leaves the monitor slot as it
// came. Stream 0 decides what the input is. An input already in the wanted colour space passes
// through as a plain copy, so the call can be made without checking first.
bool TavinDevice::setupCSC(RouteState& inputRoute, RouteState& outputRoute, bool toYUV, bool toRGB)
{
    const int count = inputRoute.count;
    const int capacity = inputRoute.capacity;
    GRV4VideoConfiguration cscConfig = inputRoute.vidConfig[0];
    outputRoute = inputRoute;
    if (count == 0) {
        daxLogOutput(
            DaxLogWarning, kTavindeviceStagesSource, __LINE__, "No sources to color space convert\n");
        raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning,
            QStringLiteral("No sources to color space convert"), kTavindeviceStagesSource, __LINE__);
        return true;
    }
    const bool rgb = cscConfig.IsColorSpaceRGB();
    // Only RGB input can count as full range, so conversions from YUV started here use the SMPTE
    // range preset.
    const bool fullRange = rgb && cscConfig.IsColorRangeFull();
    // YUV input with only toYUV set needs no work. With both flags set the colour space is always
    // swapped.
    if (!((toYUV && rgb) || (toRGB && !rgb)))
        return true;

    // In the quad case all four streams share one matrix and one configuration, taken from stream
    // 0, since they are parts of the same picture.
    if (is4K && count == 4) {
        if (!(rgb ? configQuadRGBtoYUV(fullRange) : configQuadYUVtoRGB(fullRange)))
            return false;
        if (rgb) {
            GRV4_CHECK(kTavindeviceStagesSource, cscConfig.SetVideoColorSpace(GRV4_VideoColorSpace_YUV709));
            GRV4_CHECK(kTavindeviceStagesSource, cscConfig.SetVideoSampling(GRV4_VideoSampling_422));
        } else {
            GRV4_CHECK(kTavindeviceStagesSource, cscConfig.SetVideoColorSpace(GRV4_VideoColorSpace_RGB));
            GRV4_CHECK(kTavindeviceStagesSource, cscConfig.SetVideoSampling(GRV4_VideoSampling_444));
        }
        for (int i = 0; i < 4; ++i) {
            const GRV4VideoSource source = inputRoute.vidSource[i];
            GRV4_CHECK(kTavindeviceStagesSource, csc[i]->SetCSC_InputSelect(inputRoute.vidSource[i]));
            cscSrc[i] = source;
            outputRoute.vidSource[i] = srcCSC[i];
            outputRoute.vidConfig[i] = cscConfig;
        }
        return true;
    }

    // Outside the quad case each stream keeps its own configuration and has just colour space and
    // sampling changed. Slots past the count are set to black at both ends, in the route and at
    // the converter input. The fifth converter is not touched by this stage.
    for (int i = 0; i < capacity && i < 4; ++i) {
        if (i < count) {
            if (!(rgb ? configRGBtoYUV(unsigned(i), fullRange) : configYUVtoRGB(unsigned(i), fullRange)))
                return false;
            const GRV4VideoSource source = inputRoute.vidSource[i];
            GRV4_CHECK(kTavindeviceStagesSource, csc[i]->SetCSC_InputSelect(inputRoute.vidSource[i]));
            cscSrc[i] = source;
            outputRoute.vidSource[i] = srcCSC[i];
            if (rgb) {
                GRV4_CHECK(kTavindeviceStagesSource,
                    outputRoute.vidConfig[i].SetVideoColorSpace(GRV4_VideoColorSpace_YUV709));
                GRV4_CHECK(kTavindeviceStagesSource,
                    outputRoute.vidConfig[i].SetVideoSampling(GRV4_VideoSampling_422));
            } else {
                GRV4_CHECK(kTavindeviceStagesSource,
                    outputRoute.vidConfig[i].SetVideoColorSpace(GRV4_VideoColorSpace_RGB));
                GRV4_CHECK(kTavindeviceStagesSource,
                    outputRoute.vidConfig[i].SetVideoSampling(GRV4_VideoSampling_444));
            }
        } else {
            outputRoute.vidSource[i] = GRV4_VideoSource_Black;
            GRV4_CHECK(kTavindeviceStagesSource, csc[i]->SetCSC_InputSelect(GRV4_VideoSource_Black));
        }
    }
    return true;
}

namespace {

// One converter programmed for a direction; the matrix is shared by the quad forms.
void programCSC(GRV4CSCWidget* converter, bool rgbToYuv, const GRV4CSCMatrix& matrix)
{
    GRV4CSCWidget* csc[1] = {converter};
    const int index = 0;
    // The pixel formats have to agree with what setupCSC writes into the route: 4:4:4 for RGB and
    // 4:2:2 for YUV.
    if (rgbToYuv) {
        GRV4_CHECK(kTavindeviceStagesSource, csc[index]->SetInputPixelFormat(GRV4_CSC_PixelFormat_RGB444));
        GRV4_CHECK(kTavindeviceStagesSource, csc[index]->SetOutputPixelFormat(GRV4_CSC_PixelFormat_YC422));
    } else {
        GRV4_CHECK(kTavindeviceStagesSource, csc[index]->SetInputPixelFormat(GRV4_CSC_PixelFormat_YC422));
        GRV4_CHECK(kTavindeviceStagesSource, csc[index]->SetOutputPixelFormat(GRV4_CSC_PixelFormat_RGB444));
    }
    GRV4_CHECK(kTavindeviceStagesSource, csc[index]->SetCSC(matrix));
    GRV4_CHECK(kTavindeviceStagesSource, csc[index]->SetChromaFilterSelect(GRV4_CSC_ChromaFilterSelect_Full));
    GRV4_CHECK(
        kTavindeviceStagesSource, csc[index]->SetChromaFilterEdgeMode(GRV4_CSC_ChromaFilterEdge_Extend));
}

GRV4CSCMatrix presetMatrix(bool rgbToYuv, bool fullRange)
{
    GRV4CSCMatrix matrix(GRV4_CSCMatrix_Preset_Identity);
    // The identity preset is only a starting value and is replaced at once. Full-range RGB to YUV
    // selects 3 and SMPTE range 5; in the other direction they are 7 and 9.
    matrix.InitMatrix(rgbToYuv ? (fullRange ? 3 : 5) : (fullRange ? 7 : 9));
    return matrix;
}

} // namespace

bool TavinDevice::configRGBtoYUV(unsigned index, bool fullRange)
{
    const GRV4CSCMatrix matrix = presetMatrix(true, fullRange);
    daxLogOutput(DaxLogInfo, kTavindeviceStagesSource, __LINE__,
        fullRange ? "CSC RGB to YUV output %d full range\n" : "CSC RGB to YUV output %d SMPTE range\n",
        int(index));
    // There are five converters, so an index of 5 or more is logged but programs nothing, and the
    // result is still true. The same holds for configYUVtoRGB.
    if (index < 5)
        programCSC(csc[index], true, matrix);
    return true;
}

bool TavinDevice::configYUVtoRGB(unsigned index, bool fullRange)
{
    const GRV4CSCMatrix matrix = presetMatrix(false, fullRange);
    daxLogOutput(DaxLogInfo, kTavindeviceStagesSource, __LINE__,
        fullRange ? "CSC YUV to RGB output %d full range\n" : "CSC YUV to RGB output %d SMPTE range\n",
        int(index));
    if (index < 5)
        programCSC(csc[index], false, matrix);
    return true;
}

bool TavinDevice::configQuadRGBtoYUV(bool fullRange)
{
    const GRV4CSCMatrix matrix = presetMatrix(true, fullRange);
    daxLogOutput(DaxLogInfo, kTavindeviceStagesSource, __LINE__,
        fullRange ? "CSC RGB to YUV output quad full range\n" : "CSC RGB to YUV output quad SMPTE range\n");
    for (int i = 0; i < 4; ++i)
        programCSC(csc[i], true, matrix);
    return true;
}

bool TavinDevice::configQuadYUVtoRGB(bool fullRange)
{
    const GRV4CSCMatrix matrix = presetMatrix(false, fullRange);
    daxLogOutput(DaxLogInfo, kTavindeviceStagesSource, __LINE__,
        fullRange ? "CSC YUV to RGB output quad full range\n" : "CSC YUV to RGB output quad SMPTE range\n");
    for (int i = 0; i < 4; ++i)
        programCSC(csc[i], false, matrix);
    return true;
}

// Gives every input that no stage has claimed a defined source. Zero in a tracking table means
// unclaimed, so this must run after the stages have entered their sources; run earlier, it would
// redirect inputs that are about to be used. The tables are not changed here, so a later call can
// move the same idle inputs again.
void TavinDevice::routeUnusedInputs(GRV4VideoSource src)
{
    for (int i = 0; i < 5; ++i)
        if (cscSrc[i] == 0)
            GRV4_CHECK(kTavindeviceStagesSource, csc[i]->SetCSC_InputSelect(src));
    for (int i = 0; i < 5; ++i)
        if (dloutSrc[i] == 0)
            GRV4_CHECK(kTavindeviceStagesSource, dlout[i]->SetVideoSource(src));
    for (int i = 0; i < 4; ++i)
        if (fbcaptureSrc[i] == 0)
            GRV4_CHECK(kTavindeviceStagesSource, fbcapture[i]->SetVideoSource(src));
    for (int i = 0; i < 5; ++i)
        if (lutSrc[i] == 0)
            GRV4_CHECK(kTavindeviceStagesSource, lut[i]->SetVideoSource(src));
    // The encoder and scaler have a separate setter for each input, so their four entries are
    // tested one by one.
    if (proresEncoderSrc[0] == 0)
        GRV4_CHECK(kTavindeviceStagesSource, proresEncoder->SetVideoSourceA(src));
    if (proresEncoderSrc[1] == 0)
        GRV4_CHECK(kTavindeviceStagesSource, proresEncoder->SetVideoSourceB(src));
    if (proresEncoderSrc[2] == 0)
        GRV4_CHECK(kTavindeviceStagesSource, proresEncoder->SetVideoSourceC(src));
    if (proresEncoderSrc[3] == 0)
        GRV4_CHECK(kTavindeviceStagesSource, proresEncoder->SetVideoSourceD(src));
    if (scalerSrc[0] == 0)
        GRV4_CHECK(kTavindeviceStagesSource, scaler->SetVideoSourceA(src));
    if (scalerSrc[1] == 0)
        GRV4_CHECK(kTavindeviceStagesSource, scaler->SetVideoSourceB(src));
    if (scalerSrc[2] == 0)
        GRV4_CHECK(kTavindeviceStagesSource, scaler->SetVideoSourceC(src));
    if (scalerSrc[3] == 0)
        GRV4_CHECK(kTavindeviceStagesSource, scaler->SetVideoSourceD(src));
    if (hdmioutSrc == 0)
        GRV4_CHECK(kTavindeviceStagesSource, hdmiout->SetVideoSourceA(src));
    if (panelSrc == 0)
        GRV4_CHECK(kTavindeviceStagesSource, panel->SetVideoSource(src));
    if (tcbSrc == 0)
        GRV4_CHECK(kTavindeviceStagesSource, tcb->SetVideoSource(src));
}

// Players are used from index 0 upwards. With fbPlayCount at 1, players 1 to 3 are disabled; at 0
// all four are, and at 4 none.
void TavinDevice::disableUnusedFBPlay()
{
    for (int i = 0; i < 4; ++i)
        if (i >= fbPlayCount)
            GRV4_CHECK(kTavindeviceStagesSource, fbplay[i]->SetVideoMode(GRV4_FrameBufferVideoMode_Disable));
}

// Acts only on a change of state, so repeated requests do not reach the encoder again.
// encoderEnabled has to follow each switch made here, or the next request would be compared with a
// stale value.
void TavinDevice::enableEncoder(bool enable)
{
    if (!proresEncoder || enable == encoderEnabled)
        return;
    GRV4_CHECK(kTavindeviceStagesSource, proresEncoder->SetEncodeEnable(enable));
    encoderEnabled = enable;
}

// Loads a start value into the generator without changing whether it runs; that is left to
// tcgStart and tcgStop. A missing generator or an invalid timecode is logged and leaves the
// current value in place.
void TavinDevice::tcgJam(const DaxTimecode& tc)
{
    if (!tcg) {
        daxLogOutput(DaxLogError, kTavindeviceStagesSource, __LINE__, "Jam Failed: TCG is NULL\n");
        return;
    }
    if (!tc.isValid()) {
        daxLogOutput(DaxLogError, kTavindeviceStagesSource, __LINE__, "Jam Failed: TC is invalid\n");
        return;
    }
    // The adjustment works on a copy because the caller's timecode is const, and it has to come
    // before packing so that the two words carry the adjusted value.
    DaxTimecode wire = tc;
    wire.makeWireValid();
    const DaxTimecodePacked tcPack = wire.toPackedType2();
    GRV4_CHECK(kTavindeviceStagesSource, tcg->SetTimeCode(tcPack.word1, tcPack.word2));
}

// Without a generator this does nothing and logs nothing, unlike tcgJam; the same goes for
// tcgStop.
void TavinDevice::tcgStart()
{
    if (tcg)
        GRV4_CHECK(kTavindeviceStagesSource, tcg->SetRunEnable(true));
}

void TavinDevice::tcgStop()
{
    if (tcg)
        GRV4_CHECK(kTavindeviceStagesSource, tcg->SetRunEnable(false));
}
