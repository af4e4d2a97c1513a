// The route's ends: the SDI input path, the four SDI outputs and the monitor path (panel, burner, SDI
// output 5, HDMI).
#include "tavindevice.h"

#include "grv4check.h"
#include "inputconfig.h"

#include "daxlog.h"

#include <algorithm>

// Programs both ends of a video route on the board. setupInput() finds the SDI signal, corrects
// its format and fills a RouteState with sources and configurations; setupOutput() wires the
// route's video sources to the first four SDI outputs, and setupMonitor() wires its monitor source
// to the panel, SDI output 5 and HDMI. setupMonitor() also reads is4K, which setupInput() sets,
// and the panel buffer address from initMemoryMap(), so those must run first. The chosen sources
// are kept in members such as dloutSrc and hdmioutSrc.
static const char* const kTavindevicePathsSource = "tavindevice_paths";

namespace {

// One row of a format translation. The numbers are GRV4VideoFormat values, and their size, scan
// and rate can be read from the modeInfo table in tavindevice_memory.cpp.
struct FormatSwap
{
    int from;
    int to;
};

// Interlaced 1080 formats: two single links carry one high-rate YCbCr picture, or one PsF picture.
constexpr FormatSwap highRateOf[] = {{18, 33}, {19, 34}, {20, 35}, {36, 51}, {37, 52}, {38, 53}};
// Same size and frame rate, different scan: 18 is 1920x1080 interlaced at 25 and 23 is the PsF
// format at 25.
constexpr FormatSwap psfOf[] = {{18, 23}, {19, 24}, {20, 25}, {36, 41}, {37, 42}, {38, 43}};
// Halves the rate: 33 is 1920x1080 at 50 and becomes 23, PsF at 25.
constexpr FormatSwap psfOfHighRate[] = {{33, 23}, {34, 24}, {35, 25}, {51, 41}, {52, 42}, {53, 43}};

// A format without a row comes back unchanged, so callers can apply a table without checking
// first. With psfOf, 18 gives 23 while 21 stays 21. Callers that must tell the two cases apart
// pass found.
int swapFormat(const FormatSwap (&table)[6], int format, bool* found = nullptr)
{
    for (const FormatSwap& row : table) {
        if (row.from == format) {
            if (found)
                *found = true;
            return row.to;
        }
    }
    if (found)
        *found = false;
    return format;
}

} // namespace

bool TavinDevice::isDLIn(GRV4VideoSource source)
{
    for (GRV4VideoSource s : srcDLIn)
        if (s == source)
            return true;
    return false;
}

// Works in stages that build on each other: count the usable inputs, settle crop, correct the
// format for the way the links are combined, wire the dual link widgets, then publish the route. A
// missing signal is not treated as a failure; the route is then built from the last known source
// configuration.
bool TavinDevice::setupInput(RouteState& inputRoute)
{
    // YCbCr is the default, meaning neither RGB nor raw was selected.
    const bool isInputModeYUV = !isInputModeRGB && !isInputModeRaw;
    const bool crop4K = setup.videoInConvert().value() == DaxIdConvert4KCropQHD;
    const bool crop2K = setup.videoInConvert().value() == DaxIdConvert2KCropHD;
    const bool forcePSF = setup.forcePSFEncode();
    const bool ignoreANC = setup.videoInputIgnoreANC();
    unsigned numInputs = inputModeCount == 0 ? 1u : unsigned(inputModeCount);
    const unsigned maxInputs = 4;
    int sourceCount = 0;
    // Taken before Clear(), so the limits further down use the capacity the caller handed in.
    const int capacity = inputRoute.capacity;
    bool inputDetected = false;
    GRV4VideoSource sources[4] = {GRV4_VideoSource_Black, GRV4_VideoSource_Black, GRV4_VideoSource_Black,
                                  GRV4_VideoSource_Black};
    inputRoute.Clear();

    if (numInputs > maxInputs) {
        daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
            "More inputs %d than sdi input widgets %d\n", int(numInputs), int(maxInputs));
        numInputs = maxInputs;
    }

    // The array holds the scan results per connector. The single inputStatus describes input 0, or
    // the stored configuration, and is needed later for the crop query and the VPID test.
    GRV4SDIInputStatus inStatus[4];
    GRV4SDIInputStatus inputStatus;
    unsigned activeInput = 0;
    // A stored InputConfig replaces the hardware scan. The cast gives null when the private data
    // is absent or of another type, and the scan then runs.
    if (const auto* inputConfig = dynamic_cast<const InputConfig*>(state.privateData())) {
        daxLogOutput(DaxLogInfo, kTavindevicePathsSource, __LINE__, "Using state input config\n");
        inputStatus = inputConfig->inputStatus();
        videoInputConfig = inputStatus.videoConfig;
        videoInputTransport = inputStatus.sdiTransport;
        // Never more inputs than the board has.
        activeInput = unsigned(std::clamp(inputConfig->activeInputs(), 0, int(maxInputs)));
    } else {
        daxLogOutput(DaxLogInfo, kTavindevicePathsSource, __LINE__, "Scanning sdi inputs\n");
        GRV4VideoFormat sdiFormat = GRV4_VideoFormat_None;
        GRV4VideoColorSpace sdiColor = GRV4_VideoColorSpace_YUV709;
        GRV4TransportMap sdiMap = GRV4_TransportMap_Default;
        // Counts usable inputs from the first one upwards. Leaving the loop early keeps
        // activeInput at the index that failed, which is also the number of good inputs before it:
        // if 0 and 1 are good and 2 is invalid, the count is 2 and input 3 is not looked at.
        for (activeInput = 0; activeInput < numInputs && activeInput < maxInputs; ++activeInput) {
            // The second argument is the colour preference that goes with ignoring VPID, and raw
            // counts as RGB here.
            GRV4_CHECK(kTavindevicePathsSource,
                sdiin[activeInput]->SetIgnoreVPID(ignoreANC, isInputModeRGB || isInputModeRaw));
            GRV4_CHECK(kTavindevicePathsSource, sdiin[activeInput]->GetInputStatus(inStatus[activeInput]));
            if (!inStatus[activeInput].valid) {
                daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
                    "SDI input index %d invalid!!!!\n", int(activeInput));
                break;
            }
            // Input 0 is the reference: its configuration describes the whole picture, and the
            // later inputs are just compared with it.
            if (activeInput == 0) {
                GRV4_CHECK(kTavindevicePathsSource, inStatus[0].videoConfig.GetVideoFormat(sdiFormat));
                GRV4_CHECK(kTavindevicePathsSource, inStatus[0].videoConfig.GetVideoColorSpace(sdiColor));
                GRV4_CHECK(kTavindevicePathsSource, inStatus[0].sdiTransport.GetTransportMap(sdiMap));
                videoInputConfig = inStatus[0].videoConfig;
                videoInputTransport = inStatus[0].sdiTransport;
                inputStatus = inStatus[0];
                daxLogOutput(DaxLogInfo, kTavindevicePathsSource, __LINE__,
                    "SDI input hardware present %d  valid %d  vpid present %d  valid %d\n",
                    int(inputStatus.hardwarePresent), int(inputStatus.valid), int(inputStatus.vpidPresent),
                    int(inputStatus.vpidValid));
            } else {
                GRV4VideoFormat vidFormat = GRV4_VideoFormat_None;
                GRV4VideoColorSpace vidColor = GRV4_VideoColorSpace_YUV709;
                GRV4TransportMap vidMap = GRV4_TransportMap_Default;
                GRV4_CHECK(
                    kTavindevicePathsSource, inStatus[activeInput].videoConfig.GetVideoFormat(vidFormat));
                GRV4_CHECK(
                    kTavindevicePathsSource, inStatus[activeInput].videoConfig.GetVideoColorSpace(vidColor));
                GRV4_CHECK(
                    kTavindevicePathsSource, inStatus[activeInput].sdiTransport.GetTransportMap(vidMap));
                // The inputs are to be combined into one route with one shared configuration, so a
                // differing format, colour space or transport ends the count before this input.
                if (vidFormat != sdiFormat || vidColor != sdiColor || vidMap != sdiMap) {
                    daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
                        "SDI input index %d does not match input index 0\n", int(activeInput));
                    // The alarm text counts from 1 and the log line from 0: index 1 is reported
                    // here as input 2.
                    raiseAlarm(DaxIdAlarmInputError, DaxAlarm::Error,
                        QStringLiteral("SDI input index %1 does not match input 1").arg(activeInput + 1),
                        kTavindevicePathsSource, __LINE__);
                    break;
                }
            }
        }
    }

    if (activeInput != 0) {
        raiseAlarm(DaxIdAlarmNoVideoInput, DaxAlarm::Clear, QString(), kTavindevicePathsSource, __LINE__);
        inputDetected = true;
    } else {
        // Without a signal the route still gets one source, described by videoSourceConfig, so the
        // rest of the method has a valid configuration and count to work with.
        daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__, "No SDI input detected\n");
        videoInputConfig = videoSourceConfig;
        videoInputTransport = GRV4SDITransport(videoInputConfig, 0, 0);
        activeInput = 1;
    }
    // Alarms about the signal only make sense when there is one.
    auto alarm = [&](int id, DaxAlarm::AlarmLevel level, const QString& text, int line) {
        // The line number is passed in by the caller, so an alarm points at the check that raised
        // it and not at this helper.
        if (inputDetected)
            raiseAlarm(id, level, text, kTavindevicePathsSource, line);
    };

    // From here numInputs is what was found, not what was configured. It can go up as well as
    // down: a stored configuration with four active inputs overrides a configured count of two.
    if (activeInput != numInputs) {
        daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
            "SDI input count %d does not match config input count %d\n", int(activeInput), int(numInputs));
        numInputs = activeInput;
    }
    if (ignoreANC)
        daxLogOutput(DaxLogInfo, kTavindevicePathsSource, __LINE__, "SDI input ignoring VPID, prefer %s\n",
            isInputModeRGB || isInputModeRaw ? "RGB" : "YUV");

    // Range and bit depth are set here and not taken from the detected signal.
    GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.SetVideoColorRange(GRV4_VideoColorRange_SMPTE));
    GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.SetVideoBitDepth(GRV4_VideoBitDepth_10));
    unsigned width = 0;
    unsigned height = 0;
    GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.GetVideoWidth(width));
    GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.GetVideoHeight(height));

    // A dual link picture needs two connectors. With one present, the pair is wired anyway and a
    // warning raised; with four, just the first pair is used. Dual link input therefore leaves
    // here with two or three connectors, and four from now on means four single pictures.
    if (videoInputTransport.IsTransportDualLink() && numInputs <= 1) {
        daxLogOutput(
            DaxLogWarning, kTavindevicePathsSource, __LINE__, "Dual link input missing second link\n");
        numInputs = 2;
        alarm(DaxIdAlarmInputError, DaxAlarm::Warning, QStringLiteral("Dual link input missing second link"),
              __LINE__);
    } else if (videoInputTransport.IsTransportDualLink() && numInputs == 4) {
        numInputs = 2;
    }

    bool cropped = false;
    GRV4SDIInputStatus cropStatus;
    if (numInputs == 4) {
        // Four inputs form a quad picture only from 1080-line quarters. With other heights, 720
        // for instance, input 0 alone is used.
        if (height != 1080) {
            numInputs = 1;
        } else if (!isInputModeRaw && crop4K && width == 2048) {
            // Each input is half as wide as the quad picture, so it is trimmed on one side, with
            // inputs 0 and 2 using the opposite side from 1 and 3. A centre crop would cut columns
            // out where the halves meet.
            GRV4_CHECK(kTavindevicePathsSource, sdiin[0]->Set2kVideoCropMode(GRV4_VideoCropMode_Right));
            GRV4_CHECK(kTavindevicePathsSource, sdiin[1]->Set2kVideoCropMode(GRV4_VideoCropMode_Left));
            GRV4_CHECK(kTavindevicePathsSource, sdiin[2]->Set2kVideoCropMode(GRV4_VideoCropMode_Right));
            GRV4_CHECK(kTavindevicePathsSource, sdiin[3]->Set2kVideoCropMode(GRV4_VideoCropMode_Left));
            GRV4_CHECK(kTavindevicePathsSource, sdiin[0]->GetCropStatus(&cropStatus, &inputStatus));
            // The cropped configuration replaces the detected one, so the format swaps, the
            // widgets and the published route below all use the cropped picture.
            videoInputConfig = cropStatus.videoConfig;
            videoInputTransport = cropStatus.sdiTransport;
            cropped = true;
            daxLogOutput(DaxLogInfo, kTavindevicePathsSource, __LINE__, "Crop 4k input\n");
        }
    } else if (!isInputModeRaw && crop2K && width == 2048) {
        // Without a quad picture each input is a full picture in width, so the crop is centred.
        GRV4_CHECK(kTavindevicePathsSource, sdiin[0]->Set2kVideoCropMode(GRV4_VideoCropMode_Center));
        GRV4_CHECK(kTavindevicePathsSource, sdiin[1]->Set2kVideoCropMode(GRV4_VideoCropMode_Center));
        GRV4_CHECK(kTavindevicePathsSource, sdiin[2]->Set2kVideoCropMode(GRV4_VideoCropMode_Center));
        GRV4_CHECK(kTavindevicePathsSource, sdiin[3]->Set2kVideoCropMode(GRV4_VideoCropMode_Center));
        GRV4_CHECK(kTavindevicePathsSource, sdiin[0]->GetCropStatus(&cropStatus, &inputStatus));
        videoInputConfig = cropStatus.videoConfig;
        videoInputTransport = cropStatus.sdiTransport;
        cropped = true;
        daxLogOutput(DaxLogInfo, kTavindevicePathsSource, __LINE__, "Crop 2k input\n");
    }
    // Written out explicitly because the crop mode would otherwise stay as an earlier setup left
    // it.
    if (!cropped) {
        GRV4_CHECK(kTavindevicePathsSource, sdiin[0]->Set2kVideoCropMode(GRV4_VideoCropMode_Off));
        GRV4_CHECK(kTavindevicePathsSource, sdiin[1]->Set2kVideoCropMode(GRV4_VideoCropMode_Off));
        GRV4_CHECK(kTavindevicePathsSource, sdiin[2]->Set2kVideoCropMode(GRV4_VideoCropMode_Off));
        GRV4_CHECK(kTavindevicePathsSource, sdiin[3]->Set2kVideoCropMode(GRV4_VideoCropMode_Off));
    }

    GRV4VideoFormat format = GRV4_VideoFormat_None;
    // Two single link inputs are taken as the two halves of one picture, and the input mode
    // decides which kind. In YCbCr mode, 19 (1080 interlaced at 29) becomes 34 (1080 at 59) as a
    // high-rate dual link. In the other modes 19 becomes 24, PsF at 29, in RGB 4:4:4.
    if (videoInputTransport.IsTransportSingleLink() && numInputs == 2) {
        GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.GetVideoFormat(format));
        bool found = false;
        const int highRate = swapFormat(highRateOf, int(format), &found);
        if (isInputModeYUV && found) {
            GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.SetVideoFormat(GRV4VideoFormat(highRate)));
            GRV4_CHECK(kTavindevicePathsSource,
                videoInputTransport.SetTransportMap(GRV4_TransportMap_DualLink_HighRate));
        } else {
            // A YCbCr selection also lands here when the format has no high-rate partner, for
            // example 26. The configuration then turns RGB, and the colour check further down
            // reports the mismatch.
            GRV4_CHECK(
                kTavindevicePathsSource, videoInputConfig.SetVideoColorSpace(GRV4_VideoColorSpace_RGB));
            GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.SetVideoSampling(GRV4_VideoSampling_444));
            GRV4_CHECK(kTavindevicePathsSource,
                videoInputTransport.SetTransportMap(GRV4_TransportMap_DualLink_4444_10Bit));
            GRV4_CHECK(kTavindevicePathsSource,
                videoInputConfig.SetVideoFormat(GRV4VideoFormat(swapFormat(psfOf, int(format)))));
        }
        // The transport was made for the old format, so it is given the changed configuration
        // before its queries are used again.
        videoInputTransport.SetVideoConfiguration(videoInputConfig);
    }

    // With no valid VPID to describe the content, the user's RGB selection decides how a high-rate
    // 3Gb signal is read. Format 34, 1080 at 59, is taken as RGB 4:4:4 PsF at 29, format 24.
    // Formats without a row are left as detected.
    if (isInputModeRGB && videoInputTransport.IsTransport3Gb() && !inputStatus.vpidValid) {
        GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.GetVideoFormat(format));
        bool found = false;
        const int psf = swapFormat(psfOfHighRate, int(format), &found);
        if (found) {
            GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.SetVideoFormat(GRV4VideoFormat(psf)));
            GRV4_CHECK(
                kTavindevicePathsSource, videoInputConfig.SetVideoColorSpace(GRV4_VideoColorSpace_RGB));
            GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.SetVideoSampling(GRV4_VideoSampling_444));
            GRV4_CHECK(kTavindevicePathsSource,
                videoInputTransport.SetTransportMap(GRV4_TransportMap_3Gb_4444_10Bit));
            videoInputTransport.SetVideoConfiguration(videoInputConfig);
        }
    }

    // A 3Gb cable carries two links by itself, so in YCbCr mode the first input already holds the
    // whole picture. Keeping two would publish two sources.
    if (videoInputTransport.IsTransport3Gb() && numInputs == 2 && isInputModeYUV)
        numInputs = 1;

    // The interlaced format is swapped before the quad lookup because the format table has no
    // interlaced 3840 or 4096 entries: 18 first becomes 23, and GetQuadFormat() then works on the
    // PsF format. Forcing PsF with fewer inputs stops after the swap.
    if (numInputs == 4 || forcePSF) {
        GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.GetVideoFormat(format));
        format = GRV4VideoFormat(swapFormat(psfOf, int(format)));
        if (numInputs == 4)
            format = GRV4VideoFormatInfo::GetQuadFormat(format);
        GRV4_CHECK(kTavindevicePathsSource, videoInputConfig.SetVideoFormat(format));
    }

    // Tested after all the format corrections, so it judges the configuration that will be used. A
    // mismatch is reported and the setup carries on with the signal's own colour space.
    const bool configRGB = videoInputConfig.IsColorSpaceRGB();
    if (isInputModeYUV && configRGB) {
        daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
            "RGB SDI input does not match YCbCr config input color space\n");
        alarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning,
              QStringLiteral("RGB SDI input does not match YCbCr config input color space"), __LINE__);
    } else if (isInputModeRaw && !configRGB) {
        daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
            "YCbCr SDI input does not match Raw config input color space\n");
        alarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning,
              QStringLiteral("YCbCr SDI input does not match Raw config input color space"), __LINE__);
    } else if (isInputModeRGB && !configRGB) {
        daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
            "YCbCr SDI input does not match RGB config input color space\n");
        alarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning,
              QStringLiteral("YCbCr SDI input does not match RGB config input color space"), __LINE__);
    }

    // Dual link sources use the even widgets, with link B coming from the next connector. For i =
    // 1, dlin[2] takes connectors 2 and 3 and the source is srcDLIn[2]. The odd widgets are fed
    // black.
    if (videoInputTransport.IsTransportDualLink()) {
        if (numInputs % 2) {
            daxLogOutput(
                DaxLogWarning, kTavindevicePathsSource, __LINE__, "Odd number of dual link inputs\n");
            alarm(DaxIdAlarmInputError, DaxAlarm::Warning, QStringLiteral("Odd number of dual link inputs"), __LINE__);
        }
        // Rounds down, so three connectors give one source and the third is left out.
        sourceCount = int(numInputs / 2);
        // The route's source arrays are filled up to this count at the end, so it must not exceed
        // their capacity.
        if (sourceCount > capacity) {
            daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__, "Too many dual link inputs\n");
            sourceCount = capacity;
            alarm(DaxIdAlarmInputError, DaxAlarm::Warning, QStringLiteral("Too many link inputs"), __LINE__);
        }
        for (int i = 0; i < 2; ++i) {
            if (i < sourceCount) {
                GRV4_CHECK(kTavindevicePathsSource,
                    dlin[i * 2]->SetConfiguration(&videoInputConfig, &videoInputTransport));
                GRV4_CHECK(kTavindevicePathsSource, dlin[i * 2]->SetVideoSourceLinkA(srcSDIInA[i * 2]));
                GRV4_CHECK(kTavindevicePathsSource, dlin[i * 2]->SetVideoSourceLinkB(srcSDIInA[i * 2 + 1]));
                sources[i] = srcDLIn[i * 2];
            } else {
                GRV4_CHECK(kTavindevicePathsSource, dlin[i * 2]->SetVideoSourceLinkA(GRV4_VideoSource_Black));
                GRV4_CHECK(kTavindevicePathsSource, dlin[i * 2]->SetVideoSourceLinkB(GRV4_VideoSource_Black));
            }
            GRV4_CHECK(kTavindevicePathsSource, dlin[i * 2 + 1]->SetVideoSourceLinkA(GRV4_VideoSource_Black));
            GRV4_CHECK(kTavindevicePathsSource, dlin[i * 2 + 1]->SetVideoSourceLinkB(GRV4_VideoSource_Black));
        }
    } else {
        // Here each connector is a source of its own, and its widget takes both link A and link B
        // from that same connector.
        sourceCount = int(numInputs);
        if (sourceCount > capacity) {
            daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__, "Too many sources\n");
            sourceCount = capacity;
        }
        for (int i = 0; i < 4; ++i) {
            if (i < sourceCount) {
                GRV4_CHECK(kTavindevicePathsSource,
                    dlin[i]->SetConfiguration(&videoInputConfig, &videoInputTransport));
                if (isInputModeRaw)
                    GRV4_CHECK(kTavindevicePathsSource, dlin[i]->SetBypass(true));
                GRV4_CHECK(kTavindevicePathsSource, dlin[i]->SetVideoSourceLinkA(srcSDIInA[i]));
                GRV4_CHECK(kTavindevicePathsSource, dlin[i]->SetVideoSourceLinkB(srcSDIInB[i]));
                sources[i] = srcDLIn[i];
            } else {
                // Widgets beyond the source count are set to black so that they do not keep a
                // connection from an earlier setup.
                GRV4_CHECK(kTavindevicePathsSource, dlin[i]->SetVideoSourceLinkA(GRV4_VideoSource_Black));
                GRV4_CHECK(kTavindevicePathsSource, dlin[i]->SetVideoSourceLinkB(GRV4_VideoSource_Black));
            }
        }
    }

    isRGB = videoInputConfig.IsColorSpaceRGB();
    const unsigned scale = videoInputConfig.GetVideoFrameRateScale();
    const unsigned duration = videoInputConfig.GetVideoFrameRateDuration();
    // Integer division decides what counts as high rate: 30/1 gives 30 and is not, 60000/1001
    // gives 59 and is, and so are 48 and 50. A zero duration gives false instead of a division by
    // zero.
    is60p = duration != 0 && scale / duration > 30;
    // Four sources mean a quad picture. setupMonitor() relies on this flag to pick the matching
    // crop setting.
    is4K = sourceCount == 4;
    isPsf = isConfigPsf(videoInputConfig);
    daxLogOutput(DaxLogInfo, kTavindevicePathsSource, __LINE__, "Frame rate scale %d  duration %d\n",
        int(scale), int(duration));

    if (isInputModeRaw && sourceCount > 2) {
        daxLogOutput(
            DaxLogWarning, kTavindevicePathsSource, __LINE__, "Too many raw SDI inputs %d\n", sourceCount);
        alarm(DaxIdAlarmInputError, DaxAlarm::Warning, QStringLiteral("Too many raw SDI inputs %1").arg(sourceCount),
              __LINE__);
        sourceCount = 2;
    }

    // The sources share one configuration, since they were checked against input 0 or merged into
    // one picture. The monitor follows the first source.
    inputRoute.count = sourceCount;
    for (int i = 0; i < sourceCount; ++i) {
        inputRoute.vidSource[i] = sources[i];
        inputRoute.vidConfig[i] = videoInputConfig;
    }
    inputRoute.monSource = sources[0];
    inputRoute.monConfig = videoInputConfig;
    // Remembered as the fallback: if a later call finds no signal, it starts from this
    // configuration.
    videoSourceConfig = videoInputConfig;
    return true;
}

// Validates the route, picks a transport map, sets crop, then wires source to dlout widget to SDI
// output. The checks that return false come before the first write to an output, so a refused
// route leaves the outputs as they were.
bool TavinDevice::setupOutput(RouteState& inputRoute)
{
    const bool crop4K = setup.videoOutConvert().value() == DaxIdConvert4KCropQHD;
    const bool crop2K = setup.videoOutConvert().value() == DaxIdConvert2KCropHD;
    const bool levelA = setup.videoOutputSDILevelA();
    int numOutputs = outputModeCount;
    const int numSources = inputRoute.count;
    GRV4VideoConfiguration sdiConfig = inputRoute.vidConfig[0];
    // Built with default settings so that the pixel rate can be queried. Its real format is set
    // once the map has been chosen.
    GRV4SDITransport sdiTransport(inputRoute.vidConfig[0], 0, 0);
    GRV4VideoFormat vidFormat = GRV4_VideoFormat_None;
    unsigned width = 0;
    bool dualLinkOut = false;
    GRV4_CHECK(kTavindevicePathsSource, sdiConfig.GetVideoFormat(vidFormat));
    GRV4_CHECK(kTavindevicePathsSource, sdiConfig.GetVideoWidth(width));

    // The outputs wire source i modulo the count: a route without a source has nothing to show.
    if (numSources < 1) {
        daxLogOutput(DaxLogError, kTavindevicePathsSource, __LINE__, "No sources for SDI outputs\n");
        raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Error, QStringLiteral("No sources for SDI outputs"),
            kTavindevicePathsSource, __LINE__);
        return false;
    }
    // Raised so that every source gets an output. The alarm tells the user, but the setup goes on:
    // with two sources and one configured output, two are used.
    if (numOutputs < numSources) {
        daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
            "Not enough SDI outputs %d for sources %d\n", numOutputs, numSources);
        raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Error,
            QStringLiteral("Not enough SDI outputs %1 for sources %2").arg(numOutputs).arg(numSources),
            kTavindevicePathsSource, __LINE__);
        numOutputs = numSources;
    }

    const bool rgb = sdiConfig.IsColorSpaceRGB();
    const bool rate3G = sdiTransport.IsVideoPixelRate3G();
    if (rgb && rate3G) {
        daxLogOutput(DaxLogError, kTavindevicePathsSource, __LINE__,
            "Cannot configure SDI output for high frame rate RGB using this format\n");
        raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Error,
            QStringLiteral("Cannot configure SDI output for high frame rate RGB using this format"),
            kTavindevicePathsSource, __LINE__);
        return false;
    }
    // No colour conversion happens in this method, so the source's colour space goes out whatever
    // the user selected, and the mismatch is just a warning.
    if (rgb && !isOutputModeRGB) {
        daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
            "RGB SDI output not supported when using this YCbCr format\n");
        raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning,
            QStringLiteral("RGB SDI output not supported when using this YCbCr format"),
            kTavindevicePathsSource, __LINE__);
    } else if (!rgb && isOutputModeRGB) {
        daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
            "YCbCr SDI output - user selected RGB output is not supported\n");
        raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning,
            QStringLiteral("YCbCr SDI output - user selected RGB output is not supported"),
            kTavindevicePathsSource, __LINE__);
    }

    int map = 1;
    // Two outputs per source suggest a dual link. It is used if the picture needs it, for RGB or
    // for a high pixel rate. Otherwise the map stays 1 and the extra outputs repeat the sources as
    // single links.
    if ((numSources == 1 && numOutputs == 2) || (numSources == 2 && numOutputs == 4)) {
        if (rgb) {
            map = GRV4_TransportMap_DualLink_4444_10Bit;
            dualLinkOut = true;
        } else if (rate3G) {
            map = GRV4_TransportMap_DualLink_HighRate;
            dualLinkOut = true;
        } else {
            daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
                "Source does not require dual link SDI output\n");
        }
    } else {
        // Surplus outputs raise an alarm but are still fed: with one source and four outputs, each
        // output shows that source.
        if (numOutputs > numSources) {
            daxLogOutput(DaxLogWarning, kTavindevicePathsSource, __LINE__,
                "Not enough sources %d for SDI outputs %d\n", numSources, numOutputs);
            raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Error,
                QStringLiteral("Not enough sources %1 for SDI outputs %2").arg(numSources).arg(numOutputs),
                kTavindevicePathsSource, __LINE__);
        }
        // RGB together with a high pixel rate was refused above, so at most one of these
        // conditions holds. The user's level A setting picks between the two maps for each.
        if (rgb)
            map = levelA ? 7 : 12;
        else if (rate3G)
            map = levelA ? 6 : 11;
    }
    // Must follow the choice of map and precede the SetConfiguration() calls below, which hand
    // this transport to the widgets.
    sdiTransport.SetDefaultFormat(vidFormat, map, 0);

    // Follows the same rule as the input crop: one-sided for the four parts of a quad picture,
    // centred for full pictures, and off in other cases so that an earlier mode does not remain.
    if (numSources == 4 && crop4K && width == 2048) {
        GRV4_CHECK(kTavindevicePathsSource, sdiout[0]->Set2kVideoCropMode(GRV4_VideoCropMode_Right));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[1]->Set2kVideoCropMode(GRV4_VideoCropMode_Left));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[2]->Set2kVideoCropMode(GRV4_VideoCropMode_Right));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[3]->Set2kVideoCropMode(GRV4_VideoCropMode_Left));
        daxLogOutput(DaxLogInfo, kTavindevicePathsSource, __LINE__, "Crop 4k output\n");
    } else if (numSources != 4 && crop2K && width == 2048) {
        GRV4_CHECK(kTavindevicePathsSource, sdiout[0]->Set2kVideoCropMode(GRV4_VideoCropMode_Center));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[1]->Set2kVideoCropMode(GRV4_VideoCropMode_Center));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[2]->Set2kVideoCropMode(GRV4_VideoCropMode_Center));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[3]->Set2kVideoCropMode(GRV4_VideoCropMode_Center));
        daxLogOutput(DaxLogInfo, kTavindevicePathsSource, __LINE__, "Crop 2k output\n");
    } else {
        GRV4_CHECK(kTavindevicePathsSource, sdiout[0]->Set2kVideoCropMode(GRV4_VideoCropMode_Off));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[1]->Set2kVideoCropMode(GRV4_VideoCropMode_Off));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[2]->Set2kVideoCropMode(GRV4_VideoCropMode_Off));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[3]->Set2kVideoCropMode(GRV4_VideoCropMode_Off));
    }

    // The four widgets are configured alike, including those that the dual link branch feeds with
    // black.
    GRV4_CHECK(kTavindevicePathsSource, dlout[0]->SetConfiguration(&sdiConfig, &sdiTransport));
    GRV4_CHECK(kTavindevicePathsSource, dlout[1]->SetConfiguration(&sdiConfig, &sdiTransport));
    GRV4_CHECK(kTavindevicePathsSource, dlout[2]->SetConfiguration(&sdiConfig, &sdiTransport));
    GRV4_CHECK(kTavindevicePathsSource, dlout[3]->SetConfiguration(&sdiConfig, &sdiTransport));

    // One dlout widget splits its picture over two connectors: dlout[0] feeds outputs 0 and 1,
    // dlout[2] feeds outputs 2 and 3. The odd outputs carry the second link, so they need a copy
    // of the transport marked as link B.
    if (dualLinkOut) {
        GRV4SDITransport sdiTransportB = sdiTransport;
        GRV4_CHECK(kTavindevicePathsSource, sdiTransportB.SetTransportLink(GRV4_TransportLink_B));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[0]->SetVideoConfiguration(&sdiConfig, &sdiTransport));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[1]->SetVideoConfiguration(&sdiConfig, &sdiTransportB));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[2]->SetVideoConfiguration(&sdiConfig, &sdiTransport));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[3]->SetVideoConfiguration(&sdiConfig, &sdiTransportB));
        GRV4_CHECK(kTavindevicePathsSource, dlout[0]->SetVideoSource(inputRoute.vidSource[0]));
        dloutSrc[0] = inputRoute.vidSource[0];
        // With a single source the second pair repeats the first, so outputs 2 and 3 carry the
        // same dual link signal as 0 and 1.
        if (numSources == 1) {
            GRV4_CHECK(kTavindevicePathsSource, dlout[2]->SetVideoSource(inputRoute.vidSource[0]));
            dloutSrc[2] = inputRoute.vidSource[0];
        } else {
            GRV4_CHECK(kTavindevicePathsSource, dlout[2]->SetVideoSource(inputRoute.vidSource[1]));
            dloutSrc[2] = inputRoute.vidSource[1];
        }
        GRV4_CHECK(kTavindevicePathsSource, dlout[1]->SetVideoSource(GRV4_VideoSource_Black));
        GRV4_CHECK(kTavindevicePathsSource, dlout[3]->SetVideoSource(GRV4_VideoSource_Black));
        // Each connector carries one link here, so its own link B input is set to black. The
        // widget's B output goes to the next connector's link A.
        GRV4_CHECK(kTavindevicePathsSource, sdiout[0]->SetVideoSourceLinkA(srcDLOutA[0]));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[0]->SetVideoSourceLinkB(GRV4_VideoSource_Black));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[1]->SetVideoSourceLinkA(srcDLOutB[0]));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[1]->SetVideoSourceLinkB(GRV4_VideoSource_Black));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[2]->SetVideoSourceLinkA(srcDLOutA[2]));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[2]->SetVideoSourceLinkB(GRV4_VideoSource_Black));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[3]->SetVideoSourceLinkA(srcDLOutB[2]));
        GRV4_CHECK(kTavindevicePathsSource, sdiout[3]->SetVideoSourceLinkB(GRV4_VideoSource_Black));
    } else {
        // All four outputs are wired whatever the configured count, repeating the sources in turn:
        // two sources give 0, 1, 0, 1. The modulo relies on the earlier test that there is at
        // least one source.
        for (int i = 0; i < 4; ++i) {
            GRV4_CHECK(kTavindevicePathsSource, sdiout[i]->SetVideoConfiguration(&sdiConfig, &sdiTransport));
            GRV4_CHECK(
                kTavindevicePathsSource, dlout[i]->SetVideoSource(inputRoute.vidSource[i % numSources]));
            dloutSrc[i] = inputRoute.vidSource[i % numSources];
            // Each output takes both links from its own dlout widget, in contrast to the dual link
            // case above.
            GRV4_CHECK(kTavindevicePathsSource, sdiout[i]->SetVideoSourceLinkA(srcDLOutA[i]));
            GRV4_CHECK(kTavindevicePathsSource, sdiout[i]->SetVideoSourceLinkB(srcDLOutB[i]));
        }
    }

    // The widget is switched to srcGen[1], but dloutSrc keeps srcGen[0]. Code that reads dloutSrc
    // therefore sees the source the route asked for, not the one wired here.
    if (dloutSrc[1] == srcGen[0])
        GRV4_CHECK(kTavindevicePathsSource, dlout[1]->SetVideoSource(srcGen[1]));
    if (dloutSrc[3] == srcGen[0])
        GRV4_CHECK(kTavindevicePathsSource, dlout[3]->SetVideoSource(srcGen[1]));

    videoOutputConfig = sdiConfig;
    // The delay of source 0 stands for the whole output.
    videoSrcToOutDelay = inputRoute.vidDelay[0];
    return true;
}

// Follows the picture from the monitor source through the optional burner and the colour
// conversion to SDI output 5, while the panel and HDMI branch off before the conversion. If that
// conversion cannot be configured the method returns false with the panel and burner already
// changed, but before the SDI and HDMI outputs are touched.
bool TavinDevice::setupMonitor(RouteState& inputRoute, bool configureHDMI)
{
    const int superOut = setup.superOut().value();
    const bool superOutSDI = superOut == DaxIdSuperOutSDI || superOut == DaxIdSuperOutSDIAndHDMI;
    const bool superOutHDMI = superOut == DaxIdSuperOutHDMI || superOut == DaxIdSuperOutSDIAndHDMI;
    const bool levelA = setup.videoOutputSDILevelA();
    const int outConvert = setup.videoOutConvert().value();
    // The monitor crop needs the conversion to be routed to the output and a crop that fits the
    // source: the 2K crop for pictures that are not 4K, the 4K crop for those that are.
    const bool cropEnable = setup.videoOutRoute().value() == DaxIdOutputConvert
        && ((!is4K && outConvert == DaxIdConvert2KCropHD) || (is4K && outConvert == DaxIdConvert4KCropQHD));
    GRV4VideoConfiguration sdiConfig = inputRoute.monConfig;
    GRV4SDITransport sdiTransport(inputRoute.monConfig, 0, 0);
    GRV4VideoSource sdiSource = inputRoute.monSource;
    GRV4VideoFormat vidFormat = GRV4_VideoFormat_None;
    unsigned width = 0;
    GRV4_CHECK(kTavindevicePathsSource, sdiConfig.GetVideoFormat(vidFormat));
    GRV4_CHECK(kTavindevicePathsSource, sdiConfig.GetVideoWidth(width));

    // Depends on initMemoryMap() having assigned this address.
    GRV4_CHECK(kTavindevicePathsSource, panel->SetFrameBufferAddress(panelBufferStart));
    GRV4_CHECK(kTavindevicePathsSource, panel->SetVideoConfiguration(&inputRoute.monConfig));
    GRV4_CHECK(kTavindevicePathsSource, panel->SetInputBlackEnable(false));
    // Read back after the configuration is set, so that panelRate belongs to the new picture.
    GRV4_CHECK(kTavindevicePathsSource, panel->GetVideoFrameRate(panelRate));
    GRV4_CHECK(kTavindevicePathsSource, panel->SetVideoSource(inputRoute.monSource));
    GRV4_CHECK(kTavindevicePathsSource, panel->SetScalerEnable(true));
    panelSrc = inputRoute.monSource;

    // One burner serves both outputs, so it is started if either wants the overlay. The panel was
    // connected to the monitor source directly and does not show it.
    if (superOutSDI || superOutHDMI) {
        GRV4_CHECK(kTavindevicePathsSource, tcb->SetConfiguration(&inputRoute.monConfig));
        GRV4_CHECK(kTavindevicePathsSource, tcb->SetVideoSource(inputRoute.monSource));
        tcbSrc = inputRoute.monSource;
    } else {
        GRV4_CHECK(kTavindevicePathsSource, tcb->SetVideoSource(GRV4_VideoSource_Black));
    }
    // Changes the SDI branch alone; HDMI makes its own choice below, so the overlay can be on one
    // and not on the other.
    if (superOutSDI)
        sdiSource = srcTCB[0];

    const bool rgb = sdiConfig.IsColorSpaceRGB();
    const bool fullRange = rgb && sdiConfig.IsColorRangeFull();
    // SDI output 5 is fed YCbCr. The converter sits after the burner, so the overlay is converted
    // together with the picture.
    if (rgb) {
        if (!configRGBtoYUV(4, fullRange))
            return false;
        // The burned or plain source goes into the converter, and the converter's output takes its
        // place as the source for everything that follows on the SDI branch.
        csc[4]->SetCSC_InputSelect(sdiSource);
        cscSrc[4] = sdiSource;
        sdiSource = srcCSC[4];
        // Changes the local copy so that the output is described as what the converter delivers.
        // The route's monConfig stays RGB, which is right for HDMI because it takes the picture
        // before conversion.
        sdiConfig.SetVideoColorSpace(GRV4_VideoColorSpace_YUV709);
        sdiConfig.SetVideoSampling(GRV4_VideoSampling_422);
    } else {
        csc[4]->SetCSC_InputSelect(GRV4_VideoSource_Black);
    }

    // The RGB maps of setupOutput() are not needed, as the signal is YCbCr by now. The pixel rate
    // and the level A setting decide, with the same numbers as there.
    const int map = sdiTransport.IsVideoPixelRate3G() ? (levelA ? 6 : 11) : 1;
    sdiTransport.SetDefaultFormat(vidFormat, map, 0);

    // A centre crop serves 4K as well, because the monitor output carries the whole picture on one
    // connector and not in four parts.
    if (cropEnable)
        GRV4_CHECK(kTavindevicePathsSource, sdiout[4]->Set2kVideoCropMode(GRV4_VideoCropMode_Center));
    else
        GRV4_CHECK(kTavindevicePathsSource, sdiout[4]->Set2kVideoCropMode(GRV4_VideoCropMode_Off));
    GRV4_CHECK(kTavindevicePathsSource, dlout[4]->SetVideoSource(sdiSource));
    dloutSrc[4] = sdiSource;
    GRV4_CHECK(kTavindevicePathsSource, sdiout[4]->SetVideoSourceLinkA(srcDLOutA[4]));
    GRV4_CHECK(kTavindevicePathsSource, sdiout[4]->SetVideoSourceLinkB(srcDLOutB[4]));
    GRV4_CHECK(kTavindevicePathsSource, dlout[4]->SetConfiguration(&sdiConfig, &sdiTransport));
    GRV4_CHECK(kTavindevicePathsSource, sdiout[4]->SetVideoConfiguration(&sdiConfig, &sdiTransport));

    // When this is false, both the HDMI widget and hdmioutSrc keep what an earlier call gave them.
    if (configureHDMI) {
        // Uses the same decision as SDI output 5, so both monitor outputs show the same part of
        // the picture.
        GRV4_CHECK(kTavindevicePathsSource, hdmiout->SetCenterCut(cropEnable));
        GRV4_CHECK(kTavindevicePathsSource, hdmiout->SetSourceConfiguration(&inputRoute.monConfig));
        if (superOutHDMI) {
            GRV4_CHECK(kTavindevicePathsSource, hdmiout->SetVideoSourceA(srcTCB[0]));
            hdmioutSrc = srcTCB[0];
        } else {
            GRV4_CHECK(kTavindevicePathsSource, hdmiout->SetVideoSourceA(inputRoute.monSource));
            hdmioutSrc = inputRoute.monSource;
        }
    }
    // Kept apart from videoSrcToOutDelay because the monitor branch has its own delay in the
    // route.
    videoSrcToMonDelay = inputRoute.monDelay;
    return true;
}
