#include "vbithread.h"

#include "dax.h"
#include "daxlog.h"
#include "daxtimecodepacked.h"
#include "daxtimestamp.h"
#include "grv4device.h"
#include "grv4widgets.h"
#include "zeltime.h"

namespace {

constexpr int kVbiWaitMs = 100;
constexpr int kVbiRetryMs = 50;
constexpr unsigned long kVbiStopWaitMs = 5000;
constexpr uint32_t kInputValid = 2;

GRV4DeviceFactory factory;

} // namespace

int VbiThread::videoRateToTimecodeRate(int rate)
{
    switch (rate) {
    case GRV4_VideoRate_2398:
    case GRV4_VideoRate_2400:
        return 24;
    case GRV4_VideoRate_2500:
        return 25;
    case GRV4_VideoRate_2997:
    case GRV4_VideoRate_3000:
        return 30;
    case GRV4_VideoRate_4795:
    case GRV4_VideoRate_4800:
        return 48;
    case GRV4_VideoRate_5000:
        return 50;
    case GRV4_VideoRate_5994:
    case GRV4_VideoRate_6000:
        return 60;
    default:
        return 0;
    }
}

VbiThread::VbiThread(int deviceIndex)
    : _deviceIndex(deviceIndex)
{
}

VbiThread::~VbiThread()
{
    disable();
    // A driver call that never returns keeps the thread; it is never freed while it runs.
    if (isRunning())
        wait();
}

void VbiThread::enable()
{
    if (_running)
        return;
    _running = true;
    moveToThread(this);
    start(QThread::HighestPriority);
}

void VbiThread::disable()
{
    if (!_running)
        return;
    _running = false;
    if (!wait(kVbiStopWaitMs))
        daxLogOutput(DaxLogError, "vbithread", __LINE__, "wait failed!\n");
}

void VbiThread::run()
{
    Dax::setCurrentThreadName(QStringLiteral("VbiThread"));
    if (init())
        process();
    else
        daxLogOutput(DaxLogError, "vbithread", __LINE__, "Failed to initialize\n");
    cleanup();
}

bool VbiThread::init()
{
    int status = factory.FindLocalDevices();
    if (status < 1) {
        daxLogOutput(DaxLogError, "vbithread", __LINE__, "FindLocalDevices failed with %d\n", status);
        return false;
    }
    status = factory.CreateLocalDevice(static_cast<unsigned short>(_deviceIndex), _device);
    if (status < 1) {
        daxLogOutput(DaxLogError, "vbithread", __LINE__, "CreateLocalDevice(%d) failed with %d\n",
            _deviceIndex, status);
        return false;
    }
    status = _device->Open();
    if (status < 1) {
        daxLogOutput(DaxLogError, "vbithread", __LINE__, "Device open failed with %d\n", status);
        return false;
    }
    _interrupt = dynamic_cast<GRV4InterruptIO*>(_device->GetWidget(GRV4_WidgetType_InterruptIO, 0));
    if (!_interrupt) {
        daxLogOutput(DaxLogError, "vbithread", __LINE__, "Failed to get interrupt I/O widget\n");
        return false;
    }
    _ltc = dynamic_cast<GRV4LTCIOWidget*>(_device->GetWidget(GRV4_WidgetType_LTCIO, 0));
    if (!_ltc)
        daxLogOutput(DaxLogWarning, "vbithread", __LINE__, "Failed to get LTC I/O widget\n");
    _ancExtractor
        = dynamic_cast<GRV4AncExtractorV2Widget*>(_device->GetWidget(GRV4_WidgetType_AncExtractor, 0));
    if (!_ancExtractor)
        daxLogOutput(DaxLogWarning, "vbithread", __LINE__, "Failed to get anc extractor widget\n");
    _sdiIn1 = dynamic_cast<GRV4SDIInputV2Widget*>(_device->GetWidget(GRV4_WidgetType_SDIInput, 0));
    if (!_sdiIn1)
        daxLogOutput(DaxLogWarning, "vbithread", __LINE__, "Failed to get SDI input 1 widget\n");
    _tcg = dynamic_cast<GRV4TimeCodeGenWidget*>(_device->GetWidget(GRV4_WidgetType_TimeCodeGen, 0));
    if (!_tcg)
        daxLogOutput(DaxLogWarning, "vbithread", __LINE__, "Failed to get TCW widget\n");
    return true;
}

void VbiThread::cleanup()
{
    if (_device) {
        factory.ReleaseDevice(_device);
        _device = nullptr;
    }
    _interrupt = nullptr;
    _ltc = nullptr;
    _ancExtractor = nullptr;
    _sdiIn1 = nullptr;
    _tcg = nullptr;
}

void VbiThread::process()
{
    while (_running) {
        const int status = _interrupt->WaitForInterrupt(GRV4_InterruptSource_VideoOutputFrame, kVbiWaitMs);
        if (status < 1) {
            daxLogOutput(DaxLogError, "vbithread", __LINE__, "WaitForInterrupt failed with %d\n", status);
            ZelTime::Sleep(kVbiRetryMs);
            continue;
        }
        handleInterrupt();
    }
}

void VbiThread::handleInterrupt()
{
    DaxVbiInfo info;
    info.setTimeStamp(DaxTimeStamp::getCurrent());
    info.setInputTimecode(_timecodeSource == DaxId(DaxIdLTC1) ? readLTCTimecode() : readAncTimecode());
    info.setTcgTimecode(readTcgTimecode());
    emit vbi(info);
}

DaxTimecode VbiThread::readAncTimecode()
{
    if (!_ancExtractor || !_sdiIn1)
        return DaxTimecode();
    uint32_t state = 0;
    if (_sdiIn1->GetInputState(state) < 1 || state != kInputValid)
        return DaxTimecode();
    GRV4VideoRate rate = GRV4_VideoRate_Unknown;
    if (_sdiIn1->GetVideoRate(rate) < 1)
        return DaxTimecode();
    bool present = false;
    uint8_t payloadType = 0;
    _ancExtractor->GetTimecodeStatus(present, payloadType);
    if (!present)
        return DaxTimecode();
    uint32_t word1 = 0, word2 = 0;
    if (_ancExtractor->GetTimecode(word1, word2) < 1)
        return DaxTimecode();
    return DaxTimecode(DaxTimecodePacked(2, word1, word2, videoRateToTimecodeRate(rate)));
}

DaxTimecode VbiThread::readLTCTimecode()
{
    if (!_ltc)
        return DaxTimecode();
    uint32_t word1 = 0, word2 = 0;
    if (_ltc->GetTimecode(word1, word2) < 1)
        return DaxTimecode();
    GRV4VideoRate rate = GRV4_VideoRate_Unknown;
    if (_ltc->GetVideoRate(rate) < 1)
        return DaxTimecode();
    return DaxTimecode(DaxTimecodePacked(2, word1, word2, videoRateToTimecodeRate(rate)));
}

DaxTimecode VbiThread::readTcgTimecode()
{
    if (!_tcg)
        return DaxTimecode();
    int fps = 0;
    if (_tcg->GetFrameRate(fps) < 1)
        return DaxTimecode();
    uint32_t word1 = 0, word2 = 0;
    if (_tcg->GetTimecode(word1, word2) < 1)
        return DaxTimecode();
    return DaxTimecode(DaxTimecodePacked(2, word1, word2, fps));
}
