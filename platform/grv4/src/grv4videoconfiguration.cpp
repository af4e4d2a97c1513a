// Format table and picture/transport descriptions.
#include "grv4videoconfiguration.h"

#include "grv4simboard.h"

#include <array>

namespace {

enum Scan { P, I, PSF };  // progressive, interlaced, segmented frame

// One line of the table that the GRV4VideoFormatInfo queries rest on; a format without a row
// counts as invalid. To add a format, add its row here, and check the enumerator ranges that
// isBroadcast() and the second findRow() compare against.
struct FormatRow
{
    GRV4VideoFormat format;
    unsigned width;
    unsigned height;
    // How the picture was sampled. How it travels follows from `standard` by way of kStandards.
    Scan scan;
    GRV4VideoRate rate;
    GRV4VideoStandard standard;
};

// clang-format off
constexpr FormatRow kFormats[] = {
    {GRV4_VideoFormat_720x486psf_2398,   720,  486, PSF, GRV4_VideoRate_2398, GRV4_VideoStandard_525psf},
    {GRV4_VideoFormat_720x486psf_2400,   720,  486, PSF, GRV4_VideoRate_2400, GRV4_VideoStandard_525psf},
    {GRV4_VideoFormat_720x486psf_2997,   720,  486, PSF, GRV4_VideoRate_2997, GRV4_VideoStandard_525psf},
    {GRV4_VideoFormat_720x486i_2997,     720,  486, I,   GRV4_VideoRate_2997, GRV4_VideoStandard_525i},
    {GRV4_VideoFormat_720x486p_4795,     720,  486, P,   GRV4_VideoRate_4795, GRV4_VideoStandard_525p},
    {GRV4_VideoFormat_720x486p_5994,     720,  486, P,   GRV4_VideoRate_5994, GRV4_VideoStandard_525p},
    {GRV4_VideoFormat_720x576psf_2500,   720,  576, PSF, GRV4_VideoRate_2500, GRV4_VideoStandard_625psf},
    {GRV4_VideoFormat_720x576i_2500,     720,  576, I,   GRV4_VideoRate_2500, GRV4_VideoStandard_625i},
    {GRV4_VideoFormat_720x576p_5000,     720,  576, P,   GRV4_VideoRate_5000, GRV4_VideoStandard_625p},
    {GRV4_VideoFormat_1280x720p_2398,   1280,  720, P,   GRV4_VideoRate_2398, GRV4_VideoStandard_720p},
    {GRV4_VideoFormat_1280x720p_2400,   1280,  720, P,   GRV4_VideoRate_2400, GRV4_VideoStandard_720p},
    {GRV4_VideoFormat_1280x720p_2500,   1280,  720, P,   GRV4_VideoRate_2500, GRV4_VideoStandard_720p},
    {GRV4_VideoFormat_1280x720p_2997,   1280,  720, P,   GRV4_VideoRate_2997, GRV4_VideoStandard_720p},
    {GRV4_VideoFormat_1280x720p_3000,   1280,  720, P,   GRV4_VideoRate_3000, GRV4_VideoStandard_720p},
    {GRV4_VideoFormat_1280x720p_5000,   1280,  720, P,   GRV4_VideoRate_5000, GRV4_VideoStandard_720p},
    {GRV4_VideoFormat_1280x720p_5994,   1280,  720, P,   GRV4_VideoRate_5994, GRV4_VideoStandard_720p},
    {GRV4_VideoFormat_1280x720p_6000,   1280,  720, P,   GRV4_VideoRate_6000, GRV4_VideoStandard_720p},
    {GRV4_VideoFormat_1920x1080i_2500,  1920, 1080, I,   GRV4_VideoRate_2500, GRV4_VideoStandard_1080i},
    {GRV4_VideoFormat_1920x1080i_2997,  1920, 1080, I,   GRV4_VideoRate_2997, GRV4_VideoStandard_1080i},
    {GRV4_VideoFormat_1920x1080i_3000,  1920, 1080, I,   GRV4_VideoRate_3000, GRV4_VideoStandard_1080i},
    {GRV4_VideoFormat_1920x1080psf_2398,1920, 1080, PSF, GRV4_VideoRate_2398, GRV4_VideoStandard_1080psf},
    {GRV4_VideoFormat_1920x1080psf_2400,1920, 1080, PSF, GRV4_VideoRate_2400, GRV4_VideoStandard_1080psf},
    {GRV4_VideoFormat_1920x1080psf_2500,1920, 1080, PSF, GRV4_VideoRate_2500, GRV4_VideoStandard_1080psf},
    {GRV4_VideoFormat_1920x1080psf_2997,1920, 1080, PSF, GRV4_VideoRate_2997, GRV4_VideoStandard_1080psf},
    {GRV4_VideoFormat_1920x1080psf_3000,1920, 1080, PSF, GRV4_VideoRate_3000, GRV4_VideoStandard_1080psf},
    {GRV4_VideoFormat_1920x1080p_2398,  1920, 1080, P,   GRV4_VideoRate_2398, GRV4_VideoStandard_1080p},
    {GRV4_VideoFormat_1920x1080p_2400,  1920, 1080, P,   GRV4_VideoRate_2400, GRV4_VideoStandard_1080p},
    {GRV4_VideoFormat_1920x1080p_2500,  1920, 1080, P,   GRV4_VideoRate_2500, GRV4_VideoStandard_1080p},
    {GRV4_VideoFormat_1920x1080p_2997,  1920, 1080, P,   GRV4_VideoRate_2997, GRV4_VideoStandard_1080p},
    {GRV4_VideoFormat_1920x1080p_3000,  1920, 1080, P,   GRV4_VideoRate_3000, GRV4_VideoStandard_1080p},
    {GRV4_VideoFormat_1920x1080p_4795,  1920, 1080, P,   GRV4_VideoRate_4795, GRV4_VideoStandard_1080p},
    {GRV4_VideoFormat_1920x1080p_4800,  1920, 1080, P,   GRV4_VideoRate_4800, GRV4_VideoStandard_1080p},
    {GRV4_VideoFormat_1920x1080p_5000,  1920, 1080, P,   GRV4_VideoRate_5000, GRV4_VideoStandard_1080p},
    {GRV4_VideoFormat_1920x1080p_5994,  1920, 1080, P,   GRV4_VideoRate_5994, GRV4_VideoStandard_1080p},
    {GRV4_VideoFormat_1920x1080p_6000,  1920, 1080, P,   GRV4_VideoRate_6000, GRV4_VideoStandard_1080p},
    {GRV4_VideoFormat_2048x1080i_2500,  2048, 1080, I,   GRV4_VideoRate_2500, GRV4_VideoStandard_2Ki},
    {GRV4_VideoFormat_2048x1080i_2997,  2048, 1080, I,   GRV4_VideoRate_2997, GRV4_VideoStandard_2Ki},
    {GRV4_VideoFormat_2048x1080i_3000,  2048, 1080, I,   GRV4_VideoRate_3000, GRV4_VideoStandard_2Ki},
    {GRV4_VideoFormat_2048x1080psf_2398,2048, 1080, PSF, GRV4_VideoRate_2398, GRV4_VideoStandard_2Kpsf},
    {GRV4_VideoFormat_2048x1080psf_2400,2048, 1080, PSF, GRV4_VideoRate_2400, GRV4_VideoStandard_2Kpsf},
    {GRV4_VideoFormat_2048x1080psf_2500,2048, 1080, PSF, GRV4_VideoRate_2500, GRV4_VideoStandard_2Kpsf},
    {GRV4_VideoFormat_2048x1080psf_2997,2048, 1080, PSF, GRV4_VideoRate_2997, GRV4_VideoStandard_2Kpsf},
    {GRV4_VideoFormat_2048x1080psf_3000,2048, 1080, PSF, GRV4_VideoRate_3000, GRV4_VideoStandard_2Kpsf},
    {GRV4_VideoFormat_2048x1080p_2398,  2048, 1080, P,   GRV4_VideoRate_2398, GRV4_VideoStandard_2Kp},
    {GRV4_VideoFormat_2048x1080p_2400,  2048, 1080, P,   GRV4_VideoRate_2400, GRV4_VideoStandard_2Kp},
    {GRV4_VideoFormat_2048x1080p_2500,  2048, 1080, P,   GRV4_VideoRate_2500, GRV4_VideoStandard_2Kp},
    {GRV4_VideoFormat_2048x1080p_2997,  2048, 1080, P,   GRV4_VideoRate_2997, GRV4_VideoStandard_2Kp},
    {GRV4_VideoFormat_2048x1080p_3000,  2048, 1080, P,   GRV4_VideoRate_3000, GRV4_VideoStandard_2Kp},
    {GRV4_VideoFormat_2048x1080p_4795,  2048, 1080, P,   GRV4_VideoRate_4795, GRV4_VideoStandard_2Kp},
    {GRV4_VideoFormat_2048x1080p_4800,  2048, 1080, P,   GRV4_VideoRate_4800, GRV4_VideoStandard_2Kp},
    {GRV4_VideoFormat_2048x1080p_5000,  2048, 1080, P,   GRV4_VideoRate_5000, GRV4_VideoStandard_2Kp},
    {GRV4_VideoFormat_2048x1080p_5994,  2048, 1080, P,   GRV4_VideoRate_5994, GRV4_VideoStandard_2Kp},
    {GRV4_VideoFormat_2048x1080p_6000,  2048, 1080, P,   GRV4_VideoRate_6000, GRV4_VideoStandard_2Kp},
    {GRV4_VideoFormat_3840x2160psf_2398,3840, 2160, PSF, GRV4_VideoRate_2398, GRV4_VideoStandard_2160psf},
    {GRV4_VideoFormat_3840x2160psf_2400,3840, 2160, PSF, GRV4_VideoRate_2400, GRV4_VideoStandard_2160psf},
    {GRV4_VideoFormat_3840x2160psf_2500,3840, 2160, PSF, GRV4_VideoRate_2500, GRV4_VideoStandard_2160psf},
    {GRV4_VideoFormat_3840x2160psf_2997,3840, 2160, PSF, GRV4_VideoRate_2997, GRV4_VideoStandard_2160psf},
    {GRV4_VideoFormat_3840x2160psf_3000,3840, 2160, PSF, GRV4_VideoRate_3000, GRV4_VideoStandard_2160psf},
    {GRV4_VideoFormat_3840x2160p_2398,  3840, 2160, P,   GRV4_VideoRate_2398, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_3840x2160p_2400,  3840, 2160, P,   GRV4_VideoRate_2400, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_3840x2160p_2500,  3840, 2160, P,   GRV4_VideoRate_2500, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_3840x2160p_2997,  3840, 2160, P,   GRV4_VideoRate_2997, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_3840x2160p_3000,  3840, 2160, P,   GRV4_VideoRate_3000, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_3840x2160p_4795,  3840, 2160, P,   GRV4_VideoRate_4795, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_3840x2160p_4800,  3840, 2160, P,   GRV4_VideoRate_4800, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_3840x2160p_5000,  3840, 2160, P,   GRV4_VideoRate_5000, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_3840x2160p_5994,  3840, 2160, P,   GRV4_VideoRate_5994, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_3840x2160p_6000,  3840, 2160, P,   GRV4_VideoRate_6000, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_4096x2160psf_2398,4096, 2160, PSF, GRV4_VideoRate_2398, GRV4_VideoStandard_2160psf},
    {GRV4_VideoFormat_4096x2160psf_2400,4096, 2160, PSF, GRV4_VideoRate_2400, GRV4_VideoStandard_2160psf},
    {GRV4_VideoFormat_4096x2160psf_2500,4096, 2160, PSF, GRV4_VideoRate_2500, GRV4_VideoStandard_2160psf},
    {GRV4_VideoFormat_4096x2160psf_2997,4096, 2160, PSF, GRV4_VideoRate_2997, GRV4_VideoStandard_2160psf},
    {GRV4_VideoFormat_4096x2160psf_3000,4096, 2160, PSF, GRV4_VideoRate_3000, GRV4_VideoStandard_2160psf},
    {GRV4_VideoFormat_4096x2160p_2398,  4096, 2160, P,   GRV4_VideoRate_2398, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_4096x2160p_2400,  4096, 2160, P,   GRV4_VideoRate_2400, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_4096x2160p_2500,  4096, 2160, P,   GRV4_VideoRate_2500, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_4096x2160p_2997,  4096, 2160, P,   GRV4_VideoRate_2997, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_4096x2160p_3000,  4096, 2160, P,   GRV4_VideoRate_3000, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_4096x2160p_4795,  4096, 2160, P,   GRV4_VideoRate_4795, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_4096x2160p_4800,  4096, 2160, P,   GRV4_VideoRate_4800, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_4096x2160p_5000,  4096, 2160, P,   GRV4_VideoRate_5000, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_4096x2160p_5994,  4096, 2160, P,   GRV4_VideoRate_5994, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_4096x2160p_6000,  4096, 2160, P,   GRV4_VideoRate_6000, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_Raw3840x2160_Capture_2398,       3840, 2160, P, GRV4_VideoRate_2398, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Capture_2400,       3840, 2160, P, GRV4_VideoRate_2400, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Capture_2500,       3840, 2160, P, GRV4_VideoRate_2500, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Capture_2997,       3840, 2160, P, GRV4_VideoRate_2997, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Capture_3000,       3840, 2160, P, GRV4_VideoRate_3000, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Debayer_2398,       3840, 2160, P, GRV4_VideoRate_2398, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Debayer_2400,       3840, 2160, P, GRV4_VideoRate_2400, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Debayer_2500,       3840, 2160, P, GRV4_VideoRate_2500, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Debayer_2997,       3840, 2160, P, GRV4_VideoRate_2997, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Debayer_3000,       3840, 2160, P, GRV4_VideoRate_3000, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Debayer2Link_5000,  3840, 2160, P, GRV4_VideoRate_5000, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Debayer2Link_5994,  3840, 2160, P, GRV4_VideoRate_5994, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw3840x2160_Debayer2Link_6000,  3840, 2160, P, GRV4_VideoRate_6000, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Capture_2398,       4096, 2160, P, GRV4_VideoRate_2398, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Capture_2400,       4096, 2160, P, GRV4_VideoRate_2400, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Capture_2500,       4096, 2160, P, GRV4_VideoRate_2500, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Capture_2997,       4096, 2160, P, GRV4_VideoRate_2997, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Capture_3000,       4096, 2160, P, GRV4_VideoRate_3000, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Debayer_2398,       4096, 2160, P, GRV4_VideoRate_2398, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Debayer_2400,       4096, 2160, P, GRV4_VideoRate_2400, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Debayer_2500,       4096, 2160, P, GRV4_VideoRate_2500, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Debayer_2997,       4096, 2160, P, GRV4_VideoRate_2997, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Debayer_3000,       4096, 2160, P, GRV4_VideoRate_3000, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Debayer2Link_5000,  4096, 2160, P, GRV4_VideoRate_5000, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Debayer2Link_5994,  4096, 2160, P, GRV4_VideoRate_5994, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_Raw4096x2160_Debayer2Link_6000,  4096, 2160, P, GRV4_VideoRate_6000, GRV4_VideoStandard_Raw},
    {GRV4_VideoFormat_HDMI_3840x2160p_2398, 3840, 2160, P, GRV4_VideoRate_2398, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_3840x2160p_2400, 3840, 2160, P, GRV4_VideoRate_2400, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_3840x2160p_2500, 3840, 2160, P, GRV4_VideoRate_2500, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_3840x2160p_2997, 3840, 2160, P, GRV4_VideoRate_2997, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_3840x2160p_3000, 3840, 2160, P, GRV4_VideoRate_3000, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_3840x2160p_5000, 3840, 2160, P, GRV4_VideoRate_5000, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_3840x2160p_5994, 3840, 2160, P, GRV4_VideoRate_5994, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_3840x2160p_6000, 3840, 2160, P, GRV4_VideoRate_6000, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_4096x2160p_2398, 4096, 2160, P, GRV4_VideoRate_2398, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_4096x2160p_2400, 4096, 2160, P, GRV4_VideoRate_2400, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_4096x2160p_2500, 4096, 2160, P, GRV4_VideoRate_2500, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_4096x2160p_2997, 4096, 2160, P, GRV4_VideoRate_2997, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_4096x2160p_3000, 4096, 2160, P, GRV4_VideoRate_3000, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_4096x2160p_5000, 4096, 2160, P, GRV4_VideoRate_5000, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_4096x2160p_5994, 4096, 2160, P, GRV4_VideoRate_5994, GRV4_VideoStandard_2160p},
    {GRV4_VideoFormat_HDMI_4096x2160p_6000, 4096, 2160, P, GRV4_VideoRate_6000, GRV4_VideoStandard_2160p},
};

// A frame rate as a fraction, scale / duration frames per second, which keeps the fractional rates
// exact: 30000 / 1001 is 29.97.
struct RateRow
{
    GRV4VideoRate rate;
    unsigned scale;
    unsigned duration;
};

// Rates missing here are treated as unknown: the scale lookup then gives 0 and the duration lookup
// 1.
constexpr RateRow kRates[] = {
    {GRV4_VideoRate_2398, 24000, 1001},
    {GRV4_VideoRate_2400, 24000, 1000},
    {GRV4_VideoRate_2500, 25000, 1000},
    {GRV4_VideoRate_2997, 30000, 1001},
    {GRV4_VideoRate_3000, 30000, 1000},
    {GRV4_VideoRate_4795, 48000, 1001},
    {GRV4_VideoRate_4800, 48000, 1000},
    {GRV4_VideoRate_5000, 50000, 1000},
    {GRV4_VideoRate_5994, 60000, 1001},
    {GRV4_VideoRate_6000, 60000, 1000},
};

// Gives the scan a standard has on the wire, which may differ from the scan of the picture itself.
struct StandardRow
{
    GRV4VideoStandard standard;
    GRV4VideoScan transportScan;
};

// The segmented standards are listed as interlaced because their frames travel as two fields. The
// 525-line ones send the lower field first, the other field-based ones the upper field.
constexpr StandardRow kStandards[] = {
    {GRV4_VideoStandard_525i,    GRV4_VideoScan_InterlacedLowerFirst},
    {GRV4_VideoStandard_525psf,  GRV4_VideoScan_InterlacedLowerFirst},
    {GRV4_VideoStandard_525p,    GRV4_VideoScan_Progressive},
    {GRV4_VideoStandard_625i,    GRV4_VideoScan_InterlacedUpperFirst},
    {GRV4_VideoStandard_625psf,  GRV4_VideoScan_InterlacedUpperFirst},
    {GRV4_VideoStandard_625p,    GRV4_VideoScan_Progressive},
    {GRV4_VideoStandard_720p,    GRV4_VideoScan_Progressive},
    {GRV4_VideoStandard_1080i,   GRV4_VideoScan_InterlacedUpperFirst},
    {GRV4_VideoStandard_1080psf, GRV4_VideoScan_InterlacedUpperFirst},
    {GRV4_VideoStandard_1080p,   GRV4_VideoScan_Progressive},
    {GRV4_VideoStandard_2Ki,     GRV4_VideoScan_InterlacedUpperFirst},
    {GRV4_VideoStandard_2Kpsf,   GRV4_VideoScan_InterlacedUpperFirst},
    {GRV4_VideoStandard_2Kp,     GRV4_VideoScan_Progressive},
    {GRV4_VideoStandard_2160psf, GRV4_VideoScan_InterlacedUpperFirst},
    {GRV4_VideoStandard_2160p,   GRV4_VideoScan_Progressive},
    {GRV4_VideoStandard_Raw,     GRV4_VideoScan_Progressive},
};
// clang-format on

const FormatRow* findRow(GRV4VideoFormat format)
{
    // The returned pointer leads into the constant table, so it stays valid and is not to be
    // freed. A format without a row, GRV4_VideoFormat_None among them, gives null, which callers
    // have to handle.
    for (const FormatRow& row : kFormats)
        if (row.format == format)
            return &row;
    return nullptr;
}

// Finds a format by its properties instead of its identifier. At most one row fits, because raw
// rows are left out and `hdmi` chooses between the two remaining groups.
const FormatRow* findRow(unsigned width, unsigned height, Scan scan, GRV4VideoRate rate, bool hdmi = false)
{
    for (const FormatRow& row : kFormats) {
        // Relies on the HDMI enumerators being numbered from this one upwards, with the other
        // formats below it.
        const bool isHdmi = row.format >= GRV4_VideoFormat_HDMI_3840x2160p_2398;
        // Raw rows repeat the size, scan and rate of ordinary ones: 3840x2160 progressive at 23.98
        // appears as a plain, a capture and a debayer format. Without this test the outcome would
        // depend on the order of the table.
        const bool isRaw = row.standard == GRV4_VideoStandard_Raw;
        if (!isRaw && isHdmi == hdmi && row.width == width && row.height == height && row.scan == scan &&
            row.rate == rate)
            return &row;
    }
    return nullptr;
}

// Sets the ordinary formats apart from the raw and HDMI ones by enumerator order, so raw and HDMI
// values must be numbered above the limit used here. It accepts null, which lets callers pass a
// findRow() result directly and read the row once this is true.
bool isBroadcast(const FormatRow* row)
{
    return row && row->format <= GRV4_VideoFormat_4096x2160p_6000;
}

} // namespace

// GRV4_VideoFormat_None is not valid by this test, so the setters that accept it as "no format"
// check for it separately.
bool GRV4VideoFormatInfo::IsValidFormat(GRV4VideoFormat format)
{
    return findRow(format) != nullptr;
}

// An unknown format gives 0, as it does for the height, so a caller that divides by the result
// must check first.
unsigned GRV4VideoFormatInfo::GetImageWidth(GRV4VideoFormat format)
{
    const FormatRow* row = findRow(format);
    return row ? row->width : 0;
}

unsigned GRV4VideoFormatInfo::GetImageHeight(GRV4VideoFormat format)
{
    const FormatRow* row = findRow(format);
    return row ? row->height : 0;
}

// Describes the picture, not the wire: 1920x1080psf is progressive here, while
// GRV4VideoTransport::GetVideoScan reports it as interlaced.
GRV4VideoScan GRV4VideoFormatInfo::GetVideoScan(GRV4VideoFormat format)
{
    const FormatRow* row = findRow(format);
    if (!row)
        return GRV4_VideoScan_Unknown;
    if (row->scan != I)
        return GRV4_VideoScan_Progressive;
    // For a truly interlaced picture the field order comes from the standard, so 720x486i is lower
    // field first and 1920x1080i upper field first.
    return GRV4VideoStandardInfo::GetTransportScan(row->standard);
}

// The Unknown result can be passed on: GetTransportScan has no row for it and answers with an
// unknown scan.
GRV4VideoStandard GRV4VideoFormatInfo::GetVideoStandard(GRV4VideoFormat format)
{
    const FormatRow* row = findRow(format);
    return row ? row->standard : GRV4_VideoStandard_Unknown;
}

// An unknown format gives the unknown rate, which the two lookups below turn into 0 and 1, so the
// chain needs no check in between.
GRV4VideoRate GRV4VideoFormatInfo::GetFrameRate(GRV4VideoFormat format)
{
    const FormatRow* row = findRow(format);
    return row ? row->rate : GRV4_VideoRate_Unknown;
}

// Zero marks an unknown rate; timecodeRate() tests for it before it uses the fraction.
unsigned GRV4VideoFormatInfo::GetVideoRateScale(GRV4VideoRate rate)
{
    for (const RateRow& row : kRates)
        if (row.rate == rate)
            return row.scale;
    return 0;
}

unsigned GRV4VideoFormatInfo::GetVideoRateDuration(GRV4VideoRate rate)
{
    for (const RateRow& row : kRates)
        if (row.rate == rate)
            return row.duration;
    return 1;  // a zero duration would make the callers divide by zero
}

// Counts the channels a picture occupies when it is split into quadrants: a broadcast format of
// 2160 lines takes four, while smaller ones and the raw and HDMI formats take one. An unknown
// format takes none.
unsigned GRV4VideoFormatInfo::GetNumberOfVideoChannels(GRV4VideoFormat format)
{
    const FormatRow* row = findRow(format);
    if (!row)
        return 0;
    return isBroadcast(row) && row->height == 2160 ? 4 : 1;
}

// Goes from one link's format to the picture made of four such links by doubling both dimensions:
// 1920x1080psf at 23.98 becomes 3840x2160psf at 23.98, and 2048 wide becomes 4096. A 2160-line
// format is its own answer. Interlaced, raw, HDMI and smaller formats have none.
GRV4VideoFormat GRV4VideoFormatInfo::GetQuadFormat(GRV4VideoFormat format)
{
    const FormatRow* row = findRow(format);
    if (!isBroadcast(row) || row->scan == I)
        return GRV4_VideoFormat_None;
    if (row->height == 2160)
        return format;
    // Checked after the 2160-line case, so what is left to refuse here are the SD and 720-line
    // formats.
    if (row->height != 1080)
        return GRV4_VideoFormat_None;
    const FormatRow* quad = findRow(row->width * 2, 2160, row->scan, row->rate);
    return quad ? quad->format : GRV4_VideoFormat_None;
}

// Finds the HDMI format of the same width and rate for a broadcast format of 2160 lines. The table
// has no HDMI rows at 47.95 or 48, so those rates end in None even though the input is valid.
GRV4VideoFormat GRV4VideoFormatInfo::Get4KHDMIFormat(GRV4VideoFormat format)
{
    const FormatRow* row = findRow(format);
    if (!isBroadcast(row) || row->height != 2160)
        return GRV4_VideoFormat_None;
    // Asks for a progressive row whatever the input's scan, so 3840x2160psf at 23.98 maps to the
    // HDMI progressive format at 23.98.
    const FormatRow* hdmi = findRow(row->width, 2160, P, row->rate, true);
    return hdmi ? hdmi->format : GRV4_VideoFormat_None;
}

// The counterpart of GetQuadFormat: halves both dimensions of a 2160-line format, so 3840x2160p at
// 59.94 gives 1920x1080p at 59.94. Smaller broadcast formats already fit one link and come back
// unchanged, interlaced ones included. Raw and HDMI formats give None.
GRV4VideoFormat GRV4VideoFormatInfo::GetLinkFormat(GRV4VideoFormat format)
{
    const FormatRow* row = findRow(format);
    if (!isBroadcast(row))
        return GRV4_VideoFormat_None;
    if (row->height != 2160)
        return format;
    // Scan and rate are carried over, so a segmented picture has segmented links.
    const FormatRow* link = findRow(row->width / 2, 1080, row->scan, row->rate);
    return link ? link->format : GRV4_VideoFormat_None;
}

// Tells whether one link of the format needs the 3G pixel rate. Of the progressive broadcast
// formats, those with 1080 lines count, and those with 2160 lines too, since their links have 1080
// lines at the same rate. 720p at 60 does not count despite its high frame rate.
bool GRV4VideoFormatInfo::IsVideoPixelRate3G(GRV4VideoFormat format)
{
    const FormatRow* row = findRow(format);
    if (!isBroadcast(row) || row->scan != P || (row->height != 1080 && row->height != 2160))
        return false;
    // The division drops the fraction, which does no harm at this limit: 30000 / 1001 gives 29 and
    // 30000 / 1000 gives 30, both out, while 48000 / 1001 gives 47 and is in.
    return GetVideoRateScale(row->rate) / GetVideoRateDuration(row->rate) > 30;
}

// Gives the length of one line in memory, including the padding that the pixel format requires.
unsigned GRV4VideoFormatInfo::GetRowBytes(unsigned width, GRV4PixelFormat pixelFormat)
{
    switch (pixelFormat) {
    case GRV4_PixelFormat_YCbCr422_10Bit:
        // Pixels are stored in groups of 48 that take 128 bytes, and a partly used group is stored
        // whole. 1920 pixels make 40 groups or 5120 bytes; 1280 pixels make 26.67, rounded up to
        // 27 groups or 3456 bytes.
        return (width + 47) / 48 * 128;
    case GRV4_PixelFormat_YCbCr422_8Bit:
        return width * 2;
    case GRV4_PixelFormat_RGB444_10Bit:
        return width * 4;
    case GRV4_PixelFormat_RawBayer_10Bit:
        // Ten bits per pixel with no gaps, rounded up to a whole byte: 3840 pixels take 4800
        // bytes.
        return (width * 10 + 7) / 8;
    default:
        // A pixel format not handled above gives 0, which GetPictureSize passes on as an empty
        // picture.
        return 0;
    }
}

// Row bytes times lines, so the row padding is included: 1920x1080 in 10-bit YCbCr is 5120 * 1080
// = 5529600 bytes. Zero means that the format or the pixel format is unknown.
unsigned GRV4VideoFormatInfo::GetPictureSize(GRV4VideoFormat format, GRV4PixelFormat pixelFormat)
{
    const FormatRow* row = findRow(format);
    if (!row)
        return 0;
    return GetRowBytes(row->width, pixelFormat) * row->height;
}

GRV4VideoFormat GRV4VideoFormatInfo::FindFormat(unsigned width, unsigned height, bool segmented, bool interlaced,
                                                GRV4VideoRate rate)
{
    // `segmented` takes precedence when both flags are set. The search leaves `hdmi` at false, so
    // raw and HDMI formats are not found this way.
    const FormatRow* row = findRow(width, height, segmented ? PSF : interlaced ? I : P, rate);
    return row ? row->format : GRV4_VideoFormat_None;
}

// The scan on the wire, by standard. GRV4VideoFormatInfo::GetVideoScan uses it for the field order
// of interlaced pictures, and GRV4VideoTransport::GetVideoScan for the whole answer.
GRV4VideoScan GRV4VideoStandardInfo::GetTransportScan(GRV4VideoStandard standard)
{
    for (const StandardRow& row : kStandards)
        if (row.standard == standard)
            return row.transportScan;
    return GRV4_VideoScan_Unknown;
}

// ---- GRV4VideoConfiguration

GRV4VideoConfiguration::GRV4VideoConfiguration() = default;

// The status is dropped, so a format that is refused, or a failure injected for SetDefaultFormat,
// leaves the object with its initial members. GetVideoFormat shows whether the format was taken.
GRV4VideoConfiguration::GRV4VideoConfiguration(GRV4VideoFormat format)
{
    SetDefaultFormat(format);
}

GRV4VideoConfiguration::~GRV4VideoConfiguration() = default;

// Sets the format and resets every other setting to its default, so custom colour, depth or
// channel settings have to be made after this call. SetVideoFormat changes the format alone.
int GRV4VideoConfiguration::SetDefaultFormat(GRV4VideoFormat format)
{
    // The pattern shared by the calls that can be made to fail: valueCall is given the call's
    // name, and a result below 1 is returned as the status before anything has been read or
    // changed. A new method that should support injection needs the same opening.
    if (int injected = grv4sim::valueCall("SetDefaultFormat"); injected < 1)
        return injected;
    // None passes as "no format". The check precedes the assignments, so a refused format leaves
    // the object untouched.
    if (format != GRV4_VideoFormat_None && !GRV4VideoFormatInfo::IsValidFormat(format))
        return GRV4_Status_BadArgument;
    _format = format;
    _sampling = GRV4_VideoSampling_422;
    _colorSpace = GRV4_VideoColorSpace_YUV709;
    _colorRange = GRV4_VideoColorRange_SMPTE;
    _aspectRatio = GRV4_VideoAspectRatio_16x9;
    _bitDepth = GRV4_VideoBitDepth_10;
    // Channels are numbered from 1, as SetVideoChannel enforces.
    _channel = 1;
    return GRV4_Status_Success;
}

// Keeps the colour, depth and channel settings, which is why GRV4SDITransport::SetDefaultFormat
// uses it instead of SetDefaultFormat.
int GRV4VideoConfiguration::SetVideoFormat(GRV4VideoFormat format)
{
    if (int injected = grv4sim::valueCall("SetVideoFormat"); injected < 1)
        return injected;
    if (format != GRV4_VideoFormat_None && !GRV4VideoFormatInfo::IsValidFormat(format))
        return GRV4_Status_BadArgument;
    _format = format;
    return GRV4_Status_Success;
}

// Having no format is not an error here: the caller gets None along with success. After an
// injected failure `format` is left as it was, so callers should give it a value beforehand.
int GRV4VideoConfiguration::GetVideoFormat(GRV4VideoFormat& format) const
{
    if (int injected = grv4sim::valueCall("GetVideoFormat"); injected < 1)
        return injected;
    format = _format;
    return GRV4_Status_Success;
}

// The value is stored unchecked; neither the format nor the colour space is consulted or adjusted.
int GRV4VideoConfiguration::SetVideoSampling(GRV4VideoSampling sampling)
{
    if (int injected = grv4sim::valueCall("SetVideoSampling"); injected < 1)
        return injected;
    _sampling = sampling;
    return GRV4_Status_Success;
}

// Has no injection point, unlike its setter, so it succeeds unconditionally.
int GRV4VideoConfiguration::GetVideoSampling(GRV4VideoSampling& sampling) const
{
    sampling = _sampling;
    return GRV4_Status_Success;
}

// Does not touch the sampling: a caller that switches to RGB must also set a sampling that goes
// with it.
int GRV4VideoConfiguration::SetVideoColorSpace(GRV4VideoColorSpace colorSpace)
{
    if (int injected = grv4sim::valueCall("SetVideoColorSpace"); injected < 1)
        return injected;
    _colorSpace = colorSpace;
    return GRV4_Status_Success;
}

int GRV4VideoConfiguration::GetVideoColorSpace(GRV4VideoColorSpace& colorSpace) const
{
    if (int injected = grv4sim::valueCall("GetVideoColorSpace"); injected < 1)
        return injected;
    colorSpace = _colorSpace;
    return GRV4_Status_Success;
}

// Independent of the colour space, so changing one leaves the other as it was.
int GRV4VideoConfiguration::SetVideoColorRange(GRV4VideoColorRange range)
{
    if (int injected = grv4sim::valueCall("SetVideoColorRange"); injected < 1)
        return injected;
    _colorRange = range;
    return GRV4_Status_Success;
}

int GRV4VideoConfiguration::GetVideoColorRange(GRV4VideoColorRange& range) const
{
    range = _colorRange;
    return GRV4_Status_Success;
}

// Takes a plain int and keeps it unchecked, so that values outside the enumeration can also be
// stored and read back through the int overload of the getter.
int GRV4VideoConfiguration::SetVideoAspectRatio(int aspectRatio)
{
    _aspectRatio = aspectRatio;
    return GRV4_Status_Success;
}

// Casts the stored int, so the result need not be a named enumerator when the setter was given
// some other number.
int GRV4VideoConfiguration::GetVideoAspectRatio(GRV4VideoAspectRatio& aspectRatio) const
{
    aspectRatio = static_cast<GRV4VideoAspectRatio>(_aspectRatio);
    return GRV4_Status_Success;
}

int GRV4VideoConfiguration::GetVideoAspectRatio(int& aspectRatio) const
{
    aspectRatio = _aspectRatio;
    return GRV4_Status_Success;
}

// Describes the video signal alone; row and picture sizes depend on the pixel format handed to
// GetRowBytes instead.
int GRV4VideoConfiguration::SetVideoBitDepth(GRV4VideoBitDepth depth)
{
    if (int injected = grv4sim::valueCall("SetVideoBitDepth"); injected < 1)
        return injected;
    _bitDepth = depth;
    return GRV4_Status_Success;
}

int GRV4VideoConfiguration::GetVideoBitDepth(GRV4VideoBitDepth& depth) const
{
    if (int injected = grv4sim::valueCall("GetVideoBitDepth"); injected < 1)
        return injected;
    depth = _bitDepth;
    return GRV4_Status_Success;
}

// Accepts 1 to 4; 0 and 5 are refused and the earlier channel is kept.
int GRV4VideoConfiguration::SetVideoChannel(int channel)
{
    if (channel < 1 || channel > 4)
        return GRV4_Status_BadArgument;
    _channel = channel;
    return GRV4_Status_Success;
}

int GRV4VideoConfiguration::GetVideoChannel(int& channel) const
{
    channel = _channel;
    return GRV4_Status_Success;
}

// An injected failure comes first, then NotReady when no format is set. In both cases `width` is
// left unchanged, so the status has to be checked before it is used.
int GRV4VideoConfiguration::GetVideoWidth(unsigned& width) const
{
    if (int injected = grv4sim::valueCall("GetVideoWidth"); injected < 1)
        return injected;
    if (_format == GRV4_VideoFormat_None)
        return GRV4_Status_NotReady;
    width = GRV4VideoFormatInfo::GetImageWidth(_format);
    return GRV4_Status_Success;
}

// Follows the same order and rules as GetVideoWidth, under its own injection name, so one of the
// two can be made to fail alone.
int GRV4VideoConfiguration::GetVideoHeight(unsigned& height) const
{
    if (int injected = grv4sim::valueCall("GetVideoHeight"); injected < 1)
        return injected;
    if (_format == GRV4_VideoFormat_None)
        return GRV4_Status_NotReady;
    height = GRV4VideoFormatInfo::GetImageHeight(_format);
    return GRV4_Status_Success;
}

// The scan of the picture, so a segmented format reports progressive. Ask the transport for the
// scan on the wire.
int GRV4VideoConfiguration::GetVideoScan(GRV4VideoScan& scan) const
{
    if (_format == GRV4_VideoFormat_None)
        return GRV4_Status_NotReady;
    scan = GRV4VideoFormatInfo::GetVideoScan(_format);
    return GRV4_Status_Success;
}

// Hands back the enumerated rate; the two methods that return scale and duration give the same
// rate as a fraction.
int GRV4VideoConfiguration::GetVideoFrameRate(GRV4VideoRate& rate) const
{
    if (_format == GRV4_VideoFormat_None)
        return GRV4_Status_NotReady;
    rate = GRV4VideoFormatInfo::GetFrameRate(_format);
    return GRV4_Status_Success;
}

// Gives 4 for a broadcast format of 2160 lines and 1 for the other known formats. With no format
// set the answer is NotReady, not 0 channels.
int GRV4VideoConfiguration::GetNumberOfVideoChannels(unsigned& channels) const
{
    if (int injected = grv4sim::valueCall("GetNumberOfVideoChannels"); injected < 1)
        return injected;
    if (_format == GRV4_VideoFormat_None)
        return GRV4_Status_NotReady;
    channels = GRV4VideoFormatInfo::GetNumberOfVideoChannels(_format);
    return GRV4_Status_Success;
}

// Returns the number itself, not a status. Without a format the rate is unknown and the result is
// 0.
unsigned GRV4VideoConfiguration::GetVideoFrameRateScale() const
{
    return GRV4VideoFormatInfo::GetVideoRateScale(GRV4VideoFormatInfo::GetFrameRate(_format));
}

// Without a format this gives 1, so scale / duration comes out as 0 and not as a division by zero.
unsigned GRV4VideoConfiguration::GetVideoFrameRateDuration() const
{
    return GRV4VideoFormatInfo::GetVideoRateDuration(GRV4VideoFormatInfo::GetFrameRate(_format));
}

bool GRV4VideoConfiguration::IsColorSpaceRGB() const
{
    return _colorSpace == GRV4_VideoColorSpace_RGB;
}

bool GRV4VideoConfiguration::IsColorRangeFull() const
{
    return _colorRange == GRV4_VideoColorRange_Full;
}

// Compares the settings of all seven members, so two configurations that describe the same picture
// on different channels are not equal.
bool GRV4VideoConfiguration::operator==(const GRV4VideoConfiguration& other) const
{
    return _format == other._format && _sampling == other._sampling && _colorSpace == other._colorSpace &&
           _colorRange == other._colorRange && _aspectRatio == other._aspectRatio &&
           _bitDepth == other._bitDepth && _channel == other._channel;
}

// ---- GRV4VideoTransport

GRV4VideoTransport::GRV4VideoTransport() = default;

// Takes a copy, so later changes to the caller's configuration do not reach the transport.
GRV4VideoTransport::GRV4VideoTransport(const GRV4VideoConfiguration& config) : _config(config) {}

GRV4VideoTransport::~GRV4VideoTransport() = default;

// Replaces the whole configuration, the channel included, and does so without validating it; a
// configuration with no format is accepted too.
int GRV4VideoTransport::SetVideoConfiguration(const GRV4VideoConfiguration& config)
{
    _config = config;
    return GRV4_Status_Success;
}

int GRV4VideoTransport::GetVideoConfiguration(GRV4VideoConfiguration& config) const
{
    config = _config;
    return GRV4_Status_Success;
}

// The scan on the wire: 1920x1080psf gives upper field first here, while the configuration's own
// GetVideoScan calls it progressive.
int GRV4VideoTransport::GetVideoScan(GRV4VideoScan& scan) const
{
    // Preset to None because the status of the next call is not looked at: a failure injected into
    // GetVideoFormat then ends as NotReady and not as an undefined value.
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    _config.GetVideoFormat(format);
    if (format == GRV4_VideoFormat_None)
        return GRV4_Status_NotReady;
    scan = GRV4VideoStandardInfo::GetTransportScan(GRV4VideoFormatInfo::GetVideoStandard(format));
    return GRV4_Status_Success;
}

// Without a format the lookup finds no row and the answer is false. The same holds when a failure
// is injected into GetVideoFormat.
bool GRV4VideoTransport::IsVideoPixelRate3G() const
{
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    _config.GetVideoFormat(format);
    return GRV4VideoFormatInfo::IsVideoPixelRate3G(format);
}

// ---- GRV4SDITransport

GRV4SDITransport::GRV4SDITransport() = default;

// Map and link are stored as given; whether they suit the format is not checked.
GRV4SDITransport::GRV4SDITransport(const GRV4VideoConfiguration& config, GRV4TransportMap map,
                                   GRV4TransportLink link)
    : GRV4VideoTransport(config), _map(map), _link(link)
{
}

// Lets callers pass the map and link as plain numbers, which are cast without a range check.
GRV4SDITransport::GRV4SDITransport(const GRV4VideoConfiguration& config, int map, int link)
    : GRV4SDITransport(config, static_cast<GRV4TransportMap>(map), static_cast<GRV4TransportLink>(link))
{
}

GRV4SDITransport::~GRV4SDITransport() = default;

// The format is set first, and map and link change just when it was accepted, so a refused format
// leaves the transport as it was. Two injection names apply, SetDefaultFormat here and
// SetVideoFormat in the call below.
int GRV4SDITransport::SetDefaultFormat(GRV4VideoFormat format, GRV4TransportMap map, GRV4TransportLink link)
{
    if (int injected = grv4sim::valueCall("SetDefaultFormat"); injected < 1)
        return injected;
    // The configuration keeps its colour description; only the format changes.
    if (int status = _config.SetVideoFormat(format); status < 1)
        return status;
    _map = map;
    _link = link;
    return GRV4_Status_Success;
}

// Forwards to the overload above, so injection for SetDefaultFormat is consulted once per call.
int GRV4SDITransport::SetDefaultFormat(GRV4VideoFormat format, int map, int link)
{
    return SetDefaultFormat(format, static_cast<GRV4TransportMap>(map), static_cast<GRV4TransportLink>(link));
}

// Changes the map alone. The IsTransport... queries below follow it at once, because they are
// worked out from _map when asked.
int GRV4SDITransport::SetTransportMap(GRV4TransportMap map)
{
    if (int injected = grv4sim::valueCall("SetTransportMap"); injected < 1)
        return injected;
    _map = map;
    return GRV4_Status_Success;
}

// Forwards without its own injection check, which would otherwise count a single call twice.
int GRV4SDITransport::SetTransportMap(int map)
{
    return SetTransportMap(static_cast<GRV4TransportMap>(map));
}

int GRV4SDITransport::GetTransportMap(GRV4TransportMap& map) const
{
    if (int injected = grv4sim::valueCall("GetTransportMap"); injected < 1)
        return injected;
    map = _map;
    return GRV4_Status_Success;
}

// The local starts as the stored map, since the enum overload leaves its argument alone on an
// injected failure. This overload therefore writes `map` even then, with the true value, and the
// status is what tells of the failure.
int GRV4SDITransport::GetTransportMap(int& map) const
{
    GRV4TransportMap value = _map;
    const int status = GetTransportMap(value);
    map = value;
    return status;
}

// The link is not compared with the map, so a second link can be set while the map is still single
// link.
int GRV4SDITransport::SetTransportLink(GRV4TransportLink link)
{
    if (int injected = grv4sim::valueCall("SetTransportLink"); injected < 1)
        return injected;
    _link = link;
    return GRV4_Status_Success;
}

// Unlike GetTransportMap this has no injection point and succeeds unconditionally.
int GRV4SDITransport::GetTransportLink(GRV4TransportLink& link) const
{
    link = _link;
    return GRV4_Status_Success;
}

// The default map counts as single link. The four map queries test different values, so at most
// one of them is true, and a map that none of them lists makes them all false.
bool GRV4SDITransport::IsTransportSingleLink() const
{
    return _map == GRV4_TransportMap_Default || _map == GRV4_TransportMap_SingleLink;
}

// Covers both reasons for a second link, the high frame rate and the 4:4:4 10-bit samples. A new
// dual-link map has to be added here to be recognised.
bool GRV4SDITransport::IsTransportDualLink() const
{
    return _map == GRV4_TransportMap_DualLink_HighRate || _map == GRV4_TransportMap_DualLink_4444_10Bit;
}

// Pairs the same two uses, high rate and 4:4:4 10-bit, for 3G level A; level B has its own query
// below.
bool GRV4SDITransport::IsTransport3Ga() const
{
    return _map == GRV4_TransportMap_3Ga_HighRate || _map == GRV4_TransportMap_3Ga_4444_10Bit;
}

// Level B maps are not reported as dual link, so code that cares about both has to ask both
// queries.
bool GRV4SDITransport::IsTransport3Gb() const
{
    return _map == GRV4_TransportMap_3Gb_HighRate || _map == GRV4_TransportMap_3Gb_4444_10Bit;
}

// The configuration's own comparison is included, so a difference in colour settings or channel
// also makes two transports unequal.
bool GRV4SDITransport::operator==(const GRV4SDITransport& other) const
{
    return _config == other._config && _map == other._map && _link == other._link;
}
