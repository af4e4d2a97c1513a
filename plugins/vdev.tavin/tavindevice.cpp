// The board object's life cycle: clear, open, close, the designs a set-up needs, the derived modes and
// the state log.
#include "tavindevice.h"

#include "grv4check.h"

#include "daxlog.h"
#include "daxlogstream.h"

static const char* const kTavindeviceSource = "tavindevice";

// One factory serves every board object in the process. It is built on the first call, and C++
// guarantees that this happens once even if two threads arrive together.
static GRV4DeviceFactory& grv4DeviceFactory()
{
    static GRV4DeviceFactory factory;
    return factory;
}

// The parent is ignored and QObject gets null, so no parent deletes this object and Qt lets it be
// moved to another thread. Whoever creates it has to delete it. panelRate is set here because
// clear() does not touch it.
TavinDevice::TavinDevice(QObject* /*parent*/)
    : QObject(nullptr)
    , panelRate(GRV4VideoRate(0))
{
    // Nulls the pointers that close() tests, so destroying or opening a fresh object finds nothing
    // to release.
    clear();
}

TavinDevice::~TavinDevice()
{
    close();
}

// Only overwrites values and frees nothing, so whatever the pointers own must be released first;
// close() therefore calls it last. setup and state are left as they are.
void TavinDevice::clear()
{
    opened = is4K = is60p = isRGB = isPsf = false;
    isInputModeRGB = isInputModeRaw = isInputModeTsg = false;
    inputModeCount = 0;
    isOutputModeRGB = false;
    outputModeCount = 0;
    forcePSFOutput = false;
    useRawConvert = useRGBConvert = usePsfConvert = useProRes = useFrameBuffer = use4kHDMI = false;
    convertCount = sequencerDepth = seqInputDepth = fbCaptureCount = fbPlayCount = 0;
    encoderEnabled = false;
    tsgRouted = false;
    routeMode = dataMode = lutMode = proresQuality = pixelFormat = 0;

    memOffset = scalerMemOffset = rawBufferSize = 0;
    panelBufferStart = panelBufferSize = audioBufferStart = audioBufferSize = 0;
    ancExtBufferStart = ancExtBufferSize = ancInsBufferStart = ancInsBufferSize = 0;
    scalerBufferStart = scalerBufferSize = 0;
    convertBufferSize = convertBufferCount = 0;
    hdmiBufferStart = hdmiBufferSize = hdmiBufferCount = 0;
    proresBufferStart = proresBufferSize = 0;
    frameBufferSize = frameBufferFrameSize = 0;
    for (int i = 0; i < 4; ++i)
        convertBufferStart[i] = frameBufferStart[i] = 0;

    videoSrcToOutDelay = videoSrcToMonDelay = videoSrcToConvertDelay = videoSrcToCodecDelay = 0;
    videoSrcToFrameDelay = videoCodecDelay = videoConvertDelay = videoScalerDelay = 0;

    const GRV4VideoSource none = GRV4VideoSource(0);
    for (int i = 0; i < 5; ++i)
        cscSrc[i] = dloutSrc[i] = lutSrc[i] = none;
    for (int i = 0; i < 4; ++i)
        fbcaptureSrc[i] = proresEncoderSrc[i] = scalerSrc[i] = none;
    hdmioutSrc = panelSrc = tcbSrc = none;

    dev = nullptr;
    control = nullptr;
    dma = nullptr;
    regio = nullptr;
    ancExtractor = nullptr;
    audbuf = nullptr;
    hdmiout = nullptr;
    ltc = nullptr;
    syncgen = nullptr;
    proresDecoder = nullptr;
    proresEncoder = nullptr;
    panel = nullptr;
    scaler = nullptr;
    irq = seqIrq = nullptr;
    tcb = nullptr;
    tcg = nullptr;
    p2p = nullptr;
    for (auto*& w : bayerFramer)
        w = nullptr;
    for (int i = 0; i < 5; ++i) {
        csc[i] = nullptr;
        dlout[i] = nullptr;
        sdiout[i] = nullptr;
        lut[i] = nullptr;
    }
    for (int i = 0; i < 4; ++i) {
        dlin[i] = nullptr;
        sdiin[i] = nullptr;
        debayer[i] = nullptr;
        fbplay[i] = nullptr;
        fbcapture[i] = nullptr;
        vidCapturetrk[i] = vidPlaytrk[i] = nullptr;
    }
    for (auto*& w : tsg)
        w = nullptr;

    seq = seqInput = seqHDMI = nullptr;
    proresDecodertrk = nullptr;
    proresEncodertrk = nullptr;
    cvtCapturetrk[0] = cvtCapturetrk[1] = cvtPlaytrk = nullptr;
    audCapturetrk = audPlaytrk = nullptr;
    ancExtractortrk = nullptr;
    ancInsertertrk = nullptr;
    timecodeReadtrk = nullptr;
    timecodeWritetrk = nullptr;
}

// The source name and line are passed in by the caller, so the alarm points at the place that
// raised it and not at this helper.
void TavinDevice::raiseAlarm(int id, DaxAlarm::AlarmLevel level, const QString& text, const char* file, int line)
{
    emit alarmTriggered(DaxAlarm(DaxId(id), level, text, QString::fromLatin1(file), line));
}

// Closes any earlier session, then copies the set-up and state into members before the stages run,
// because initDerived reads setup from there. When a stage fails, what earlier stages built stays
// in place with opened still false; the next open(), close() or the destructor takes it down.
bool TavinDevice::open(int deviceIndex, const DaxVideoDeviceSetup& newSetup, const DaxVideoState& newState)
{
    close();
    setup = newSetup;
    state = newState;

    // Old alarms are cleared before the stages run. Done afterwards, this would wipe the invalid
    // selection warning that initDerived may raise for the new set-up.
    raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Clear, QString(), kTavindeviceSource, __LINE__);
    raiseAlarm(DaxIdAlarmInputError, DaxAlarm::Clear, QString(), kTavindeviceSource, __LINE__);
    raiseAlarm(DaxIdAlarmNoVideoInput, DaxAlarm::Clear, QString(), kTavindeviceSource, __LINE__);

    // The chain stops at the first stage that returns false, so a stage runs only after all those
    // before it succeeded. initDerived leaves the modes, counts and buffer sizes in members before
    // initMemoryMap and the later stages are called.
    if (!initDevice(deviceIndex) || !initDerived() || !initMemoryMap() || !preFlightCheck() || !initLuts()
        || !initRoute() || !initWidgets() || !initSequencer())
        return false;

    logState();
    opened = true;
    return true;
}

// Stops and releases the three sequencers first, deletes the trk objects next and the sequencers
// themselves last, so no trk object is deleted while a sequencer has yet to be stopped. It also
// copes with a half-finished open(): sequencer pointers are tested, and deleting null does
// nothing.
void TavinDevice::releaseSequencers()
{
    if (seq) {
        seq->Stop();
        GRV4_CHECK(kTavindeviceSource, seq->Release());
    }
    if (seqInput) {
        seqInput->Stop();
        GRV4_CHECK(kTavindeviceSource, seqInput->Release());
    }
    if (seqHDMI) {
        seqHDMI->Stop();
        GRV4_CHECK(kTavindeviceSource, seqHDMI->Release());
    }

    delete proresDecodertrk;
    delete proresEncodertrk;
    for (auto* t : vidCapturetrk)
        delete t;
    for (auto* t : vidPlaytrk)
        delete t;
    for (auto* t : cvtCapturetrk)
        delete t;
    delete cvtPlaytrk;
    delete audCapturetrk;
    delete audPlaytrk;
    delete ancExtractortrk;
    delete ancInsertertrk;
    delete timecodeReadtrk;
    delete timecodeWritetrk;
    delete seq;
    delete seqInput;
    delete seqHDMI;
    // The pointers are nulled here too, not just in clear(), so a second call finds nothing to
    // stop or delete.
    seq = seqInput = seqHDMI = nullptr;
    proresDecodertrk = nullptr;
    proresEncodertrk = nullptr;
    for (int i = 0; i < 4; ++i)
        vidCapturetrk[i] = vidPlaytrk[i] = nullptr;
    cvtCapturetrk[0] = cvtCapturetrk[1] = cvtPlaytrk = nullptr;
    audCapturetrk = audPlaytrk = nullptr;
    ancExtractortrk = nullptr;
    ancInsertertrk = nullptr;
    timecodeReadtrk = nullptr;
    timecodeWritetrk = nullptr;
}

// Takes the board down in order: capture, encoder, audio and ancillary extraction off, then the
// sequencers, then the device, then the members. Each pointer is tested before use, so it can be
// called on a board that was never opened, is partly opened or is already closed.
void TavinDevice::close()
{
    for (int i = 0; i < 4; ++i) {
        if (fbcapture[i]) {
            // Immediate register sync is selected first, so that it is already set when the
            // disable is written.
            GRV4_CHECK(kTavindeviceSource, fbcapture[i]->SetRegisterSync(GRV4_RegisterSync_Immediate));
            GRV4_CHECK(kTavindeviceSource, fbcapture[i]->SetVideoMode(GRV4_FrameBufferVideoMode_Disable));
        }
    }
    if (proresEncoder)
        GRV4_CHECK(kTavindeviceSource, proresEncoder->SetEncodeEnable(false));
    if (audbuf) {
        GRV4_CHECK(kTavindeviceSource, audbuf->SetCaptureEnable(false));
        GRV4_CHECK(kTavindeviceSource, audbuf->SetPlaybackEnable(false));
        GRV4_CHECK(kTavindeviceSource, audbuf->SetOutputMute(true));
    }
    if (ancExtractor)
        ancExtractor->DisableExtraction();
    // Has to come before ReleaseDevice, so that the sequencers are stopped while the board is
    // still held.
    releaseSequencers();

    if (dev)
        GRV4_CHECK(kTavindeviceSource, grv4DeviceFactory().ReleaseDevice(dev));
    clear();
}

// A ProRes type needs one design: the encoder for Capture, the decoder for any other mode. Other
// data types get both names whatever the mode. The range test relies on the ProRes ids being
// consecutive from DaxIdProRes422 to DaxIdProRes4444.
QStringList TavinDevice::requiredFirmware(const DaxVideoDeviceSetup& forSetup) const
{
    const int type = forSetup.imageDesc().dataType().value();
    if (type >= DaxIdProRes422 && type <= DaxIdProRes4444) {
        if (forSetup.mode() == DaxVideoDeviceSetup::Capture)
            return {QStringLiteral("ProResEncoder")};
        return {QStringLiteral("ProResDecoder")};
    }
    return {QStringLiteral("ProResDecoder"), QStringLiteral("ProResEncoder")};
}

namespace {

// One table row: an id, its number of links, and whether the signal is raw or RGB. The output
// table uses the same type, so there the input field holds an output id.
struct InputMode
{
    int input;
    int count;
    bool raw;
    bool rgb;
};

// clang-format off
const InputMode inputModes[] = {
    {DaxIdSDI1,            1, false, false},
    {DaxIdSDI1_YCbCr,      1, false, false},
    {DaxIdSDI1_Raw,        1, true,  false},
    {DaxIdSDI1_RGB,        1, false, true },
    {DaxIdDualLink1_Raw,   2, true,  false},
    {DaxIdDualLink1_YCbCr, 2, false, false},
    {DaxIdDualLink1_RGB,   2, false, true },
    {DaxIdQuadLink1_Raw,   4, true,  false},
    {DaxIdQuadLink1_YCbCr, 4, false, false},
    {DaxIdQuadLink1_RGB,   4, false, true },
};

// There are no raw rows, so a raw id asked for as output is not found and ends in the Unknown
// Output warning.
const InputMode outputModes[] = {
    {DaxIdSDI1,            1, false, false},
    {DaxIdSDI1_YCbCr,      1, false, false},
    {DaxIdSDI1_RGB,        1, false, true },
    {DaxIdDualLink1_YCbCr, 2, false, false},
    {DaxIdDualLink1_RGB,   2, false, true },
    {DaxIdQuadLink1_YCbCr, 4, false, false},
    {DaxIdQuadLink1_RGB,   4, false, true },
};
// clang-format on

const InputMode* findMode(const InputMode* begin, const InputMode* end, int id)
{
    // Null tells the caller that the id is not in the table; initDerived turns that into a
    // warning.
    for (const InputMode* m = begin; m != end; ++m)
        if (m->input == id)
            return m;
    return nullptr;
}

} // namespace

// Translates the set-up into the flags, counts, configurations and route mode held in members. An
// unknown input or output only logs and raises an alarm, leaving its link count at 0; an
// unsupported data type is the one case that returns false.
bool TavinDevice::initDerived()
{
    const DaxId input = setup.videoInputSource();
    const DaxImageDesc imageDesc = setup.imageDesc();
    const int dataType = imageDesc.dataType().value();
    const bool capture = setup.mode() == DaxVideoDeviceSetup::Capture;
    daxLogOutput(
        DaxLogInfo, kTavindeviceSource, __LINE__, "Input source %d  Data type %d\n", input.value(), dataType);

    // This reset does not cover fbCaptureCount, fbPlayCount or the buffer sizes. They are set on
    // some routes only and rely on the clear() that open() reaches through close().
    useRawConvert = useRGBConvert = usePsfConvert = false;
    sequencerDepth = 24;
    seqInputDepth = 3;
    isInputModeTsg = isInputModeRGB = isInputModeRaw = false;
    inputModeCount = 0;
    isOutputModeRGB = forcePSFOutput = false;
    outputModeCount = 0;
    is4K = is60p = isRGB = isPsf = false;
    dataMode = 0;
    proresQuality = pixelFormat = 0;

    if (capture) {
        // The signal generator has no row in inputModes, so it must be handled before the lookup
        // or it would be reported as unknown.
        if (input.value() == DaxIdSignalGen1) {
            inputModeCount = 1;
            isInputModeTsg = true;
            isInputModeRGB = setup.videoSignalGenColorSpace().value() == DaxIdRGB10;
            // The generator's colour space also decides isRGB, whereas an RGB link input sets
            // isInputModeRGB alone.
            isRGB = isInputModeRGB;
        } else if (const InputMode* m = findMode(std::begin(inputModes), std::end(inputModes), input.value())) {
            inputModeCount = m->count;
            isInputModeRaw = m->raw;
            isInputModeRGB = m->rgb;
            if (input.value() == DaxIdQuadLink1_Raw)
                daxLogOutput(DaxLogWarning, kTavindeviceSource, __LINE__, "Raw quad link not supported\n");
        } else {
            daxLogOutput(DaxLogWarning, kTavindeviceSource, __LINE__, "Unknown input %d\n", input.value());
            raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning, QStringLiteral("Unknown Input"),
                kTavindeviceSource, __LINE__);
        }
    }

    // Looked up in capture as well as playback, unlike the input, which is examined for capture
    // only.
    const int output = setup.videoOutputType().value();
    if (const InputMode* m = findMode(std::begin(outputModes), std::end(outputModes), output)) {
        outputModeCount = m->count;
        isOutputModeRGB = m->rgb;
    } else {
        daxLogOutput(DaxLogWarning, kTavindeviceSource, __LINE__, "Unknown output %d\n", output);
        raiseAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning, QStringLiteral("Unknown Output"),
            kTavindeviceSource, __LINE__);
    }

    forcePSFOutput = setup.forcePSFOutput();

    if (dataType >= DaxIdProRes422 && dataType <= DaxIdProRes4444) {
        dataMode = 1;
        // The distance from the first ProRes id, counted from 1: DaxIdProRes422 gives 1 and the id
        // after it gives 2. Other data types keep 0.
        proresQuality = dataType - DaxIdProRes422 + 1;
        // Must be settled before convertConfig below, which takes isRGB as an argument.
        if (dataType == DaxIdProRes4444 && !capture)
            isRGB = true;
    } else if (dataType == DaxIdYCbCr8) {
        dataMode = 3;
        pixelFormat = 2;
    } else if (dataType == DaxIdYCbCr10) {
        dataMode = 3;
        pixelFormat = 1;
    } else {
        // The message is passed as an argument to "%s", so a per cent sign in the type's name is
        // not read as a format.
        daxLogOutput(DaxLogError, kTavindeviceSource, __LINE__, "%s",
            qPrintable(QStringLiteral("Unsupported image data type: %1").arg(imageDesc.dataType().name())));
        return false;
    }

    // The format is read back from the source configuration and given to the ProRes and frame
    // buffer configurations, so all three describe the same picture.
    videoSourceConfig = convertConfig(imageDesc, isRGB);
    GRV4VideoFormat videoFormat = GRV4_VideoFormat_None;
    GRV4_CHECK(kTavindeviceSource, videoSourceConfig.GetVideoFormat(videoFormat));
    GRV4_CHECK(kTavindeviceSource, proresConfig.SetVideoFormat(videoFormat));
    GRV4_CHECK(kTavindeviceSource, proresConfig.SetCodecQuality(proresQuality));
    GRV4_CHECK(kTavindeviceSource, frameBufferConfig.SetVideoFormat(videoFormat));
    GRV4_CHECK(kTavindeviceSource, frameBufferConfig.SetPixelFormat(pixelFormat));

    // Size, rate and scan flags are taken from the image description for playback only; in capture
    // this method leaves them false.
    if (!capture) {
        is4K = imageDesc.width() > 2048;
        const unsigned duration = videoSourceConfig.GetVideoFrameRateDuration();
        // Whole-number division, guarded against a zero duration: 60000/1001 gives 59 and counts
        // as 60p, as does 50, while 48000/1000 gives exactly 48 and does not.
        is60p = duration != 0 && videoSourceConfig.GetVideoFrameRateScale() / duration > 48;
        isPsf = isConfigPsf(videoSourceConfig);
    }

    // The data type is tested first, so ProRes wins even with a raw input. For example, DaxIdSDI1
    // captured as DaxIdYCbCr10 has dataMode 3 and a non-raw input, so it ends as VideoCapture with
    // one capture frame buffer. An unknown input takes that branch too, since its raw flag stays
    // false.
    if (dataMode == 1) {
        proresBufferSize = 0x800000;
        routeMode = capture ? ProResCapture : ProResPlay;
    } else if (!capture) {
        routeMode = VideoPlay;
        frameBufferSize = 0x800000;
        fbPlayCount = 1;
    } else if (!isInputModeRaw) {
        routeMode = VideoCapture;
        frameBufferSize = 0x800000;
        fbCaptureCount = 1;
    } else {
        // Raw capture gets no frame buffer here: the size and both counts keep the zeros from
        // clear().
        routeMode = RawPass;
    }
    return true;
}

// Only reads members. open() calls it once all stages have succeeded, so the addresses and delays
// printed are the final ones of that set-up; a failed open() does not get this far.
void TavinDevice::logState()
{
    auto yn = [](bool on) { return on ? "Y" : "N"; };
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "*** TAVIN DEVICE STATE ***\n");
    DaxLogStream(kTavindeviceSource, __LINE__, DaxLogInfo, DaxLog::defaultLog())
        << QStringLiteral("Video: %1").arg(setup.imageDesc().toString(), 0, QLatin1Char(' '));
    DaxLogStream(kTavindeviceSource, __LINE__, DaxLogInfo, DaxLog::defaultLog())
        << QStringLiteral("Audio: %1").arg(setup.audioDesc().toString(), 0, QLatin1Char(' '));
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__,
        "Data Mode: %d, Sequence Depth %d, RGB: %s, 4K: %s, 60p: %s\n", dataMode, sequencerDepth, yn(isRGB),
        yn(is4K), yn(is60p));
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "Input Mode  Cnt: %d, RGB: %s, Raw: %s, Tsg: %s\n",
        inputModeCount, yn(isInputModeRGB), yn(isInputModeRaw), yn(isInputModeTsg));
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "Output Mode Cnt: %d, RGB: %s\n", outputModeCount,
        yn(isOutputModeRGB));
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "Active FB Capture Count %d  FB Play Count %d\n",
        fbCaptureCount, fbPlayCount);
    // The arguments are matched to the format by hand: %08X expects an unsigned int, so changing
    // the type of a buffer member means changing its format as well.
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "Panel Buffer Start     : 0x%08X  Size 0x%08X\n",
        panelBufferStart, panelBufferSize);
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "Audio Buffer Start     : 0x%08X  Size 0x%08X\n",
        audioBufferStart, audioBufferSize);
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "Anc Ins Buffer Start   : 0x%08X  Size 0x%08X\n",
        ancInsBufferStart, ancInsBufferSize);
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "Anc Ext Buffer Start   : 0x%08X  Size 0x%08X\n",
        ancExtBufferStart, ancExtBufferSize);
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "ProRes Buffer Start    : 0x%08X  Size 0x%08X\n",
        proresBufferStart, proresBufferSize);
    // All four starts are printed whether used or not, with the one size they share; a buffer that
    // no stage placed shows the zero from clear().
    for (int i = 0; i < 4; ++i)
        daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__,
            "Frame Buffer %d Start   : 0x%08X  Size 0x%08X\n", i, frameBufferStart[i], frameBufferSize);
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "Scaler Buffer Start    : 0x%08X  Size 0x%08X\n",
        scalerBufferStart, scalerBufferSize);
    for (int i = 0; i < 4; ++i)
        daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__,
            "Convert Buffer %d Start : 0x%08X  Size 0x%08X\n", i, convertBufferStart[i], convertBufferSize);
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "HDMI Buffer Start      : 0x%08X  Size 0x%08X\n",
        hdmiBufferStart, hdmiBufferSize);
    daxLogOutput(
        DaxLogInfo, kTavindeviceSource, __LINE__, "Video src to output delay  : %d\n", videoSrcToOutDelay);
    daxLogOutput(
        DaxLogInfo, kTavindeviceSource, __LINE__, "Video src to monitor delay : %d\n", videoSrcToMonDelay);
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "Video src to convert delay : %d\n",
        videoSrcToConvertDelay);
    daxLogOutput(
        DaxLogInfo, kTavindeviceSource, __LINE__, "Video src to codec delay   : %d\n", videoSrcToCodecDelay);
    daxLogOutput(
        DaxLogInfo, kTavindeviceSource, __LINE__, "Video src to frame delay   : %d\n", videoSrcToFrameDelay);
    daxLogOutput(
        DaxLogInfo, kTavindeviceSource, __LINE__, "Video codec delay          : %d\n", videoCodecDelay);
    daxLogOutput(
        DaxLogInfo, kTavindeviceSource, __LINE__, "Video convert delay        : %d\n", videoConvertDelay);
    daxLogOutput(
        DaxLogInfo, kTavindeviceSource, __LINE__, "Video scaler delay         : %d\n", videoScalerDelay);
    daxLogOutput(DaxLogInfo, kTavindeviceSource, __LINE__, "************************************\n");
}
