// The board object's widgets: opening the board and taking them, the set-up every route shares, and the
// look-up tables.
#include "tavindevice.h"

#include "grv4check.h"

#include "daximagelut.h"
#include "daxlog.h"

#include <QByteArray>

// Takes a board from its index to a state in which a route can be built on it. initDevice has to
// succeed first, as it fills the widget pointers that initWidgets and initLuts use without
// checking. initWidgets then programs sync, audio, timecode and ancillary data from the set-up and
// from configurations and delays held in the object, so those must be filled in before it runs. A
// sync or audio choice it does not know is logged and replaced by a default, while initLuts
// refuses a table that does not fit and raises an alarm.
static const char* const kTavindeviceWidgetsSource = "tavindevice_widgets";

// Built on the first call, shared by the whole process and kept until the program ends.
static GRV4DeviceFactory& widgetsDeviceFactory()
{
    static GRV4DeviceFactory factory;
    return factory;
}

namespace {

// The widget of a type and index narrowed to its class; a widget of another class counts as absent.
template <class T>
bool takeWidget(GRV4Device* dev, T*& member, int type, unsigned index)
{
    // dynamic_cast turns a null pointer into null, so a missing widget and one of another class
    // end the same way, with member set to null.
    member = dynamic_cast<T*>(dev->GetWidget(type, index));
    return member != nullptr;
}

// N is deduced from the member array, so the array's size in the class decides how many widgets
// the board must have. The line comes in as an argument so that the log names the caller's place;
// the message needs one %d for the index that failed.
template <class T, size_t N>
bool takeWidgets(GRV4Device* dev, T* (&members)[N], int type, const char* message, int line)
{
    for (unsigned i = 0; i < N; ++i) {
        if (!takeWidget(dev, members[i], type, i)) {
            daxLogOutput(DaxLogError, kTavindeviceWidgetsSource, line, message, i);
            return false;
        }
    }
    return true;
}

} // namespace

bool TavinDevice::initDevice(int deviceIndex)
{
    int status = widgetsDeviceFactory().FindLocalDevices();
    if (status < 1) {
        daxLogOutput(DaxLogError, kTavindeviceWidgetsSource, __LINE__,
            "Error %d: Failed to find local devices\n", status);
        return false;
    }
    status = widgetsDeviceFactory().CreateLocalDevice(static_cast<unsigned short>(deviceIndex), dev);
    if (status < 1) {
        daxLogOutput(DaxLogError, kTavindeviceWidgetsSource, __LINE__,
            "Error %d: Failed to create device %d\n", status, deviceIndex);
        return false;
    }
    // A failure from here on returns with dev and the widgets taken so far still set; nothing is
    // undone in this method.
    status = dev->Open();
    if (status < 1) {
        daxLogOutput(DaxLogError, kTavindeviceWidgetsSource, __LINE__, "Error %d: Failed to open device %d\n",
            status, deviceIndex);
        return false;
    }

// A macro and not a function, because the return has to leave initDevice and __LINE__ has to be
// the line of the missing widget. It expands to a whole if block, so its uses carry no semicolon.
#define TAKE_WIDGET(member, type, index, message)                                                            \
    if (!takeWidget(dev, member, type, index)) {                                                             \
        daxLogOutput(DaxLogError, kTavindeviceWidgetsSource, __LINE__, message);                             \
        return false;                                                                                        \
    }
    // irq and seqIrq are two widgets of one type, told apart by index 0 and 1. The arrays follow
    // the single widgets, and there || stops at the first group with a gap.
    TAKE_WIDGET(control, GRV4_WidgetType_MirexNovaControl, 0, "Failed to get Mirex control widget\n")
    TAKE_WIDGET(dma, GRV4_WidgetType_DmaIO, 0, "Failed to get DMA I/O widget\n")
    TAKE_WIDGET(regio, GRV4_WidgetType_RegisterIO, 0, "Failed to get register I/O widget\n")
    TAKE_WIDGET(ancExtractor, GRV4_WidgetType_AncExtractor, 0, "Failed to get ancillary extractor widget\n")
    TAKE_WIDGET(audbuf, GRV4_WidgetType_AudioBuffer, 0, "Failed to get audio buffer widget\n")
    TAKE_WIDGET(hdmiout, GRV4_WidgetType_HDMI4kOut, 0, "Failed to get HDMI output widget\n")
    TAKE_WIDGET(ltc, GRV4_WidgetType_LTCIO, 0, "Failed to get LTC I/O widget\n")
    TAKE_WIDGET(syncgen, GRV4_WidgetType_SyncGenerator, 0, "Failed to get sync gen widget\n")
    TAKE_WIDGET(proresDecoder, GRV4_WidgetType_ProResDecoder, 0, "Failed to get ProRes decoder widget\n")
    TAKE_WIDGET(proresEncoder, GRV4_WidgetType_ProResEncoder, 0, "Failed to get ProRes encoder widget\n")
    TAKE_WIDGET(panel, GRV4_WidgetType_PanelDisplay, 0, "Failed to get panel display widget\n")
    TAKE_WIDGET(scaler, GRV4_WidgetType_Scaler4k2k, 0, "Failed to get 4k->2k scaler widget\n")
    TAKE_WIDGET(irq, GRV4_WidgetType_InterruptIO, 0, "Failed to get IRQ widget\n")
    TAKE_WIDGET(seqIrq, GRV4_WidgetType_InterruptIO, 1, "Failed to get seq IRQ widget\n")
    TAKE_WIDGET(tcb, GRV4_WidgetType_TimeCodeBurn, 0, "Failed to get timecode burn widget\n")
    TAKE_WIDGET(tcg, GRV4_WidgetType_TimeCodeGen, 0, "Failed to get timecode generator widget\n")
    TAKE_WIDGET(p2p, GRV4_WidgetType_P2PComm, 0, "Failed to get proc to proc comm widget\n")
#undef TAKE_WIDGET

    if (!takeWidgets(dev, bayerFramer, GRV4_WidgetType_BayerFramer, "Failed to get bayer framer widget %d\n", __LINE__)
        || !takeWidgets(dev, csc, GRV4_WidgetType_CSC, "Failed to get CSC widget %d\n", __LINE__)
        || !takeWidgets(dev, dlin, GRV4_WidgetType_DualLinkIn, "Failed to get dual link input widget %d\n", __LINE__)
        || !takeWidgets(dev, dlout, GRV4_WidgetType_DualLinkOut, "Failed to get dual link output widget %d\n",
                        __LINE__)
        || !takeWidgets(dev, sdiout, GRV4_WidgetType_SDIOutput, "Failed to get SDI output widget %d\n", __LINE__)
        || !takeWidgets(dev, sdiin, GRV4_WidgetType_SDIInput, "Failed to get SDI input widget %d\n", __LINE__)
        || !takeWidgets(dev, debayer, GRV4_WidgetType_DeBayer, "Failed to get DeBayer widget %d\n", __LINE__)
        || !takeWidgets(dev, fbplay, GRV4_WidgetType_FrameBufferPlay, "Failed to get frame buffer play widget %d\n",
                        __LINE__)
        || !takeWidgets(dev, fbcapture, GRV4_WidgetType_FrameBufferCapture,
                        "Failed to get frame buffer capture widget %d\n", __LINE__)
        || !takeWidgets(dev, lut, GRV4_WidgetType_LUT1D, "Failed to get 1D LUT widget %d\n", __LINE__)
        || !takeWidgets(dev, tsg, GRV4_WidgetType_TestSignal, "Failed to get test signal generator widget %d\n",
                        __LINE__))
        return false;

    // Whatever state the board was left in, capture, encoding, audio and extraction are stopped
    // before a route is built. Immediate register sync is set first so that the disable after it
    // does not wait for a frame.
    for (int i = 0; i < 4; ++i) {
        GRV4_CHECK(kTavindeviceWidgetsSource, fbcapture[i]->SetRegisterSync(GRV4_RegisterSync_Immediate));
        GRV4_CHECK(kTavindeviceWidgetsSource, fbcapture[i]->SetVideoMode(GRV4_FrameBufferVideoMode_Disable));
    }
    GRV4_CHECK(kTavindeviceWidgetsSource, proresEncoder->SetEncodeEnable(false));
    // Repeats in software what was just written to the encoder, so the two have to change
    // together.
    encoderEnabled = false;
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetCaptureEnable(false));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetPlaybackEnable(false));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetOutputMute(true));
    GRV4_CHECK(kTavindeviceWidgetsSource, ancExtractor->DisableExtraction());
    return true;
}

// The sync reference that follows the set-up's video input.
static int currentInputRefSource(const DaxVideoDeviceSetup& setup)
{
    // The range tests rely on the order of the DaxId values. Dual and quad link inputs and
    // DaxIdAuto follow the first connector, so they give 3, the code initWidgets uses for
    // DaxIdSDI1.
    const int input = setup.videoInputSource().value();
    if (input == DaxIdAuto || (input >= DaxIdSDI1 && input <= DaxIdSDI1_RGB)
        || (input >= DaxIdDualLink1 && input <= DaxIdDualLink1_RGB)
        || (input >= DaxIdQuadLink1 && input <= DaxIdQuadLink1_RGB))
        return 3;
    if (input == DaxIdSDI2)
        return 4;
    if (input == DaxIdSDI3)
        return 5;
    if (input == DaxIdSDI4)
        return 6;
    // A generator has no incoming signal to follow, so it gets 2, the code for free run in
    // initWidgets.
    if (input >= DaxIdSignalGen1 && input <= DaxIdSignalGen4)
        return 2;
    daxLogOutput(DaxLogWarning, kTavindeviceWidgetsSource, __LINE__, "%s",
        qPrintable(QStringLiteral("Unsupported input source: %1").arg(setup.videoInputSource().name())));
    return 1;
}

bool TavinDevice::initWidgets()
{
    const bool capture = setup.mode() == DaxVideoDeviceSetup::Capture;

    // Capture ignores the reference in the set-up and follows the recorded input: with DaxIdSDI2
    // as input, currentInputRefSource gives 4.
    const DaxId reference = capture ? DaxId(DaxIdInputVideo) : setup.inputRefSource();
    int refSource = 2;
    switch (reference.value()) {
    case DaxIdRefIn1: refSource = 1; break;
    case DaxIdFreeRun: refSource = 2; break;
    case DaxIdInputVideo:
    case DaxIdCurrentInput: refSource = currentInputRefSource(setup); break;
    case DaxIdAuto: refSource = capture ? currentInputRefSource(setup) : 1; break;
    case DaxIdSDI1: refSource = 3; break;
    case DaxIdSDI2: refSource = 4; break;
    case DaxIdSDI3: refSource = 5; break;
    case DaxIdSDI4: refSource = 6; break;
    default:
        daxLogOutput(DaxLogError, kTavindeviceWidgetsSource, __LINE__, "%s",
            qPrintable(QStringLiteral("Unsupported sync source: %1").arg(reference.name())));
        refSource = 2;
    }

    // Stays 0 for a source that is neither the input video nor the analog input, and 0 is then
    // what SetAudioSource gets.
    int audsrc = 0;
    const DaxId audioSource = setup.audioInputSource();
    if (audioSource.value() == DaxIdInputVideo)
        audsrc = 5;
    else if (audioSource.value() == DaxIdAnalog1)
        audsrc = 1;
    else
        daxLogOutput(DaxLogWarning, kTavindeviceWidgetsSource, __LINE__, "%s",
            qPrintable(QStringLiteral("Unsupported audio input source: %1").arg(audioSource.name())));

    // The gain code counts from 1 at DaxIdAudioLevel24dBu, one step per id, so the next id gives
    // 2; this needs the level ids to be consecutive. A level outside the range keeps 1, the same
    // as 24 dBu.
    int audgain = 1;
    const DaxId level = setup.audioInputLevel();
    if (level.value() >= DaxIdAudioLevel24dBu && level.value() <= DaxIdAudioLevel12dBu)
        audgain = level.value() - DaxIdAudioLevel24dBu + 1;
    else
        daxLogOutput(DaxLogWarning, kTavindeviceWidgetsSource, __LINE__, "%s",
            qPrintable(QStringLiteral("Unsupported audio level: %1").arg(level.name())));

    GRV4_CHECK(kTavindeviceWidgetsSource, syncgen->SetReferenceSource(refSource));
    GRV4_CHECK(kTavindeviceWidgetsSource, syncgen->SetConfiguration(&videoOutputConfig));

    // Capture and playback stop before the ring's size and addresses change. The values gather in
    // ringBufferConfig and are handed to the board by SetConfiguration.
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetCaptureEnable(false));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetPlaybackEnable(false));
    GRV4_CHECK(kTavindeviceWidgetsSource,
        ringBufferConfig.SetDefaultFormat(GRV4_AudioFormat_16Channel_48kHz, GRV4_SampleFormat_1Sample_32Bit));
    GRV4_CHECK(kTavindeviceWidgetsSource, ringBufferConfig.SetRingBufferSize(audioBufferSize));
    GRV4_CHECK(kTavindeviceWidgetsSource, ringBufferConfig.SetCaptureBufferAddress(audioBufferStart));
    // Same address as the capture buffer, so both directions share one ring and an output can play
    // what the capture has written.
    GRV4_CHECK(kTavindeviceWidgetsSource, ringBufferConfig.SetPlaybackBufferAddress(audioBufferStart));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetAnalogInputGain(audgain));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetConfiguration(&ringBufferConfig));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetAudioSource(audsrc));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetHeadphoneSource(GRV4_AudioHeadphoneSource_Channel_1_2));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetCaptureSDIClock(false));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetSampleEndian(false));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetCaptureWriteOffset(0));
    // The capture write offset was just set to 0, and in a ring a read offset of size - 4097 lies
    // 4097 behind it: a ring of 65536 would give 61439. Playback and the raw and RGB convert
    // routes start at 0 instead.
    if (!capture || useRawConvert || useRGBConvert)
        GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetStreamReadOffset(GRV4_AudioStream_SDIOut1, 0));
    else
        GRV4_CHECK(kTavindeviceWidgetsSource,
            audbuf->SetStreamReadOffset(GRV4_AudioStream_SDIOut1, audioBufferSize - 4 * 1024 - 1));
    // Muted until the audio mode is applied further down, which lifts it again unless silence is
    // asked for.
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetOutputMute(true));

    // The five outputs are still squelched when this method returns; nothing in it switches them
    // on.
    for (int ndx = 0; ndx < 5; ++ndx) {
        GRV4_CHECK(kTavindeviceWidgetsSource, sdiout[ndx]->SquelchLinkA(true));
        GRV4_CHECK(kTavindeviceWidgetsSource, sdiout[ndx]->SquelchLinkB(true));
        GRV4_CHECK(kTavindeviceWidgetsSource, sdiout[ndx]->SetAudioSuppressLinkA(false));
        GRV4_CHECK(kTavindeviceWidgetsSource, sdiout[ndx]->SetAudioSuppressLinkB(false));
    }

    // With an id that is neither silence nor the 1 kHz tone, the output is unmuted and the capture
    // carries the chosen source.
    const int audioGen = setup.audioSignalGenMode().value();
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetOutputMute(audioGen == DaxIdSilence));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetCaptureTone(audioGen == DaxIdSine1KHz));
    GRV4_CHECK(kTavindeviceWidgetsSource, audbuf->SetPassThroughEnable(false));

    hdmiout->SetVendorName("ZelVideo");
    hdmiout->SetProductName("Mirex Nova");
    GRV4_CHECK(kTavindeviceWidgetsSource, hdmiout->SetSourceAudioMode(GRV4_AudioFormat_16Channel_48kHz));
    GRV4_CHECK(kTavindeviceWidgetsSource, hdmiout->SetAudioMute(false));
    GRV4_CHECK(kTavindeviceWidgetsSource, hdmiout->SetDynamicMode(true));

    GRV4_CHECK(kTavindeviceWidgetsSource, ltc->SetConfiguration(&videoSourceConfig));
    // The generator stops for the change of configuration and is not started again in this method.
    GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetRunEnable(false));
    GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetConfiguration(&videoSourceConfig));
    GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetInterruptSource(GRV4_InterruptSource_VideoOutputFrame));

    if (!capture) {
        GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetSourceWrite(false, false));
    } else {
        int tcSrc = 0;
        // After a failed read the current source counts as 0, so a wanted source other than 0 goes
        // through the full selection below.
        if (tcg->GetSource(tcSrc) < 1)
            tcSrc = 0;
        const int tcInput = setup.timecodeInputSource().value();
        // Stays -1 when the set-up names neither LTC nor RP188; the generator then takes nothing
        // from the input.
        int wanted = -1;
        if (tcInput == DaxIdLTC1)
            wanted = GRV4_TimeCodeGenSource_LTCInput;
        else if (tcInput == DaxIdRP188 || tcInput == DaxIdRP188_LTC1 || tcInput == DaxIdRP188_VITC1)
            wanted = GRV4_TimeCodeGenSource_AncExtractor;
        if (wanted < 0) {
            GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetSourceWrite(false, false));
        } else if (tcSrc == wanted) {
            // The source is kept; its write goes on again, which a playback set-up or a set-up with the
            // generator counting on its own has switched off.
            GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetSourceWrite(true, true));
        } else {
            // Writing goes on again only when source, advance and validation are set, so the
            // generator does not take a value from a half-made choice.
            GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetSourceWrite(false, false));
            if (wanted == GRV4_TimeCodeGenSource_LTCInput)
                GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetSource(GRV4_TimeCodeGenSource_LTCInput));
            else
                GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetSource(GRV4_TimeCodeGenSource_AncExtractor));
            GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetSourceAdvance(1));
            GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetSourceValidate(true));
            GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetSourceWrite(true, true));
        }
    }

    // The advance is one minus the picture's delay, so the code goes out with the frame it belongs
    // to: a delay of 3 gives -2, a delay of 1 gives 0. SDI output 5 and the burn-in use the
    // monitor's delay instead.
    GRV4_CHECK(kTavindeviceWidgetsSource,
        tcg->SetTargetAdvance(GRV4_TimeCodeGenTarget_SDIOutput1, 1 - videoSrcToOutDelay));
    GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetTargetWrite(GRV4_TimeCodeGenTarget_SDIOutput1, true, true));
    GRV4_CHECK(kTavindeviceWidgetsSource,
        tcg->SetTargetAdvance(GRV4_TimeCodeGenTarget_SDIOutput5, 1 - videoSrcToMonDelay));
    GRV4_CHECK(kTavindeviceWidgetsSource, tcg->SetTargetWrite(GRV4_TimeCodeGenTarget_SDIOutput5, true, true));
    GRV4_CHECK(kTavindeviceWidgetsSource,
        tcg->SetTargetAdvance(GRV4_TimeCodeGenTarget_TimeCodeBurn, 1 - videoSrcToMonDelay));
    GRV4_CHECK(
        kTavindeviceWidgetsSource, tcg->SetTargetWrite(GRV4_TimeCodeGenTarget_TimeCodeBurn, true, true));

    // Unset gives position 1. A variable that is set but empty or not a number gives 0, because
    // toInt returns 0 on failure.
    const QByteArray posText = qgetenv("TAVIN_BITC_POS");
    const int pos = qEnvironmentVariableIsSet("TAVIN_BITC_POS") ? posText.toInt() : 1;
    GRV4_CHECK(kTavindeviceWidgetsSource, tcb->SetBurnPosition(pos));
    GRV4_CHECK(kTavindeviceWidgetsSource, tcb->SetTransportMode(GRV4_TCBurnTransportMode_Stop));
    const int superOut = setup.superOut().value();
    // The one burn widget is switched on if either output wants it; which output shows the burnt
    // picture is not decided here.
    const bool sdiBurn = superOut == DaxIdSuperOutSDI || superOut == DaxIdSuperOutSDIAndHDMI;
    const bool hdmiBurn = superOut == DaxIdSuperOutHDMI || superOut == DaxIdSuperOutSDIAndHDMI;
    GRV4_CHECK(kTavindeviceWidgetsSource, tcb->SetBurnEnable(sdiBurn || hdmiBurn));
    GRV4_CHECK(kTavindeviceWidgetsSource, sdiout[0]->SetTimeCodeEnable(true));
    GRV4_CHECK(kTavindeviceWidgetsSource, sdiout[4]->SetTimeCodeEnable(true));

    // Extraction needs its buffer and the input's format, so both are set before it is enabled.
    GRV4AncBufferConfiguration ancBufferConfiguration;
    GRV4_CHECK(kTavindeviceWidgetsSource, ancBufferConfiguration.SetBufferBaseAddress(ancExtBufferStart));
    GRV4_CHECK(kTavindeviceWidgetsSource, ancBufferConfiguration.SetBufferSize(ancExtBufferSize));
    GRV4_CHECK(kTavindeviceWidgetsSource, ancExtractor->SetConfiguration(&ancBufferConfiguration));
    GRV4_CHECK(kTavindeviceWidgetsSource,
        ancExtractor->SetSourceConfiguration(&videoInputConfig, &videoInputTransport));
    GRV4_CHECK(kTavindeviceWidgetsSource, ancExtractor->EnableExtraction());
    GRV4_CHECK(kTavindeviceWidgetsSource, ancExtractor->SetHancCEnable(false));
    GRV4_CHECK(kTavindeviceWidgetsSource, ancExtractor->SetVancCEnable(false));
    addDIDIgnore();
    if (useRawConvert) {
        GRV4_CHECK(kTavindeviceWidgetsSource, ancExtractor->SetAnalogStartLineField1(16));
        GRV4_CHECK(kTavindeviceWidgetsSource, ancExtractor->SetAnalogYCaptureField1(0x0000007F));
        GRV4_CHECK(kTavindeviceWidgetsSource, ancExtractor->SetAnalogCCaptureField1(0x00000000));
    }
    return true;
}

// The checks come before the first load, so a refused table leaves the board's tables as they
// were. With no table in the set-up the method succeeds without touching them.
bool TavinDevice::initLuts()
{
    constexpr int kBank = 0;
    // LoadLUT's channel numbers run green, blue, red, while the table holds red, green, blue; the
    // loads below must not mix up the two orders.
    constexpr int kGreen = 0;
    constexpr int kBlue = 1;
    constexpr int kRed = 2;
    constexpr int kEntries = 1024;

    DaxImageLut table;
    // A valid input table wins, and an output table given with it is not loaded. lutMode tells
    // which was taken: 1 input, 2 output, 0 none.
    if (setup.inputLut().isValid()) {
        table = setup.inputLut();
        lutMode = 1;
    } else if (setup.outputLut().isValid()) {
        table = setup.outputLut();
        lutMode = 2;
    } else {
        lutMode = 0;
        return true;
    }

    if (table.type().value() != DaxIdLut2D_RGB16) {
        daxLogOutput(DaxLogError, kTavindeviceWidgetsSource, __LINE__, "Invalid LUT type (%s)\n",
            qPrintable(table.type().name()));
        raiseAlarm(DaxIdAlarmLUT, DaxAlarm::Error, QStringLiteral("Invalid LUT type"),
            kTavindeviceWidgetsSource, __LINE__);
        return false;
    }
    // The buffer must hold the three channels in full, whatever the table claims.
    if (table.entries() != kEntries || table.buffer().size() < 3 * kEntries * 2) {
        // A buffer shorter than 3 * 1024 * 2 = 6144 bytes ends here too, and the logged entry
        // count can then be a correct 1024.
        daxLogOutput(DaxLogError, kTavindeviceWidgetsSource, __LINE__,
            "LUT entries (%d) doesn't match hardware (%d)\n", table.entries(), kEntries);
        raiseAlarm(DaxIdAlarmLUT, DaxAlarm::Error, QStringLiteral("LUT entries don't match hardware"),
            kTavindeviceWidgetsSource, __LINE__);
        return false;
    }

    // The channels lie one after the other, 1024 values each: level 5 is read from index 5 for
    // red, 1029 for green and 2053 for blue.
    const quint16* values = table.constLutData();
    GRV4VideoLut rLUTPreset, gLUTPreset, bLUTPreset;
    rLUTPreset.Init(1023, 0);
    gLUTPreset.Init(1023, 0);
    bLUTPreset.Init(1023, 0);
    for (int level = 0; level < kEntries; ++level) {
        rLUTPreset.SetLUTValueForInputLevel(level, static_cast<qint16>(values[level]));
        gLUTPreset.SetLUTValueForInputLevel(level, static_cast<qint16>(values[kEntries + level]));
        bLUTPreset.SetLUTValueForInputLevel(level, static_cast<qint16>(values[2 * kEntries + level]));
    }
    // The five widgets get the same table, so it does not matter here which of them a route uses.
    // The bank is made the output after its three channels have been loaded.
    for (int j = 0; j < 5; ++j) {
        GRV4_CHECK(kTavindeviceWidgetsSource, lut[j]->LoadLUT(kBank, kRed, &rLUTPreset));
        GRV4_CHECK(kTavindeviceWidgetsSource, lut[j]->LoadLUT(kBank, kGreen, &gLUTPreset));
        GRV4_CHECK(kTavindeviceWidgetsSource, lut[j]->LoadLUT(kBank, kBlue, &bLUTPreset));
        GRV4_CHECK(kTavindeviceWidgetsSource, lut[j]->SetOutputBank(kBank));
    }
    // Takes back the alarm that an earlier refused table may have raised.
    raiseAlarm(DaxIdAlarmLUT, DaxAlarm::Clear, QString(), kTavindeviceWidgetsSource, __LINE__);
    return true;
}
