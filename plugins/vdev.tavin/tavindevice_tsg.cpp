// Loss of input during capture: the generators take the input's place at the capture widgets and
// outputs, and the recorded crosspoints are put back when the input returns.
#include "tavindevice.h"

#include "grv4check.h"

#include "daxlog.h"

// Switches a running capture onto the signal generators when its input goes away, and back again.
// routeCaptureTsg feeds the generators to the recorders alone, points the outputs at an input and
// blanks the panel, while routeSrcTsg writes the whole recorded route again with input sources
// swapped for generators. Both leave the recorded sources (cscSrc, dloutSrc and so on) unchanged,
// which lets routeRestore write them back. A recorded source of zero means that the route does not
// use that crosspoint.
static const char* const kTavindeviceTsgSource = "tavindevice_tsg";

// Same index order as srcDLIn, so tsgLossSrc can work on either table through one pointer; this
// one serves the raw convert route.
const GRV4VideoSource TavinDevice::srcDebayer[4] = {GRV4VideoSource(24), GRV4VideoSource(25), GRV4VideoSource(26),
                                                    GRV4VideoSource(27)};

// When this is false, the route methods below return without touching the board.
bool TavinDevice::reroutable() const
{
    return setup.isInCapture() && !isInputModeTsg && opened;
}

// The RouteState handed to setupTsg is local and dropped on return. Both loss routes call this
// before they point anything at srcGen, so the generators are set up for black by then.
void TavinDevice::setupBlackTsg()
{
    // The route's flags describe the recorded picture, which other threads read: keep them.
    const bool keepRGB = isRGB, keep60p = is60p, keep4K = is4K, keepPsf = isPsf;
    RouteState scratch;
    setupTsg(scratch, DaxId(DaxIdBlack));
    isRGB = keepRGB;
    is60p = keep60p;
    is4K = keep4K;
    isPsf = keepPsf;
}

// Crosspoints inside the chain, such as csc and lut, keep their sources; only its ends are
// switched. Frame buffer captures 0 and 2 get srcGen[0], 1 and 3 get srcGen[1], the same pairing
// tsgLossSrc gives.
void TavinDevice::routeCaptureTsg()
{
    if (!reroutable())
        return;
    daxLogOutput(DaxLogInfo, kTavindeviceTsgSource, __LINE__, "Route tsg as encoder source\n");
    setupBlackTsg();
    if (useFrameBuffer)
        for (int i = 0; i < 4; ++i)
            if (fbcaptureSrc[i] != 0)
                GRV4_CHECK(kTavindeviceTsgSource, fbcapture[i]->SetVideoSource(srcGen[i % 2]));
    if (useProRes) {
        if (proresEncoderSrc[0] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceA(srcGen[0]));
        if (proresEncoderSrc[1] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceB(srcGen[1]));
        if (proresEncoderSrc[2] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceC(srcGen[0]));
        if (proresEncoderSrc[3] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceD(srcGen[1]));
    }
    for (int i = 0; i < 5; ++i)
        if (dloutSrc[i] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, dlout[i]->SetVideoSource(srcDLIn[0]));
    // Written even when hdmioutSrc is zero, unlike the dual link outputs above, so routeRestore
    // has to write this output in that case too.
    GRV4_CHECK(kTavindeviceTsgSource, hdmiout->SetVideoSourceA(srcDLIn[0]));
    GRV4_CHECK(kTavindeviceTsgSource, panel->SetInputBlackEnable(true));
    // A second loss before the restore must not save the blanked panel's rate over the real one.
    if (!tsgRouted)
        GRV4_CHECK(kTavindeviceTsgSource, panel->GetVideoFrameRate(panelRate));
    // The read above has to come first, or the unknown rate written here would be the one saved
    // for the restore.
    GRV4_CHECK(kTavindeviceTsgSource, panel->SetVideoFrameRate(GRV4_VideoRate_Unknown));
    tsgRouted = true;
}

// Undoes either loss route, so it also covers crosspoints that routeCaptureTsg leaves alone, such
// as csc, lut, scaler and tcb.
void TavinDevice::routeRestore()
{
    if (!reroutable())
        return;
    daxLogOutput(DaxLogInfo, kTavindeviceTsgSource, __LINE__, "Route restore input\n");
    for (int i = 0; i < 5; ++i)
        if (cscSrc[i] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, csc[i]->SetCSC_InputSelect(cscSrc[i]));
    for (int i = 0; i < 5; ++i)
        if (dloutSrc[i] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, dlout[i]->SetVideoSource(dloutSrc[i]));
    for (int i = 0; i < 4; ++i)
        if (fbcaptureSrc[i] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, fbcapture[i]->SetVideoSource(fbcaptureSrc[i]));
    for (int i = 0; i < 5; ++i)
        if (lutSrc[i] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, lut[i]->SetVideoSource(lutSrc[i]));
    if (proresEncoderSrc[0] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceA(proresEncoderSrc[0]));
    if (proresEncoderSrc[1] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceB(proresEncoderSrc[1]));
    if (proresEncoderSrc[2] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceC(proresEncoderSrc[2]));
    if (proresEncoderSrc[3] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceD(proresEncoderSrc[3]));
    if (scalerSrc[0] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, scaler->SetVideoSourceA(scalerSrc[0]));
    if (scalerSrc[1] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, scaler->SetVideoSourceB(scalerSrc[1]));
    if (scalerSrc[2] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, scaler->SetVideoSourceC(scalerSrc[2]));
    if (scalerSrc[3] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, scaler->SetVideoSourceD(scalerSrc[3]));
    // An HDMI output the route left unused was fed black by the route set-up: give it back black.
    GRV4_CHECK(kTavindeviceTsgSource,
        hdmiout->SetVideoSourceA(hdmioutSrc != 0 ? hdmioutSrc : GRV4_VideoSource_Black));
    if (panelSrc != 0)
        GRV4_CHECK(kTavindeviceTsgSource, panel->SetVideoSource(panelSrc));
    if (tcbSrc != 0)
        GRV4_CHECK(kTavindeviceTsgSource, tcb->SetVideoSource(tcbSrc));
    // Blanking ends only after the panel and the blocks before it have their recorded sources, so
    // the switching does not show on it.
    GRV4_CHECK(kTavindeviceTsgSource, panel->SetInputBlackEnable(false));
    GRV4_CHECK(kTavindeviceTsgSource, panel->SetVideoFrameRate(panelRate));
    tsgRouted = false;
}

// Swaps an input for a generator and passes any other source through, so links between processing
// blocks stay intact. With useRawConvert set, GRV4VideoSource(26) is srcDebayer[2] and becomes
// srcGen[0], GRV4VideoSource(25) becomes srcGen[1], and a source not in srcDebayer comes back
// unchanged.
GRV4VideoSource TavinDevice::tsgLossSrc(GRV4VideoSource src) const
{
    const GRV4VideoSource* inputs = useRawConvert ? srcDebayer : srcDLIn;
    if (src == inputs[0] || src == inputs[2])
        return srcGen[0];
    if (src == inputs[1] || src == inputs[3])
        return srcGen[1];
    return src;
}

// Each recorded source goes through tsgLossSrc, so the generators' picture runs through the same
// conversion, tables and scaling as the input did. The fields are only read and stay valid for
// routeRestore.
void TavinDevice::routeSrcTsg()
{
    if (!reroutable())
        return;
    setupBlackTsg();
    daxLogOutput(DaxLogInfo, kTavindeviceTsgSource, __LINE__, "Route tsg as input source\n");
    for (int i = 0; i < 5; ++i)
        if (cscSrc[i] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, csc[i]->SetCSC_InputSelect(tsgLossSrc(cscSrc[i])));
    for (int i = 0; i < 5; ++i)
        if (dloutSrc[i] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, dlout[i]->SetVideoSource(tsgLossSrc(dloutSrc[i])));
    for (int i = 0; i < 4; ++i)
        if (fbcaptureSrc[i] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, fbcapture[i]->SetVideoSource(tsgLossSrc(fbcaptureSrc[i])));
    for (int i = 0; i < 5; ++i)
        if (lutSrc[i] != 0)
            GRV4_CHECK(kTavindeviceTsgSource, lut[i]->SetVideoSource(tsgLossSrc(lutSrc[i])));
    if (proresEncoderSrc[0] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceA(tsgLossSrc(proresEncoderSrc[0])));
    if (proresEncoderSrc[1] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceB(tsgLossSrc(proresEncoderSrc[1])));
    if (proresEncoderSrc[2] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceC(tsgLossSrc(proresEncoderSrc[2])));
    if (proresEncoderSrc[3] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, proresEncoder->SetVideoSourceD(tsgLossSrc(proresEncoderSrc[3])));
    if (scalerSrc[0] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, scaler->SetVideoSourceA(tsgLossSrc(scalerSrc[0])));
    if (scalerSrc[1] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, scaler->SetVideoSourceB(tsgLossSrc(scalerSrc[1])));
    if (scalerSrc[2] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, scaler->SetVideoSourceC(tsgLossSrc(scalerSrc[2])));
    if (scalerSrc[3] != 0)
        GRV4_CHECK(kTavindeviceTsgSource, scaler->SetVideoSourceD(tsgLossSrc(scalerSrc[3])));
    if (hdmioutSrc != 0)
        GRV4_CHECK(kTavindeviceTsgSource, hdmiout->SetVideoSourceA(tsgLossSrc(hdmioutSrc)));
    if (panelSrc != 0)
        GRV4_CHECK(kTavindeviceTsgSource, panel->SetVideoSource(tsgLossSrc(panelSrc)));
    if (tcbSrc != 0)
        GRV4_CHECK(kTavindeviceTsgSource, tcb->SetVideoSource(tsgLossSrc(tcbSrc)));
    // This route changes neither the panel's rate nor its blanking, but routeRestore writes both,
    // so it needs a rate to put back.
    GRV4_CHECK(kTavindeviceTsgSource, panel->GetVideoFrameRate(panelRate));
}
