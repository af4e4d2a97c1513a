// The board object: one opened board, its widgets, what the set-up derives, the memory map, the routed
// crosspoint sources, the path delays and the sequencers with their tracks.
#pragma once

#include "routestate.h"

#include "grv4.h"

#include "daxalarm.h"
#include "daxid.h"
#include "daxtimecode.h"
#include "daximagedesc.h"
#include "daxvideodevicesetup.h"
#include "daxvideostate.h"

#include <QObject>
#include <QString>
#include <QStringList>

class TavinDevice : public QObject
{
    Q_OBJECT

public:
    enum RouteMode : int { NoRoute = 0, ProResCapture = 1, ProResPlay = 2, VideoCapture = 3, VideoPlay = 4, RawPass = 5 };

    explicit TavinDevice(QObject* parent = nullptr);
    ~TavinDevice() override;

    bool open(int deviceIndex, const DaxVideoDeviceSetup& setup, const DaxVideoState& state);
    void close();
    bool isOpen() const { return dev != nullptr; }
    QStringList requiredFirmware(const DaxVideoDeviceSetup& setup) const;

    // Board services.
    static bool enableLCDBackLight(bool on);
    static int devicesAvailable();
    static bool preFirmwareUpdate(QString name);
    static bool postFirmwareUpdate(QString name);
    DaxImageDesc convertConfig(GRV4VideoConfiguration& config, DaxId dataType);
    GRV4VideoConfiguration convertConfig(DaxImageDesc desc, bool rgb);
    bool isConfigPsf(GRV4VideoConfiguration& config);
    bool updateVideoInputConfig();
    bool configAncExtractor();
    void updateHDMIConfig();
    void addDIDIgnore();

    // Memory map and format tables.
    static bool addToOffset(unsigned& offset, unsigned size);
    static GRV4VideoFormat imageDescToGRV4VideoFormat(const DaxImageDesc& desc);
    int currentTrackBufferNumber(bool first) const;

    // Open steps.
    bool initDevice(int deviceIndex);
    bool initDerived();
    bool initMemoryMap();
    bool preFlightCheck() { return true; }
    bool initLuts();
    bool initRoute();
    bool initWidgets();
    bool initSequencer();
    // Stops the sequencers and frees them and their tracks; the board stays open.
    void releaseSequencers();
    void logState();

    // Route stages.
    bool setupInput(RouteState& inputRoute);
    bool setupOutput(RouteState& inputRoute);
    bool setupMonitor(RouteState& inputRoute, bool configureHDMI);
    bool setupTsg(RouteState& route, DaxId pattern);
    bool setupScaler(RouteState& inputRoute, RouteState& outputRoute, bool replaceSources, bool replaceMonitor);
    bool setupLUT(RouteState& inputRoute, RouteState& outputRoute, bool sourceLUT, bool monitorLUT);
    bool setupCSC(RouteState& inputRoute, RouteState& outputRoute, bool toYUV, bool toRGB);
    bool setupProResCapture(RouteState& inputRoute);
    bool setupProResPlay(RouteState& route);
    bool setupVideoCapture(RouteState& inputRoute);
    bool setupVideoPlay(RouteState& route);
    bool setupPsfConvert(RouteState& inputRoute, RouteState& outputRoute, bool fromPsf, bool toPsf);
    bool setupRGBConvert(RouteState& inputRoute, RouteState& outputRoute);
    bool setupRawConvert(RouteState& inputRoute, RouteState& outputRoute);
    bool setup4kHDMI(RouteState& inputRoute);
    void disableHDMIOutput();
    bool configRGBtoYUV(unsigned index, bool fullRange);
    bool configYUVtoRGB(unsigned index, bool fullRange);
    bool configQuadRGBtoYUV(bool fullRange);
    bool configQuadYUVtoRGB(bool fullRange);
    static bool isDLIn(GRV4VideoSource source);

    // Loss of input during capture.
    void routeCaptureTsg();
    void routeRestore();
    void routeSrcTsg();
    GRV4VideoSource tsgLossSrc(GRV4VideoSource src) const;

    // Finishing a route, and what the device main thread calls while the board runs.
    void routeUnusedInputs(GRV4VideoSource src);
    void disableUnusedFBPlay();
    void enableEncoder(bool enable);
    bool isEncoderEnabled() const { return encoderEnabled; }
    void tcgJam(const DaxTimecode& tc);
    void tcgStart();
    void tcgStop();

    static constexpr GRV4VideoFormat defaultVideoFormat = GRV4VideoFormat(19);
    // Crosspoint sources of the board's widget outputs.
    static const GRV4VideoSource srcGen[2];
    static const GRV4VideoSource srcSDIInA[4];
    static const GRV4VideoSource srcSDIInB[4];
    static const GRV4VideoSource srcDLIn[4];
    static const GRV4VideoSource srcLUT[5];
    static const GRV4VideoSource srcCSC[5];
    static const GRV4VideoSource srcDLOutA[5];
    static const GRV4VideoSource srcDLOutB[5];
    static const GRV4VideoSource srcScaler[1];
    static const GRV4VideoSource srcTCB[1];
    static const GRV4VideoSource srcProDecoder[4];
    static const GRV4VideoSource srcDebayer[4];
    static const GRV4VideoSource srcFBPlay[4];
    static const GRV4VideoSource srcFramer[2];
    static const GRV4VideoChannel vidChannel[4];
    // {PsF format, progressive twin, PsF format of one link, progressive format of one link}.
    static const GRV4VideoFormat segFrameInfo[20][4];

signals:
    void alarmTriggered(const DaxAlarm& alarm);

public:
    // Flags and counts.
    bool opened;
    bool is4K;
    bool is60p;
    bool isRGB;
    bool isPsf;
    bool isInputModeRGB;
    bool isInputModeRaw;
    bool isInputModeTsg;
    int inputModeCount;
    bool isOutputModeRGB;
    int outputModeCount;
    bool forcePSFOutput;
    bool useRawConvert;
    bool useRGBConvert;
    bool usePsfConvert;
    bool useProRes;
    bool useFrameBuffer;
    bool use4kHDMI;
    int convertCount;
    int sequencerDepth;
    int seqInputDepth;
    int fbCaptureCount;
    int fbPlayCount;
    bool encoderEnabled;

    // Set-up and derived selectors.
    DaxVideoDeviceSetup setup;
    DaxVideoState state;
    int routeMode;
    int dataMode;
    int lutMode;
    int proresQuality;
    int pixelFormat;

    // Configuration records.
    GRV4VideoConfiguration videoSourceConfig;
    GRV4VideoConfiguration captureConfig;
    GRV4VideoConfiguration videoInputConfig;
    GRV4SDITransport videoInputTransport;
    GRV4VideoConfiguration videoOutputConfig;
    GRV4VideoRate panelRate;
    GRV4ProResCodecConfiguration proresConfig;
    GRV4FrameBufferConfiguration frameBufferConfig;
    GRV4RingBufferConfiguration ringBufferConfig;

    // Memory map.
    unsigned memOffset;
    unsigned scalerMemOffset;
    unsigned rawBufferSize;
    unsigned panelBufferStart, panelBufferSize;
    unsigned audioBufferStart, audioBufferSize;
    unsigned ancExtBufferStart, ancExtBufferSize;
    unsigned ancInsBufferStart, ancInsBufferSize;
    unsigned scalerBufferStart, scalerBufferSize;
    unsigned convertBufferStart[4], convertBufferSize, convertBufferCount;
    unsigned hdmiBufferStart, hdmiBufferSize, hdmiBufferCount;
    unsigned proresBufferStart, proresBufferSize;
    unsigned frameBufferStart[4], frameBufferSize, frameBufferFrameSize;

    // Delays of the signal path, in frames.
    int videoSrcToOutDelay;
    int videoSrcToMonDelay;
    int videoSrcToConvertDelay;
    int videoSrcToCodecDelay;
    int videoSrcToFrameDelay;
    int videoCodecDelay;
    int videoConvertDelay;
    int videoScalerDelay;

    // Crosspoint sources last routed into each widget input (0: none).
    GRV4VideoSource cscSrc[5];
    GRV4VideoSource dloutSrc[5];
    GRV4VideoSource fbcaptureSrc[4];
    GRV4VideoSource lutSrc[5];
    GRV4VideoSource proresEncoderSrc[4];
    GRV4VideoSource scalerSrc[4];
    GRV4VideoSource hdmioutSrc;
    GRV4VideoSource panelSrc;
    GRV4VideoSource tcbSrc;

    // Board handle and widgets.
    GRV4Device* dev;
    GRV4MirexNovaControlWidget* control;
    GRV4DmaIO* dma;
    GRV4RegisterIO* regio;
    GRV4AncExtractorV2Widget* ancExtractor;
    GRV4AudioBufferWidget* audbuf;
    GRV4HDMI4kOutV2Widget* hdmiout;
    GRV4LTCIOWidget* ltc;
    GRV4SyncGeneratorWidget* syncgen;
    GRV4ProResDecoderWidget* proresDecoder;
    GRV4ProResEncoderWidget* proresEncoder;
    GRV4PanelDisplayWidget* panel;
    GRV4Scaler4k2kWidget* scaler;
    GRV4InterruptIO* irq;
    GRV4InterruptIO* seqIrq;
    GRV4TimeCodeBurnWidget* tcb;
    GRV4TimeCodeGenWidget* tcg;
    GRV4P2PCommWidget* p2p;
    GRV4BayerFramerWidget* bayerFramer[2];
    GRV4CSCWidget* csc[5];
    GRV4DualLinkInWidget* dlin[4];
    GRV4DualLinkOutWidget* dlout[5];
    GRV4SDIOutputV2Widget* sdiout[5];
    GRV4SDIInputV2Widget* sdiin[4];
    GRV4DeBayerWidget* debayer[4];
    GRV4FrameBufferPlayWidget* fbplay[4];
    GRV4FrameBufferCaptureWidget* fbcapture[4];
    GRV4LUT1DWidget* lut[5];
    GRV4TestSignalWidget* tsg[2];

    // Sequencers and tracks (owned).
    GRV4Sequencer* seq;
    GRV4Sequencer* seqInput;
    GRV4Sequencer* seqHDMI;
    GRV4ProResDecoderTrack* proresDecodertrk;
    GRV4ProResEncoderTrack* proresEncodertrk;
    GRV4VideoTrack* vidCapturetrk[4];
    GRV4VideoTrack* vidPlaytrk[4];
    GRV4VideoTrack* cvtCapturetrk[2];
    GRV4VideoTrack* cvtPlaytrk;
    GRV4AudioTrack* audCapturetrk;
    GRV4AudioTrack* audPlaytrk;
    GRV4AncExtractorTrack* ancExtractortrk;
    GRV4AncInserterTrack* ancInsertertrk;
    GRV4TimeCodeReadTrack* timecodeReadtrk;
    GRV4TimeCodeWriteTrack* timecodeWritetrk;

private:
    void clear();
    // Sets `bytes` aside at the running offset of the main region, which ends where the scaler's region
    // starts, or of the scaler's region, which ends with board memory; `start` gets the area's address.
    // False when the area does not fit (the offset keeps the sum, as with addToOffset).
    bool reserveMain(unsigned& start, unsigned long long bytes);
    bool reserveScaler(unsigned& start, unsigned long long bytes);
    // Reserves the ProRes frame area of `sequencerDepth` frames; false when it does not fit.
    bool reserveProResBuffer();
    bool reroutable() const;
    // Reserves `sequencerDepth` frames for each of `count` frame buffers; false when they do not fit.
    bool reserveFrameBuffers(int count);
    // Presets frame-buffer capture i (fed `source`) or player i on an area of board memory; `channel`
    // above 0 selects the part of the area.
    void presetCapture(int i, GRV4VideoSource source, GRV4FrameBufferConfiguration& config, int channel,
                       unsigned base, unsigned size);
    void presetPlayer(int i, GRV4FrameBufferConfiguration& config, int channel, unsigned base, unsigned size);
    // The generators set to black without touching the route's picture flags.
    void setupBlackTsg();

    // The generators stand in for a lost input (between routeCaptureTsg and routeRestore).
    bool tsgRouted = false;
    // Emits an alarm raised or cleared here, with the source file and line of the caller.
    void raiseAlarm(int id, DaxAlarm::AlarmLevel level, const QString& text, const char* file, int line);
};
