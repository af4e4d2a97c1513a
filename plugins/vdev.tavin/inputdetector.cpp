/*
 * Polls the board's SDI inputs and reference every 100 ms and reports when a signal locks or is
 * lost. Each poll turns the raw input status into a video state, then passes it through a
 * two-state machine that wants several agreeing readings before it emits a change; the reference
 * has a machine of its own. The constructor opens device 0, and start() begins the polling if that
 * worked. setup() halts the checks until setupIsDone(), and firmwareLoading() does the same during
 * a design swap, so the board is not read while it is being changed.
 */
#include "inputdetector.h"

#include "daxid.h"
#include "daximagedesc.h"
#include "daxlog.h"
#include "daxlogstream.h"
#include "grv4check.h"
#include "inputconfig.h"

#include <QTimerEvent>
#include <QtMath>

namespace {

const char* const kInputdetectorSource = "inputdetector";

// Created on first use and shared by all detectors, so a device is released through the same
// factory that created it.
GRV4DeviceFactory& detectorDeviceFactory()
{
    static GRV4DeviceFactory factory;
    return factory;
}

enum class InputMode { None, YCbCr, Raw, RGB };

struct InputSourceRow
{
    // The number of inputs is the most that are scanned, counted from input 1; fewer are used when
    // the signal is found on fewer.
    int source;
    int inputs;
    InputMode mode;
};

// clang-format off
constexpr InputSourceRow kInputSources[] = {
    {DaxIdSDI1,            1, InputMode::YCbCr},
    {DaxIdSDI1_YCbCr,      1, InputMode::YCbCr},
    {DaxIdSDI1_Raw,        1, InputMode::Raw},
    {DaxIdSDI1_RGB,        1, InputMode::RGB},
    {DaxIdDualLink1_Raw,   2, InputMode::Raw},
    {DaxIdDualLink1_YCbCr, 2, InputMode::YCbCr},
    {DaxIdDualLink1_RGB,   2, InputMode::RGB},
    {DaxIdQuadLink1_Raw,   4, InputMode::Raw},
    {DaxIdQuadLink1_YCbCr, 4, InputMode::YCbCr},
    {DaxIdQuadLink1_RGB,   4, InputMode::RGB},
};
// clang-format on

// Any other source scans input 1 alone, with no mode.
InputSourceRow inputSourceRow(const DaxId& source)
{
    for (const InputSourceRow& row : kInputSources) {
        if (row.source == source.value())
            return row;
    }
    return {source.value(), 1, InputMode::None};
}

// Whole frames per second: a 1000/1001 rate counts as the whole number below it.
unsigned fpsOf(unsigned scale, unsigned duration)
{
    // Integer division gives 30000/1001 = 29 and 24000/1001 = 23. The later tests for more than 24
    // and at most 30 thus take in 25, 29.97 and 30 but leave out 23.98 and 24. A duration of 0
    // gives 0.
    return duration ? scale / duration : 0;
}

bool isProgressive(GRV4VideoScan scan)
{
    return scan == GRV4_VideoScan_Progressive;
}

} // namespace

bool isNonIntegerRate(GRV4VideoRate rate)
{
    switch (rate) {
    case GRV4_VideoRate_2398:
    case GRV4_VideoRate_2997:
    case GRV4_VideoRate_4795:
    case GRV4_VideoRate_5994:
        return true;
    default:
        return false;
    }
}

InputDetector::InputDetector(QObject* parent)
    : QObject(parent)
{
    // A failure is logged and leaves the widget pointers null, which start() checks before it
    // begins to poll.
    init(0);
}

InputDetector::~InputDetector()
{
    cleanup();
}

// May be called repeatedly. The widgets were obtained from the device, so their pointers are
// dropped along with it.
void InputDetector::cleanup()
{
    if (_device) {
        detectorDeviceFactory().ReleaseDevice(_device);
        _device = nullptr;
    }
    for (GRV4SDIInputV2Widget*& widget : _sdiIn)
        widget = nullptr;
    syncgen = nullptr;
}

bool InputDetector::init(int deviceNumber)
{
    // Releases a device opened earlier, so init() can be called again. Each failure below also
    // ends in cleanup(), which means that either all the widgets are set or none is.
    cleanup();

    int result = detectorDeviceFactory().FindLocalDevices();
    if (result < 1) {
        daxLogOutput(
            DaxLogError, kInputdetectorSource, __LINE__, "FindLocalDevices failed with %d\n", result);
        cleanup();
        return false;
    }
    result = detectorDeviceFactory().CreateLocalDevice(static_cast<unsigned short>(deviceNumber), _device);
    if (result < 1) {
        daxLogOutput(DaxLogError, kInputdetectorSource, __LINE__, "CreateLocalDevice(%d) failed with %d\n",
            deviceNumber, result);
        cleanup();
        return false;
    }
    result = _device->Open();
    if (result < 1) {
        daxLogOutput(DaxLogError, kInputdetectorSource, __LINE__, "Device %d open failed with %d\n",
            deviceNumber, result);
        cleanup();
        return false;
    }
    for (unsigned index = 0; index < 4; ++index) {
        // The cast gives null both for a missing widget and for one of another type, so a single
        // test covers the two cases.
        _sdiIn[index] = dynamic_cast<GRV4SDIInputV2Widget*>(_device->GetWidget(GRV4_WidgetType_SDIInput, index));
        if (!_sdiIn[index]) {
            daxLogOutput(
                DaxLogError, kInputdetectorSource, __LINE__, "Failed to get SDI Input %d widget\n", index);
            cleanup();
            return false;
        }
    }
    syncgen = dynamic_cast<GRV4SyncGeneratorWidget*>(_device->GetWidget(GRV4_WidgetType_SyncGenerator, 0));
    if (!syncgen) {
        daxLogOutput(DaxLogError, kInputdetectorSource, __LINE__, "Failed to get syncgen widget\n");
        cleanup();
        return false;
    }
    return true;
}

void InputDetector::setup(DaxVideoDeviceSetup setup)
{
    daxLogOutput(DaxLogInfo, kInputdetectorSource, __LINE__, "Input detector setup changed\n");
    _setup = setup;
    // Polling is skipped from here until setupIsDone(). The timer keeps running, so checks resume
    // with the next tick.
    _setupPending = true;
}

void InputDetector::setupIsDone()
{
    _setupPending = false;
}

void InputDetector::start()
{
    // Does nothing when the timer already runs or when the device could not be opened.
    if (_timerId == 0 && _sdiIn[0])
        _timerId = startTimer(100);
}

void InputDetector::stop()
{
    if (_timerId != 0) {
        killTimer(_timerId);
        _timerId = 0;
    }
}

void InputDetector::firmwareLoading(QString name, bool done)
{
    Q_UNUSED(name);
    _firmwareLoading = !done;
}

void InputDetector::setVFRFPS(int val)
{
    _vfrFps = val;
}

void InputDetector::timerEvent(QTimerEvent* event)
{
    if (_timerId != 0 && event->timerId() == _timerId) {
        checkInput();
        event->accept();
    } else {
        event->ignore();
    }
}

void InputDetector::checkInput()
{
    if (_setupPending || _firmwareLoading)
        return;

    const DaxVideoState state = currentInputState();
    switch (_inputLockState) {
    case 0:
        // A new signal is stored in the first poll that sees it and must then be matched in the
        // next three, so it locks in the fourth poll, about 300 ms later. An invalid or different
        // reading starts the count again.
        if (state.isValid() && state == _inputState) {
            ++_inputCount;
            _inputState = state;
            if (_inputCount > 2) {
                _inputCount = 0;
                _inputLockState = 1;
                DaxLogStream(kInputdetectorSource, __LINE__, DaxLogInfo, DaxLog::defaultLog())
                    << QString("Input Locked: %1").arg(_inputState.toString());
                auto* config = new InputConfig;
                // currentInputState() filled both members earlier in this same poll, so they
                // describe the signal that has just locked.
                config->setInputStatus(_inputStatus);
                config->setActiveInputs(_activeInputs);
                _inputState.attachPrivateData(config);
                emit inputChanged(0, _inputState);
            }
        } else {
            _inputCount = 0;
            _inputState = state;
        }
        break;
    case 1:
        // Three differing polls in a row unlock the input, and one matching poll clears the count,
        // so a short disturbance passes unnoticed. A changed signal is first reported as lost: it
        // unlocks in poll 3, is stored in poll 4 and locks in poll 7.
        if (state != _inputState) {
            ++_inputCount;
            if (_inputCount > 2) {
                _inputCount = 0;
                _inputLockState = 0;
                daxLogOutput(DaxLogInfo, kInputdetectorSource, __LINE__, "Input Unlocked\n");
                emit inputChanged(0, DaxVideoState());
            }
        } else {
            _inputCount = 0;
        }
        break;
    default:
        daxLogOutput(
            DaxLogError, kInputdetectorSource, __LINE__, "Invalid input lock state: %d\n", _inputLockState);
        break;
    }

    const DaxVideoRefState ref = currentRefState();
    switch (_refLockState) {
    case 0:
        // Unlike the video input, the readings need not equal each other: three polls in a row
        // that are locked and present are enough, and the newest one is kept.
        if (ref.locked() && ref.present()) {
            ++_refCount;
            _refState = ref;
            if (_refCount > 2) {
                _refCount = 0;
                _refLockState = 1;
                DaxLogStream(kInputdetectorSource, __LINE__, DaxLogInfo, DaxLog::defaultLog())
                    << QString("Reference Locked: %1").arg(_refState.toString());
                emit refInputChanged(0, _refState);
            }
        } else {
            _refCount = 0;
            _refState = ref;
        }
        break;
    case 1:
        // Any difference counts here, including another reference source from a new set-up, so
        // such a change goes through an unlock first.
        if (ref != _refState) {
            ++_refCount;
            if (_refCount > 2) {
                _refCount = 0;
                _refLockState = 0;
                daxLogOutput(DaxLogInfo, kInputdetectorSource, __LINE__, "Reference Unlocked\n");
                emit refInputChanged(0, DaxVideoRefState());
            }
        } else {
            _refCount = 0;
        }
        break;
    default:
        daxLogOutput(
            DaxLogError, kInputdetectorSource, __LINE__, "Invalid reference lock state: %d\n", _refLockState);
        break;
    }
}

// Builds the state in steps: count the inputs with the same signal, work out how they combine into
// links, correct size, rate and scan for that combination, then describe the input and what is
// captured from it. Also leaves the raw findings in _inputStatus and _activeInputs for
// checkInput().
DaxVideoState InputDetector::currentInputState()
{
    const InputSourceRow row = inputSourceRow(_setup.videoInputSource());
    const bool isModeRGB = row.mode == InputMode::RGB;
    const bool isModeRaw = row.mode == InputMode::Raw;
    const bool isModeYCbCr = row.mode == InputMode::YCbCr;
    const bool forcePSF = _setup.forcePSFEncode();
    const bool ignoreANC = _setup.videoInputIgnoreANC();

    // Input i of the board is _sdiIn[i] and status[i], i counted from 0.
    GRV4SDIInputStatus status[4];
    GRV4VideoFormat sdiFormat = GRV4_VideoFormat_None;
    GRV4VideoColorSpace sdiColor = GRV4_VideoColorSpace_Unknown;
    GRV4TransportMap sdiMap = GRV4_TransportMap_Default;
    int active = 0;
    for (int i = 0; i < row.inputs; ++i) {
        // Repeated in each poll because the set-up may have changed since the last one.
        GRV4_CHECK(kInputdetectorSource, _sdiIn[i]->SetIgnoreVPID(ignoreANC, isModeRGB || isModeRaw));
        GRV4_CHECK(kInputdetectorSource, _sdiIn[i]->GetInputStatus(status[i]));
        // The scan ends at the first input without a signal, so inputs beyond a gap are not
        // counted.
        if (!status[i].valid)
            break;
        if (i == 0) {
            GRV4_CHECK(kInputdetectorSource, status[0].videoConfig.GetVideoFormat(sdiFormat));
            GRV4_CHECK(kInputdetectorSource, status[0].videoConfig.GetVideoColorSpace(sdiColor));
            GRV4_CHECK(kInputdetectorSource, status[0].sdiTransport.GetTransportMap(sdiMap));
            // Kept just for a valid input 1; without a signal the member holds the status of an
            // earlier poll.
            _inputStatus = status[0];
        } else {
            GRV4VideoFormat vidFormat = GRV4_VideoFormat_None;
            GRV4VideoColorSpace vidColor = GRV4_VideoColorSpace_Unknown;
            GRV4TransportMap vidMap = GRV4_TransportMap_Default;
            GRV4_CHECK(kInputdetectorSource, status[i].videoConfig.GetVideoFormat(vidFormat));
            GRV4_CHECK(kInputdetectorSource, status[i].videoConfig.GetVideoColorSpace(vidColor));
            GRV4_CHECK(kInputdetectorSource, status[i].sdiTransport.GetTransportMap(vidMap));
            // A different signal ends the group. With a quad-link source, inputs 1 and 2 alike and
            // input 3 different, the count is 2.
            if (vidFormat != sdiFormat || vidColor != sdiColor || vidMap != sdiMap)
                break;
        }
        ++active;
    }
    _activeInputs = active;

    DaxVideoState state;
    if (active == 0) {
        state.setValid(false);
        state.setPresent(false);
        state.setRecInhibit(DaxIdRecordInhibitNoInput);
        return state;
    }

    // A working copy that the link rules may lower; _activeInputs keeps the number that was really
    // seen.
    int inputs = active;
    const GRV4SDIInputStatus& input1 = status[0];
    unsigned width = 0;
    unsigned height = 0;
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    GRV4VideoScan pictureScan = GRV4_VideoScan_Unknown;
    GRV4VideoScan transportScan = GRV4_VideoScan_Unknown;
    input1.videoConfig.GetPictureWidth(width);
    input1.videoConfig.GetPictureHeight(height);
    input1.videoConfig.GetVideoFormat(format);
    input1.videoConfig.GetVideoScan(pictureScan);
    input1.sdiTransport.GetVideoScan(transportScan);
    const GRV4VideoRate rate = GRV4VideoFormatInfo::GetFrameRate(format);
    unsigned scale = GRV4VideoFormatInfo::GetVideoRateScale(rate);
    const unsigned duration = GRV4VideoFormatInfo::GetVideoRateDuration(rate);
    bool isRGB = input1.videoConfig.IsColorSpaceRGB();
    bool singleLink = input1.sdiTransport.IsTransportSingleLink();
    bool dualLink = input1.sdiTransport.IsTransportDualLink();
    const bool is3Ga = input1.sdiTransport.IsTransport3Ga();
    const bool is3Gb = input1.sdiTransport.IsTransport3Gb();
    int links = inputs;

    // Links.
    if (dualLink && inputs <= 1) {
        // One half of a dual link is not a usable picture, so it is reported as no input.
        state.setValid(false);
        state.setPresent(false);
        return state;
    }
    if (dualLink && inputs == 4)
        inputs = 2;
    if (dualLink && inputs == 2)
        links = 1;
    if (singleLink && inputs == 2) {
        // Two single links carry one picture: a high-rate YCbCr picture split into fields, else RGB.
        links = 1;
        dualLink = true;
        singleLink = false;
        const unsigned fps = fpsOf(scale, duration);
        // Two 1080-line interlaced signals at 30000/1001 (29) become one YCbCr picture at
        // 60000/1001. The scan is set to progressive below, because the two together carry full
        // frames.
        if (isModeYCbCr && fps > 24 && fps <= 60 && !isProgressive(pictureScan) && !isProgressive(transportScan)) {
            scale *= 2;
            isRGB = false;
        } else {
            isRGB = true;
        }
        pictureScan = GRV4_VideoScan_Progressive;
    }
    // Without a VPID the rate is halved: 60000/1001 is above 30 and becomes 30000/1001, with the
    // data taken as RGB.
    if (isModeRGB && is3Gb && !input1.vpidValid && fpsOf(scale, duration) > 30) {
        scale /= 2;
        isRGB = true;
    }

    // Sizes: the first rule that matches.
    unsigned fps = fpsOf(scale, duration);
    const bool bothProgressive = isProgressive(pictureScan) && isProgressive(transportScan);
    if (isModeRaw && links == 1 && isRGB && height == 1080 && fps <= 30 && bothProgressive) {
        // One link of raw 1920x1080 describes a 3840x2160 picture at the same rate.
        width *= 2;
        height *= 2;
    } else if (isModeRaw && links == 2 && isRGB && height == 1080 && fps > 24 && fps <= 30 && bothProgressive) {
        // Two links remain at this point just for transports that are neither single nor dual
        // link, as those were reduced to one link above. Raw 1920x1080 at 30 becomes 3840x2160 at
        // 60.
        width *= 2;
        height *= 2;
        scale *= 2;
    } else if (isModeRGB && links == 2 && isRGB && height == 1080 && fps > 24 && fps <= 30 && bothProgressive) {
        // RGB over two links doubles the rate alone: 1920x1080 at 30 becomes 1920x1080 at 60.
        scale *= 2;
    } else if (links == 4 && !dualLink && height == 1080) {
        // Each of the four links carries a quarter of the picture, so four times 1920x1080 gives
        // 3840x2160 at an unchanged rate.
        width *= 2;
        height *= 2;
        pictureScan = GRV4_VideoScan_Progressive;
    }
    // Worked out again because the rules above may have doubled the scale, and both the scan rule
    // and the record limit below need the final rate.
    fps = fpsOf(scale, duration);

    // An interlaced picture is taken as progressive; if its transport is still interlaced, it ends
    // up as progressive segmented below.
    if (forcePSF && !isProgressive(pictureScan))
        pictureScan = GRV4_VideoScan_Progressive;
    // YCbCr above 30 frames is not described as segmented. This also covers the two-link case
    // above, where only the picture scan was changed.
    if (!isRGB && fps > 30)
        transportScan = GRV4_VideoScan_Progressive;

    DaxImageDesc inputDesc;
    inputDesc.setSize(static_cast<int>(width), static_cast<int>(height));
    inputDesc.setAspectRatio(static_cast<int>(width), static_cast<int>(height));
    inputDesc.setFrameRate(static_cast<int>(scale), static_cast<int>(duration));
    inputDesc.setDataType(isRGB ? DaxIdRGB10 : DaxIdYCbCr10);
    if (isProgressive(pictureScan)) {
        if (isProgressive(transportScan)) {
            inputDesc.setScanMode(DaxImageDesc::Progressive);
            inputDesc.setFieldDominance(DaxImageDesc::NoDominance);
        } else {
            // A progressive picture on an interlaced transport: each frame travels as two
            // segments, which is why a field order is set although the picture has no fields.
            inputDesc.setScanMode(DaxImageDesc::ProgressiveSegmented);
            inputDesc.setFieldDominance(DaxImageDesc::FieldOrder1);
        }
    } else {
        inputDesc.setScanMode(DaxImageDesc::Interlaced);
        if (pictureScan == GRV4_VideoScan_InterlacedUpperFirst)
            inputDesc.setFieldDominance(DaxImageDesc::FieldOrder1);
        else if (pictureScan == GRV4_VideoScan_InterlacedLowerFirst)
            inputDesc.setFieldDominance(DaxImageDesc::FieldOrder2);
        else
            inputDesc.setFieldDominance(DaxImageDesc::NoDominance);
    }

    constexpr int kInputSourceByInputs[] = {DaxIdSDI1, DaxIdSDI2, DaxIdSDI3, DaxIdSDI4};
    // The scan found one to four inputs, so the index is 0 to 3. The source named is the last
    // input of the group: two inputs give SDI2, four give SDI4.
    const DaxId inputSource = kInputSourceByInputs[inputs - 1];
    // Two single links were marked as a dual link above and are reported as one. The value stays
    // empty when no transport matches.
    DaxId transport;
    if (singleLink)
        transport = DaxIdSDI_HD;
    else if (dualLink)
        transport = DaxIdSDI_DualLinkHD;
    else if (is3Ga)
        transport = DaxIdSDI_3Ga;
    else if (is3Gb)
        transport = DaxIdSDI_3Gb;

    DaxImageDesc captureDesc = inputDesc;
    // A conversion applies just to the widths it is meant for, otherwise the size stays. Cropping
    // keeps the height, 4096x2160 to 3840x2160; scaling halves both sides, 4096x2160 to 2048x1080.
    const DaxId convert = _setup.videoInConvert();
    if (convert == DaxIdConvert4KCropQHD && width == 4096) {
        captureDesc.setSize(3840, static_cast<int>(height));
    } else if (convert == DaxIdConvert2KCropHD && width == 2048) {
        captureDesc.setSize(1920, static_cast<int>(height));
    } else if (convert == DaxIdConvert4KScale2K && (width == 4096 || width == 3840)) {
        captureDesc.setSize(qRound(width / 2.0), qRound(height / 2.0));
    }
    // The segments are captured as whole frames, while inputDesc keeps the scan mode of the
    // incoming signal.
    if (captureDesc.scanMode() == DaxImageDesc::ProgressiveSegmented)
        captureDesc.setScanMode(DaxImageDesc::Progressive);

    DaxId recInhibit;
    // The width is the one after conversion: 3840 at 59 is inhibited, but 4096 scaled to 2048 at
    // the same rate is not.
    if (captureDesc.width() > 2048 && fps > 30)
        recInhibit = DaxIdRecordInhibitUnsupportedInput;

    const bool vfr = _setup.forceVFRRecord() || _setup.cameraInput().isValid();

    state.setVFRFPS(vfr ? _vfrFps : 0);
    state.setInputImageDesc(inputDesc);
    state.setCaptureImageDesc(captureDesc);
    state.setValid(true);
    state.setPresent(true);
    state.setInputSource(inputSource);
    state.setInputTransport(transport);
    state.setRecInhibit(recInhibit);
    return state;
}

DaxVideoRefState InputDetector::currentRefState()
{
    DaxVideoRefState state;
    const DaxId source = _setup.inputRefSource();
    state.setSource(source);
    // Free run depends on no outside signal, so it counts as locked and present without reading
    // the board.
    if (source == DaxIdFreeRun) {
        state.setLocked(true);
        state.setPresent(true);
        return state;
    }

    DaxId readAs = source;
    // Auto follows the input during capture and the reference connector otherwise. The reported
    // source stays Auto; just the place that is read changes.
    if (source == DaxIdAuto)
        readAs = _setup.isInCapture() ? DaxIdInputVideo : DaxIdRefIn1;

    GRV4VideoFormat vidFormat = GRV4_VideoFormat_None;
    switch (readAs.value()) {
    case DaxIdInputVideo:
    case DaxIdCurrentInput:
    case DaxIdSDI1:
        GRV4_CHECK(kInputdetectorSource, _sdiIn[0]->GetVideoFormat(vidFormat));
        break;
    case DaxIdSDI2:
        GRV4_CHECK(kInputdetectorSource, _sdiIn[1]->GetVideoFormat(vidFormat));
        break;
    case DaxIdSDI3:
        GRV4_CHECK(kInputdetectorSource, _sdiIn[2]->GetVideoFormat(vidFormat));
        break;
    case DaxIdSDI4:
        GRV4_CHECK(kInputdetectorSource, _sdiIn[3]->GetVideoFormat(vidFormat));
        break;
    case DaxIdRefIn1:
        GRV4_CHECK(kInputdetectorSource, syncgen->GetReferenceInputFormat(vidFormat));
        break;
    // Other sources read nothing, so the format stays None and the reference is reported as not
    // present.
    default:
        break;
    }

    GRV4VideoRate refRate = GRV4_VideoRate_Unknown;
    GRV4_CHECK(kInputdetectorSource, syncgen->GetOutputFrameRate(refRate));

    state.setPresent(vidFormat != GRV4_VideoFormat_None);
    // Locked means that the reference's rate belongs to the same family as the rate the sync
    // generator puts out, not that the two are equal.
    state.setLocked(compatibleFrameRate(GRV4VideoFormatInfo::GetFrameRate(vidFormat), refRate));
    return state;
}

bool InputDetector::compatibleFrameRate(GRV4VideoRate rate1, GRV4VideoRate rate2)
{
    // An unknown rate would otherwise pass for a whole-number one, because isNonIntegerRate()
    // returns false for it.
    if (rate1 == GRV4_VideoRate_Unknown || rate2 == GRV4_VideoRate_Unknown)
        return false;
    // 29.97 and 59.94 go together, as do 24 and 30, but 29.97 and 30 do not.
    return isNonIntegerRate(rate1) == isNonIntegerRate(rate2);
}
