// The board object's smaller services: FPGA registers, panel backlight and blanking around a design swap,
// picture description conversions, and upkeep of the ancillary extractor and the HDMI output.
#include "tavindevice.h"

#include "grv4check.h"

#include "dax.h"
#include "daxbuffer.h"
#include "daxlog.h"

#include <cstdint>
#include <cstring>

static const char* const kTavindeviceServicesSource = "tavindevice_services";

// One factory serves the whole process and is built on first use. A device has to be released
// through the factory that created it, so device search, creation and release here must all go
// through this accessor.
static GRV4DeviceFactory& servicesDeviceFactory()
{
    static GRV4DeviceFactory factory;
    return factory;
}

namespace {

constexpr unsigned kFpgaBase = 0xD0000000;

// One 32-bit word of the FPGA register window, through the framework's memory window.
bool actel_read32(unsigned reg, unsigned* value)
{
    return Dax::readMem32(kFpgaBase + reg, value);
}

bool actel_write32(unsigned reg, unsigned value)
{
    return Dax::writeMem32(kFpgaBase + reg, value);
}

// Works in 32-bit words because std::memset can only repeat a single byte. The count rounds down:
// 307200 bytes become 76800 words, while 10 bytes would become 2 words and leave the last 2 bytes
// untouched.
void dax_memset32(void* buffer, unsigned value, int bytes)
{
    auto* words = static_cast<uint32_t*>(buffer);
    for (int i = 0; i < bytes / 4; ++i)
        words[i] = value;
}

} // namespace

// Changes register 8 by read-modify-write, touching bit 1 alone so that the other bits keep their
// state: 0x5 becomes 0x7 for on, and 0x7 becomes 0x5 for off. If the read fails nothing is
// written, since a value built from the initial zero would clear those other bits.
bool TavinDevice::enableLCDBackLight(bool on)
{
    unsigned value = 0;
    if (!actel_read32(8, &value))
        return false;
    value = on ? (value | 2u) : (value & ~2u);
    return actel_write32(8, value);
}

int TavinDevice::devicesAvailable()
{
    servicesDeviceFactory().FindLocalDevices();
    return servicesDeviceFactory().GetNumberOfLocalDevices();
}

// Blanks the panel through a temporary device handle of its own instead of the board object's
// members. All widgets are fetched before the first change to the display, so a missing one ends
// the call with a log entry, a false result and the picture as it was.
bool TavinDevice::preFirmwareUpdate(QString /*name*/)
{
    GRV4Device* device = nullptr;
    // The pointer is captured by reference, so the lambda sees whatever CreateLocalDevice stores
    // later. It is still null if creation stored nothing, and then there is nothing to release.
    auto fail = [&device]() {
        if (device)
            servicesDeviceFactory().ReleaseDevice(device);
        return false;
    };

    int status = servicesDeviceFactory().FindLocalDevices();
    // The search result doubles as a device count, so zero devices counts as a failure just like a
    // negative status.
    if (status < 1) {
        daxLogOutput(DaxLogError, kTavindeviceServicesSource, __LINE__,
            "Error %d: Failed to find local devices\n", status);
        return false;
    }
    status = servicesDeviceFactory().CreateLocalDevice(0, device);
    if (status < 1) {
        daxLogOutput(DaxLogError, kTavindeviceServicesSource, __LINE__,
            "Error %d: Failed to create device %d\n", status, 0);
        return fail();
    }
    status = device->Open();
    if (status < 1) {
        daxLogOutput(DaxLogError, kTavindeviceServicesSource, __LINE__,
            "Error %d: Failed to open device %d\n", status, 0);
        return fail();
    }

    auto* dmaIO = dynamic_cast<GRV4DmaIO*>(device->GetWidget(GRV4_WidgetType_DmaIO, 0));
    if (!dmaIO) {
        daxLogOutput(DaxLogError, kTavindeviceServicesSource, __LINE__, "Failed to get DMA I/O widget\n");
        return fail();
    }
    // Only the presence of this widget matters; no later step uses it, so the pointer is not kept.
    if (!dynamic_cast<GRV4RegisterIO*>(device->GetWidget(GRV4_WidgetType_RegisterIO, 0))) {
        daxLogOutput(
            DaxLogError, kTavindeviceServicesSource, __LINE__, "Failed to get register I/O widget\n");
        return fail();
    }
    auto* interrupts = dynamic_cast<GRV4InterruptIO*>(device->GetWidget(GRV4_WidgetType_InterruptIO, 0));
    if (!interrupts) {
        daxLogOutput(
            DaxLogError, kTavindeviceServicesSource, __LINE__, "Failed to get interrupt I/O widget\n");
        return fail();
    }
    auto* panelDisplay = dynamic_cast<GRV4PanelDisplayWidget*>(device->GetWidget(GRV4_WidgetType_PanelDisplay, 0));
    if (!panelDisplay) {
        daxLogOutput(
            DaxLogError, kTavindeviceServicesSource, __LINE__, "Failed to get panel display widget\n");
        return fail();
    }

    panelDisplay->SetInputBlackEnable(true);

    // One whole 320 x 240 frame of 4-byte pixels, so nothing of the old picture stays visible.
    constexpr unsigned kPanelFrameBytes = 307200;
    DaxBuffer buffer(kPanelFrameBytes, 4096);
    // With a smaller buffer than requested the fill and the transfers are skipped, but the input
    // stays black and the function still reports success.
    if (buffer.capacity() >= kPanelFrameBytes) {
        const unsigned fill = qEnvironmentVariableIsSet("TAVIN_PANEL_BLANK_SHOW") ? 0xFF00FFFFu : 0x000000FFu;
        dax_memset32(buffer.buffer(), fill, int(buffer.capacity()));
        // The same fill goes to four consecutive frames, at offsets 0, 307200, 614400 and 921600,
        // so it does not matter which of them is being shown.
        for (unsigned i = 0; i < 4; ++i)
            dmaIO->Transfer(GRV4_DmaDirection_ToBoard, buffer.buffer(), i * kPanelFrameBytes, kPanelFrameBytes);
    }
    // The device stays open for up to three output frames, which leaves time for the new contents
    // to reach the panel before the handle is closed.
    for (int i = 0; i < 3; ++i)
        interrupts->WaitForInterrupt(GRV4_InterruptSource_VideoOutputFrame, 50);

    device->Close();
    servicesDeviceFactory().ReleaseDevice(device);
    return true;
}

bool TavinDevice::postFirmwareUpdate(QString /*name*/)
{
    return true;
}

// Starts from the setup's own image description, so properties not set below keep the setup's
// values. A configuration without a video format yields a default-constructed description, which
// callers have to expect.
DaxImageDesc TavinDevice::convertConfig(GRV4VideoConfiguration& config, DaxId dataType)
{
    unsigned width = 0;
    unsigned height = 0;
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    config.GetVideoWidth(width);
    config.GetVideoHeight(height);
    config.GetVideoFormat(format);
    if (format == GRV4_VideoFormat_None)
        return DaxImageDesc();

    const GRV4VideoScan scan = GRV4VideoFormatInfo::GetVideoScan(format);
    const GRV4VideoStandard standard = GRV4VideoFormatInfo::GetVideoStandard(format);
    const GRV4VideoRate rate = GRV4VideoFormatInfo::GetFrameRate(format);
    const unsigned scale = GRV4VideoFormatInfo::GetVideoRateScale(rate);
    const unsigned duration = GRV4VideoFormatInfo::GetVideoRateDuration(rate);
    const GRV4VideoScan transportScan = GRV4VideoStandardInfo::GetTransportScan(standard);

    DaxImageDesc desc = setup.imageDesc();
    desc.setSize(int(width), int(height));
    desc.setAspectRatio(int(width), int(height));
    desc.setFrameRate(int(scale), int(duration));
    // Scan codes 2 and 3 are the two field orders of interlaced video. Code 1 is a progressive
    // picture, and the transport decides the rest: a transport scan of 1 means true progressive,
    // anything else means the frame travels as two segments. Unknown codes end up interlaced
    // without dominance.
    switch (int(scan)) {
    case 2:
        desc.setScanMode(DaxImageDesc::Interlaced);
        desc.setFieldDominance(DaxImageDesc::FieldOrder1);
        break;
    case 3:
        desc.setScanMode(DaxImageDesc::Interlaced);
        desc.setFieldDominance(DaxImageDesc::FieldOrder2);
        break;
    case 1:
        if (int(transportScan) == 1) {
            desc.setScanMode(DaxImageDesc::Progressive);
            desc.setFieldDominance(DaxImageDesc::NoDominance);
        } else {
            desc.setScanMode(DaxImageDesc::ProgressiveSegmented);
            desc.setFieldDominance(DaxImageDesc::FieldOrder1);
        }
        break;
    default:
        desc.setScanMode(DaxImageDesc::Interlaced);
        desc.setFieldDominance(DaxImageDesc::NoDominance);
    }
    // A valid type from the caller wins; otherwise the colour space picks between the two 10-bit
    // types.
    if (dataType.isValid())
        desc.setDataType(dataType);
    else
        desc.setDataType(config.IsColorSpaceRGB() ? DaxIdRGB10 : DaxIdYCbCr10);
    return desc;
}

// A description that matches no known format falls back to defaultVideoFormat, so the result
// carries a format whenever that default does. The RGB case overrides only sampling and colour
// space; range and bit depth stay as set for YUV.
GRV4VideoConfiguration TavinDevice::convertConfig(DaxImageDesc desc, bool rgb)
{
    GRV4VideoConfiguration config;
    const GRV4VideoFormat format = imageDescToGRV4VideoFormat(desc);
    config.SetDefaultFormat(format != GRV4_VideoFormat_None ? format : defaultVideoFormat);
    config.SetVideoSampling(GRV4_VideoSampling_422);
    config.SetVideoColorSpace(GRV4_VideoColorSpace_YUV709);
    config.SetVideoColorRange(GRV4_VideoColorRange_SMPTE);
    config.SetVideoAspectRatio(2);
    config.SetVideoBitDepth(GRV4_VideoBitDepth_10);
    config.SetVideoChannel(1);
    if (rgb) {
        config.SetVideoSampling(GRV4_VideoSampling_444);
        config.SetVideoColorSpace(GRV4_VideoColorSpace_RGB);
    }
    return config;
}

// Applies the same test as the progressive case in convertConfig: a progressive picture on a
// transport that is not progressive. No format counts as not segmented.
bool TavinDevice::isConfigPsf(GRV4VideoConfiguration& config)
{
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    config.GetVideoFormat(format);
    if (format == GRV4_VideoFormat_None)
        return false;
    const GRV4VideoStandard standard = GRV4VideoFormatInfo::GetVideoStandard(format);
    return int(GRV4VideoFormatInfo::GetVideoScan(format)) == 1
        && int(GRV4VideoStandardInfo::GetTransportScan(standard)) != 1;
}

// The cached input configuration and transport change only after a successful, valid status, so a
// lost signal leaves the last good values in place.
bool TavinDevice::updateVideoInputConfig()
{
    GRV4SDIInputStatus cropStatus;
    if (!GRV4_CHECK(kTavindeviceServicesSource, sdiin[0]->GetCropStatus(&cropStatus, NULL)))
        return false;
    if (!cropStatus.valid)
        return false;
    videoInputConfig = cropStatus.videoConfig;
    videoInputTransport = cropStatus.sdiTransport;
    return true;
}

// Works only in Playback mode and with a valid input. The input configuration is refreshed first
// because the extractor is given the cached member, which could otherwise describe an earlier
// signal.
bool TavinDevice::configAncExtractor()
{
    if (setup.mode() != DaxVideoDeviceSetup::Playback)
        return false;
    if (!updateVideoInputConfig())
        return false;
    GRV4_CHECK(kTavindeviceServicesSource, ancExtractor->SetSourceConfiguration(&videoInputConfig));
    addDIDIgnore();
    return true;
}

void TavinDevice::updateHDMIConfig()
{
    if (!hdmiout)
        return;
    // A failed query counts as not dynamic, so the output is left alone unless the driver confirms
    // the mode.
    bool dynamic = false;
    if (!GRV4_CHECK(kTavindeviceServicesSource, hdmiout->GetDynamicMode(dynamic)))
        dynamic = false;
    if (opened && dynamic)
        GRV4_CHECK(kTavindeviceServicesSource, hdmiout->UpdateConfiguration());
}

void TavinDevice::addDIDIgnore()
{
    uint8_t ignoreDIDs[20];
    // Zero marks a free slot, so the list starts out as all free before the driver fills it in.
    std::memset(ignoreDIDs, 0, sizeof ignoreDIDs);
    GRV4_CHECK(kTavindeviceServicesSource, ancExtractor->GetPacketIgnoreDIDs(ignoreDIDs));
    // The extractor keeps its list across passes: add the DID once.
    for (uint8_t did : ignoreDIDs)
        if (did == 0xC1)
            return;
    // Takes the first free slot and keeps existing entries: 0x45, 0, 0 becomes 0x45, 0xC1, 0. If
    // all 20 slots are taken, the list is written back unchanged.
    for (uint8_t& did : ignoreDIDs) {
        if (did == 0) {
            did = 0xC1;
            break;
        }
    }
    GRV4_CHECK(kTavindeviceServicesSource, ancExtractor->SetPacketIgnoreDIDs(ignoreDIDs));
}
