// The route builder: the set-up stages of each route mode in order.
#include "tavindevice.h"

#include "daxlog.h"

// Builds the video path for the selected route mode as a chain of set-up stages. Two RouteState
// values carry the path: inputRoute runs on to the encoder and monitor, while outputRoute is a
// copy taken where the outputs must branch off. Stages take a source and a destination route, and
// most calls pass the same one twice to extend it in place. Where a stage sits relative to the
// copy decides which consumers see its effect, so moving one changes what is recorded or shown.
// Unused inputs and playback buffers are dealt with once the mode's stages have succeeded.
static const char* const kTavindeviceRoutesSource = "tavindevice_routes";

bool TavinDevice::initRoute()
{
    // Indexed by routeMode, so the entries must keep the enum's order. The empty slot 0 and values
    // past the end are kept out by the range check below.
    static const char* const names[] = {nullptr, "Route ProResCapture\n", "Route ProResPlay\n",
                                        "Route VideoCapture\n", "Route VideoPlay\n", "Route RawPass\n"};
    if (routeMode < ProResCapture || routeMode > RawPass) {
        daxLogOutput(DaxLogError, kTavindeviceRoutesSource, __LINE__, "No route set\n");
        return false;
    }
    daxLogOutput(DaxLogInfo, kTavindeviceRoutesSource, __LINE__, "%s", names[routeMode]);

    RouteState inputRoute;
    RouteState outputRoute;
    const bool scale2K = setup.videoInConvert().value() == DaxIdConvert4KScale2K;
    const bool fullRaster = setup.hdmiOutputMode().value() == DaxIdFullRaster;
    // A return inside this lambda ends the mode's stages but not initRoute, so the modes share one
    // failure check and one closing sequence.
    const bool ok = [&] {
        switch (routeMode) {
        case ProResCapture: {
            if (isInputModeTsg)
                setupTsg(inputRoute, setup.videoSignalGenMode());
            else
                setupInput(inputRoute);
            if (isInputModeRaw) {
                if (!setupRawConvert(inputRoute, inputRoute))
                    return false;
            } else if (isInputModeRGB) {
                if (!setupRGBConvert(inputRoute, inputRoute))
                    return false;
            }
            // LUT mode 1 is applied before the routes split, so it is also in the recorded
            // picture. Mode 2 waits until the encoder is attached and then treats outputs and
            // monitor separately, which keeps it out of the recording.
            if (lutMode == 1)
                setupLUT(inputRoute, inputRoute, true, true);
            outputRoute = inputRoute;
            // The SDI outputs keep the segmented frames; encoder and monitor get progressive ones.
            if (setup.cameraInput().value() == 0 && !setup.forceVFRRecord())
                if (!setupPsfConvert(inputRoute, inputRoute, true, false))
                    return false;
            bool hdmi4k = false;
            // Scaling to 2K replaces the earlier output copy and clears is4K for the steps that
            // follow. A 4K 60p input scaled this way therefore passes the check below and reaches
            // the encoder.
            if (is4K && scale2K) {
                setupScaler(inputRoute, inputRoute, true, true);
                outputRoute = inputRoute;
                is4K = false;
            } else if (is4K) {
                setupScaler(inputRoute, inputRoute, false, true);
                if (fullRaster) {
                    hdmi4k = true;
                    // In initSequencer the 4K HDMI path takes the same conversion tracks and frame
                    // buffers as the converters, so it is set up only when none of them is in use.
                    // In both cases hdmi4k tells setupMonitor that HDMI is not its to drive.
                    if (!useRawConvert && !useRGBConvert && !usePsfConvert) {
                        if (!setup4kHDMI(inputRoute))
                            return false;
                    } else {
                        disableHDMIOutput();
                    }
                }
            }
            // 4K above 30p is beyond the encoder: the route still feeds the outputs, monitor and panel,
            // and the input detector inhibits recording it.
            if (is4K && is60p)
                daxLogOutput(DaxLogInfo, kTavindeviceRoutesSource, __LINE__,
                    "ProRes capture of 4K above 30p not supported\n");
            else if (!setupProResCapture(inputRoute))
                return false;
            if (lutMode == 2)
                setupLUT(outputRoute, outputRoute, true, false);
            // Colour conversion is left out only for RGB output that is not 60p. RGB at 60p is
            // still converted.
            if (!isOutputModeRGB || is60p)
                if (!setupCSC(outputRoute, outputRoute, true, false))
                    return false;
            if (!setupOutput(outputRoute))
                return false;
            if (lutMode == 2)
                setupLUT(inputRoute, inputRoute, false, true);
            return setupMonitor(inputRoute, !hdmi4k);
        }
        case ProResPlay: {
            updateVideoInputConfig();
            if (!setupProResPlay(inputRoute))
                return false;
            // The copy's place decides who gets which frames. Segmented source with forced PSF:
            // outputs keep the source, monitor gets the converted one. Segmented source alone:
            // both get the converted one. Forced PSF alone: only the outputs are converted, with
            // the flags swapped. Neither: both share the source.
            if (isPsf && forcePSFOutput) {
                outputRoute = inputRoute;
                if (!setupPsfConvert(inputRoute, inputRoute, true, false))
                    return false;
            } else if (isPsf) {
                if (!setupPsfConvert(inputRoute, inputRoute, true, false))
                    return false;
                outputRoute = inputRoute;
            } else if (forcePSFOutput) {
                outputRoute = inputRoute;
                if (!setupPsfConvert(outputRoute, outputRoute, false, true))
                    return false;
            } else {
                outputRoute = inputRoute;
            }
            if (lutMode == 2)
                setupLUT(outputRoute, outputRoute, true, false);
            if (!isOutputModeRGB || is60p)
                if (!setupCSC(outputRoute, outputRoute, true, false))
                    return false;
            if (!setupOutput(outputRoute))
                return false;
            bool hdmi4k = false;
            if (is4K) {
                setupScaler(inputRoute, inputRoute, false, true);
                if (fullRaster) {
                    hdmi4k = true;
                    if (!usePsfConvert) {
                        if (!setup4kHDMI(inputRoute))
                            return false;
                    } else {
                        disableHDMIOutput();
                    }
                }
            }
            if (lutMode == 2)
                setupLUT(inputRoute, inputRoute, false, true);
            return setupMonitor(inputRoute, !hdmi4k);
        }
        case VideoCapture: {
            if (isInputModeTsg)
                setupTsg(inputRoute, setup.videoSignalGenMode());
            else
                setupInput(inputRoute);
            if (lutMode == 1)
                setupLUT(inputRoute, inputRoute, true, true);
            if (is4K)
                setupScaler(inputRoute, inputRoute, scale2K, true);
            // Taken before colour conversion, so RGB output below can use the unconverted picture
            // while the capture stage gets the converted one.
            outputRoute = inputRoute;
            if (!setupCSC(inputRoute, inputRoute, true, false))
                return false;
            if (!setupVideoCapture(inputRoute))
                return false;
            if (isOutputModeRGB && !is60p)
                return setupOutput(outputRoute) && setupMonitor(outputRoute, true);
            return setupOutput(inputRoute) && setupMonitor(inputRoute, true);
        }
        case RawPass:
            // When the input cannot be set up, colour bars take its place and the pass-through
            // route is still built.
            if (!setupInput(inputRoute))
                setupTsg(inputRoute, DaxId(DaxIdColorBars75));
            if (!setupRawConvert(inputRoute, inputRoute))
                return false;
            // Nothing is recorded in this mode, so both LUT modes can share one stage ahead of
            // outputs and monitor.
            if (lutMode == 1 || lutMode == 2)
                setupLUT(inputRoute, inputRoute, true, true);
            setupScaler(inputRoute, inputRoute, scale2K, true);
            if (!isOutputModeRGB || is60p)
                if (!setupCSC(inputRoute, inputRoute, true, false))
                    return false;
            return setupOutput(inputRoute) && setupMonitor(inputRoute, true);
        case VideoPlay:
            updateVideoInputConfig();
            if (!setupVideoPlay(inputRoute))
                return false;
            if (!isOutputModeRGB || is60p)
                if (!setupCSC(inputRoute, inputRoute, true, false))
                    return false;
            return setupOutput(inputRoute) && setupMonitor(inputRoute, true);
        default:
            return true;
        }
    }();
    if (!ok)
        return false;

    routeUnusedInputs(GRV4_VideoSource_Black);
    disableUnusedFBPlay();
    // The image description is derived from the capture configuration, so playback leaves the
    // state's description alone.
    if (setup.mode() == DaxVideoDeviceSetup::Capture)
        state.setCaptureImageDesc(convertConfig(captureConfig, setup.imageDesc().dataType()));
    return true;
}
