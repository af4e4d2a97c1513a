// Enumerations and plain records of the board driver library (libgrv4).
//
// Every operation of the library returns a signed int status: 1 or more is success, below 1 a failure.
// Factory search, device creation and device open report success as 2. Enumerators are real enums (not
// macros) so that logged call texts keep their names.
#pragma once

#include <cstdint>

// Status values the library returns besides plain success.
enum GRV4Status : int {
    GRV4_Status_Success = 1,
    GRV4_Status_Success2 = 2,      // factory search, device creation and open, interrupt fired, message taken
    GRV4_Status_Failure = 0,
    GRV4_Status_BadArgument = -1,  // null pointer, index out of range, unknown enumerator
    GRV4_Status_NotReady = -2,     // object not initialised or not opened, nothing present
    GRV4_Status_Timeout = -3,      // interrupt wait timed out, link busy
    GRV4_Status_NoMemory = -4,     // host or board memory exhausted
    GRV4_Status_DmaError = -5,     // DMA transfer outside the board's 2 GiB address space
};

// Widget types taken by GRV4Device::GetWidget.
enum GRV4WidgetType : int {
    GRV4_WidgetType_None = 0,
    GRV4_WidgetType_SDIInput = 2,
    GRV4_WidgetType_SDIOutput = 3,
    GRV4_WidgetType_FrameBufferCapture = 5,
    GRV4_WidgetType_FrameBufferPlay = 6,
    GRV4_WidgetType_CSC = 9,
    GRV4_WidgetType_RegisterIO = 20,
    GRV4_WidgetType_InterruptIO = 24,
    GRV4_WidgetType_SyncGenerator = 30,
    GRV4_WidgetType_DualLinkIn = 38,
    GRV4_WidgetType_DualLinkOut = 39,
    GRV4_WidgetType_AncExtractor = 44,
    GRV4_WidgetType_DmaIO = 51,
    GRV4_WidgetType_LUT1D = 56,
    GRV4_WidgetType_AudioBuffer = 57,
    GRV4_WidgetType_DeBayer = 70,
    GRV4_WidgetType_BayerFramer = 72,
    GRV4_WidgetType_ProResDecoder = 74,
    GRV4_WidgetType_Scaler4k2k = 75,
    GRV4_WidgetType_MirexNovaBoot = 76,
    GRV4_WidgetType_MirexNovaControl = 77,
    GRV4_WidgetType_PanelDisplay = 78,
    GRV4_WidgetType_ProResEncoder = 79,
    GRV4_WidgetType_HDMI4kOut = 80,
    GRV4_WidgetType_LTCIO = 81,
    GRV4_WidgetType_TestSignal = 82,
    GRV4_WidgetType_TimeCodeBurn = 83,
    GRV4_WidgetType_P2PComm = 84,
    GRV4_WidgetType_TimeCodeGen = 86,
};

// Crosspoint sources: the outputs a widget input can be fed from.
enum GRV4VideoSource : int {
    GRV4_VideoSource_None = 0,
    GRV4_VideoSource_BayerFramer1 = 6,
    GRV4_VideoSource_BayerFramer2 = 7,
    GRV4_VideoSource_Black = 8,
    GRV4_VideoSource_LUT1 = 9,
    GRV4_VideoSource_LUT2 = 10,
    GRV4_VideoSource_LUT3 = 11,
    GRV4_VideoSource_LUT4 = 12,
    GRV4_VideoSource_LUT5 = 13,
    GRV4_VideoSource_CSC1 = 14,
    GRV4_VideoSource_CSC2 = 15,
    GRV4_VideoSource_CSC3 = 16,
    GRV4_VideoSource_CSC4 = 17,
    GRV4_VideoSource_CSC5 = 18,
    GRV4_VideoSource_DeBayer1 = 24,
    GRV4_VideoSource_DeBayer2 = 25,
    GRV4_VideoSource_DeBayer3 = 26,
    GRV4_VideoSource_DeBayer4 = 27,
    GRV4_VideoSource_DualLinkIn1 = 29,
    GRV4_VideoSource_DualLinkIn2 = 30,
    GRV4_VideoSource_DualLinkIn3 = 31,
    GRV4_VideoSource_DualLinkIn4 = 32,
    GRV4_VideoSource_DualLinkOut1A = 33,
    GRV4_VideoSource_DualLinkOut1B = 34,
    GRV4_VideoSource_DualLinkOut2A = 35,
    GRV4_VideoSource_DualLinkOut2B = 36,
    GRV4_VideoSource_DualLinkOut3A = 37,
    GRV4_VideoSource_DualLinkOut3B = 38,
    GRV4_VideoSource_DualLinkOut4A = 39,
    GRV4_VideoSource_DualLinkOut4B = 40,
    GRV4_VideoSource_DualLinkOut5A = 41,
    GRV4_VideoSource_DualLinkOut5B = 42,
    GRV4_VideoSource_FrameBufferPlay1 = 57,
    GRV4_VideoSource_FrameBufferPlay2 = 58,
    GRV4_VideoSource_FrameBufferPlay3 = 59,
    GRV4_VideoSource_FrameBufferPlay4 = 60,
    GRV4_VideoSource_ProResDecoder1 = 66,
    GRV4_VideoSource_ProResDecoder2 = 67,
    GRV4_VideoSource_ProResDecoder3 = 68,
    GRV4_VideoSource_ProResDecoder4 = 69,
    GRV4_VideoSource_SDIIn1A = 71,
    GRV4_VideoSource_SDIIn1B = 72,
    GRV4_VideoSource_SDIIn2A = 74,
    GRV4_VideoSource_SDIIn2B = 75,
    GRV4_VideoSource_SDIIn3A = 77,
    GRV4_VideoSource_SDIIn3B = 78,
    GRV4_VideoSource_SDIIn4A = 80,
    GRV4_VideoSource_SDIIn4B = 81,
    GRV4_VideoSource_Scaler = 82,
    GRV4_VideoSource_TestSignal1 = 86,
    GRV4_VideoSource_TestSignal2 = 87,
    GRV4_VideoSource_TimeCodeBurn = 88,
};

// Video formats. 1-88 are the broadcast rasters; 89-124 the raw camera formats (raw capture, debayer input
// of one and of two links); 130-149 the 4K HDMI formats. Names give raster, scan (i interlaced, p
// progressive, psf segmented frame) and frame rate in hundredths.
enum GRV4VideoFormat : int {
    GRV4_VideoFormat_None = 0,
    GRV4_VideoFormat_720x486psf_2398 = 1,
    GRV4_VideoFormat_720x486psf_2400 = 2,
    GRV4_VideoFormat_720x486psf_2997 = 3,
    GRV4_VideoFormat_720x486i_2997 = 4,
    GRV4_VideoFormat_720x486p_4795 = 5,
    GRV4_VideoFormat_720x486p_5994 = 6,
    GRV4_VideoFormat_720x576psf_2500 = 7,
    GRV4_VideoFormat_720x576i_2500 = 8,
    GRV4_VideoFormat_720x576p_5000 = 9,
    GRV4_VideoFormat_1280x720p_2398 = 10,
    GRV4_VideoFormat_1280x720p_2400 = 11,
    GRV4_VideoFormat_1280x720p_2500 = 12,
    GRV4_VideoFormat_1280x720p_2997 = 13,
    GRV4_VideoFormat_1280x720p_3000 = 14,
    GRV4_VideoFormat_1280x720p_5000 = 15,
    GRV4_VideoFormat_1280x720p_5994 = 16,
    GRV4_VideoFormat_1280x720p_6000 = 17,
    GRV4_VideoFormat_1920x1080i_2500 = 18,
    GRV4_VideoFormat_1920x1080i_2997 = 19,
    GRV4_VideoFormat_1920x1080i_3000 = 20,
    GRV4_VideoFormat_1920x1080psf_2398 = 21,
    GRV4_VideoFormat_1920x1080psf_2400 = 22,
    GRV4_VideoFormat_1920x1080psf_2500 = 23,
    GRV4_VideoFormat_1920x1080psf_2997 = 24,
    GRV4_VideoFormat_1920x1080psf_3000 = 25,
    GRV4_VideoFormat_1920x1080p_2398 = 26,
    GRV4_VideoFormat_1920x1080p_2400 = 27,
    GRV4_VideoFormat_1920x1080p_2500 = 28,
    GRV4_VideoFormat_1920x1080p_2997 = 29,
    GRV4_VideoFormat_1920x1080p_3000 = 30,
    GRV4_VideoFormat_1920x1080p_4795 = 31,
    GRV4_VideoFormat_1920x1080p_4800 = 32,
    GRV4_VideoFormat_1920x1080p_5000 = 33,
    GRV4_VideoFormat_1920x1080p_5994 = 34,
    GRV4_VideoFormat_1920x1080p_6000 = 35,
    GRV4_VideoFormat_2048x1080i_2500 = 36,
    GRV4_VideoFormat_2048x1080i_2997 = 37,
    GRV4_VideoFormat_2048x1080i_3000 = 38,
    GRV4_VideoFormat_2048x1080psf_2398 = 39,
    GRV4_VideoFormat_2048x1080psf_2400 = 40,
    GRV4_VideoFormat_2048x1080psf_2500 = 41,
    GRV4_VideoFormat_2048x1080psf_2997 = 42,
    GRV4_VideoFormat_2048x1080psf_3000 = 43,
    GRV4_VideoFormat_2048x1080p_2398 = 44,
    GRV4_VideoFormat_2048x1080p_2400 = 45,
    GRV4_VideoFormat_2048x1080p_2500 = 46,
    GRV4_VideoFormat_2048x1080p_2997 = 47,
    GRV4_VideoFormat_2048x1080p_3000 = 48,
    GRV4_VideoFormat_2048x1080p_4795 = 49,
    GRV4_VideoFormat_2048x1080p_4800 = 50,
    GRV4_VideoFormat_2048x1080p_5000 = 51,
    GRV4_VideoFormat_2048x1080p_5994 = 52,
    GRV4_VideoFormat_2048x1080p_6000 = 53,
    GRV4_VideoFormat_3840x2160psf_2398 = 59,
    GRV4_VideoFormat_3840x2160psf_2400 = 60,
    GRV4_VideoFormat_3840x2160psf_2500 = 61,
    GRV4_VideoFormat_3840x2160psf_2997 = 62,
    GRV4_VideoFormat_3840x2160psf_3000 = 63,
    GRV4_VideoFormat_3840x2160p_2398 = 64,
    GRV4_VideoFormat_3840x2160p_2400 = 65,
    GRV4_VideoFormat_3840x2160p_2500 = 66,
    GRV4_VideoFormat_3840x2160p_2997 = 67,
    GRV4_VideoFormat_3840x2160p_3000 = 68,
    GRV4_VideoFormat_3840x2160p_4795 = 69,
    GRV4_VideoFormat_3840x2160p_4800 = 70,
    GRV4_VideoFormat_3840x2160p_5000 = 71,
    GRV4_VideoFormat_3840x2160p_5994 = 72,
    GRV4_VideoFormat_3840x2160p_6000 = 73,
    GRV4_VideoFormat_4096x2160psf_2398 = 74,
    GRV4_VideoFormat_4096x2160psf_2400 = 75,
    GRV4_VideoFormat_4096x2160psf_2500 = 76,
    GRV4_VideoFormat_4096x2160psf_2997 = 77,
    GRV4_VideoFormat_4096x2160psf_3000 = 78,
    GRV4_VideoFormat_4096x2160p_2398 = 79,
    GRV4_VideoFormat_4096x2160p_2400 = 80,
    GRV4_VideoFormat_4096x2160p_2500 = 81,
    GRV4_VideoFormat_4096x2160p_2997 = 82,
    GRV4_VideoFormat_4096x2160p_3000 = 83,
    GRV4_VideoFormat_4096x2160p_4795 = 84,
    GRV4_VideoFormat_4096x2160p_4800 = 85,
    GRV4_VideoFormat_4096x2160p_5000 = 86,
    GRV4_VideoFormat_4096x2160p_5994 = 87,
    GRV4_VideoFormat_4096x2160p_6000 = 88,
    // Raw camera capture (one Bayer frame of the 3840- or 4096-wide sensor per frame).
    GRV4_VideoFormat_Raw3840x2160_Capture_2398 = 89,
    GRV4_VideoFormat_Raw3840x2160_Capture_2400 = 90,
    GRV4_VideoFormat_Raw3840x2160_Capture_2500 = 91,
    GRV4_VideoFormat_Raw3840x2160_Capture_2997 = 92,
    GRV4_VideoFormat_Raw3840x2160_Capture_3000 = 93,
    GRV4_VideoFormat_Raw3840x2160_Debayer_2398 = 99,
    GRV4_VideoFormat_Raw3840x2160_Debayer_2400 = 100,
    GRV4_VideoFormat_Raw3840x2160_Debayer_2500 = 101,
    GRV4_VideoFormat_Raw3840x2160_Debayer_2997 = 102,
    GRV4_VideoFormat_Raw3840x2160_Debayer_3000 = 103,
    GRV4_VideoFormat_Raw3840x2160_Debayer2Link_5000 = 104,
    GRV4_VideoFormat_Raw3840x2160_Debayer2Link_5994 = 105,
    GRV4_VideoFormat_Raw3840x2160_Debayer2Link_6000 = 106,
    GRV4_VideoFormat_Raw4096x2160_Capture_2398 = 107,
    GRV4_VideoFormat_Raw4096x2160_Capture_2400 = 108,
    GRV4_VideoFormat_Raw4096x2160_Capture_2500 = 109,
    GRV4_VideoFormat_Raw4096x2160_Capture_2997 = 110,
    GRV4_VideoFormat_Raw4096x2160_Capture_3000 = 111,
    GRV4_VideoFormat_Raw4096x2160_Debayer_2398 = 117,
    GRV4_VideoFormat_Raw4096x2160_Debayer_2400 = 118,
    GRV4_VideoFormat_Raw4096x2160_Debayer_2500 = 119,
    GRV4_VideoFormat_Raw4096x2160_Debayer_2997 = 120,
    GRV4_VideoFormat_Raw4096x2160_Debayer_3000 = 121,
    GRV4_VideoFormat_Raw4096x2160_Debayer2Link_5000 = 122,
    GRV4_VideoFormat_Raw4096x2160_Debayer2Link_5994 = 123,
    GRV4_VideoFormat_Raw4096x2160_Debayer2Link_6000 = 124,
    // 4K HDMI output formats (Get4KHDMIFormat).
    GRV4_VideoFormat_HDMI_3840x2160p_2398 = 130,
    GRV4_VideoFormat_HDMI_3840x2160p_2400 = 131,
    GRV4_VideoFormat_HDMI_3840x2160p_2500 = 132,
    GRV4_VideoFormat_HDMI_3840x2160p_2997 = 133,
    GRV4_VideoFormat_HDMI_3840x2160p_3000 = 134,
    GRV4_VideoFormat_HDMI_3840x2160p_5000 = 135,
    GRV4_VideoFormat_HDMI_3840x2160p_5994 = 136,
    GRV4_VideoFormat_HDMI_3840x2160p_6000 = 137,
    GRV4_VideoFormat_HDMI_4096x2160p_2398 = 140,
    GRV4_VideoFormat_HDMI_4096x2160p_2400 = 141,
    GRV4_VideoFormat_HDMI_4096x2160p_2500 = 142,
    GRV4_VideoFormat_HDMI_4096x2160p_2997 = 143,
    GRV4_VideoFormat_HDMI_4096x2160p_3000 = 144,
    GRV4_VideoFormat_HDMI_4096x2160p_5000 = 145,
    GRV4_VideoFormat_HDMI_4096x2160p_5994 = 146,
    GRV4_VideoFormat_HDMI_4096x2160p_6000 = 147,
};

// Frame-rate codes; 3, 6, 8 and 11 are the non-integer (1000/1001) rates.
enum GRV4VideoRate : int {
    GRV4_VideoRate_Unknown = 0,
    GRV4_VideoRate_2398 = 3,
    GRV4_VideoRate_2400 = 4,
    GRV4_VideoRate_2500 = 5,
    GRV4_VideoRate_2997 = 6,
    GRV4_VideoRate_3000 = 7,
    GRV4_VideoRate_4795 = 8,
    GRV4_VideoRate_4800 = 9,
    GRV4_VideoRate_5000 = 10,
    GRV4_VideoRate_5994 = 11,
    GRV4_VideoRate_6000 = 12,
};

// Picture scan: 1 progressive, 2 interlaced upper field first, 3 interlaced lower field first.
enum GRV4VideoScan : int {
    GRV4_VideoScan_Unknown = 0,
    GRV4_VideoScan_Progressive = 1,
    GRV4_VideoScan_InterlacedUpperFirst = 2,
    GRV4_VideoScan_InterlacedLowerFirst = 3,
};

// Video standards (line structure on the wire); GRV4VideoStandardInfo gives their transport scan.
enum GRV4VideoStandard : int {
    GRV4_VideoStandard_Unknown = 0,
    GRV4_VideoStandard_525i = 1,
    GRV4_VideoStandard_525psf = 2,
    GRV4_VideoStandard_525p = 3,
    GRV4_VideoStandard_625i = 4,
    GRV4_VideoStandard_625psf = 5,
    GRV4_VideoStandard_625p = 6,
    GRV4_VideoStandard_720p = 7,
    GRV4_VideoStandard_1080i = 8,
    GRV4_VideoStandard_1080psf = 9,
    GRV4_VideoStandard_1080p = 10,
    GRV4_VideoStandard_2Ki = 11,
    GRV4_VideoStandard_2Kpsf = 12,
    GRV4_VideoStandard_2Kp = 13,
    GRV4_VideoStandard_2160psf = 14,
    GRV4_VideoStandard_2160p = 15,
    GRV4_VideoStandard_Raw = 16,
};

// Pixel formats of board frame buffers.
enum GRV4PixelFormat : int {
    GRV4_PixelFormat_None = 0,
    GRV4_PixelFormat_YCbCr422_10Bit = 1,  // v210: 48 pixels in 128 bytes, rows padded to that
    GRV4_PixelFormat_YCbCr422_8Bit = 2,   // 2vuy: Cb Y0 Cr Y1, 2 bytes a pixel
    GRV4_PixelFormat_RGB444_10Bit = 5,    // 10-bit RGB in one 32-bit word a pixel
    GRV4_PixelFormat_RawBayer_10Bit = 26, // packed 10-bit Bayer samples, 5 bytes per 4 pixels
};

enum GRV4VideoChannel : int {
    GRV4_VideoChannel_None = 0,
    GRV4_VideoChannel_1 = 1,
    GRV4_VideoChannel_2 = 2,
    GRV4_VideoChannel_3 = 3,
    GRV4_VideoChannel_4 = 4,
};

enum GRV4VideoSampling : int {
    GRV4_VideoSampling_Unknown = 0,
    GRV4_VideoSampling_422 = 1,
    GRV4_VideoSampling_4224 = 2,
    GRV4_VideoSampling_444 = 3,
    GRV4_VideoSampling_4444 = 4,
};

enum GRV4VideoColorSpace : int {
    GRV4_VideoColorSpace_Unknown = 0,
    GRV4_VideoColorSpace_YUV601 = 1,
    GRV4_VideoColorSpace_YUV709 = 2,
    GRV4_VideoColorSpace_RGB = 3,
};

enum GRV4VideoColorRange : int {
    GRV4_VideoColorRange_Unknown = 0,
    GRV4_VideoColorRange_SMPTE = 1,
    GRV4_VideoColorRange_Full = 2,
};

enum GRV4VideoBitDepth : int {
    GRV4_VideoBitDepth_Unknown = 0,
    GRV4_VideoBitDepth_8 = 1,
    GRV4_VideoBitDepth_10 = 2,
    GRV4_VideoBitDepth_12 = 3,
};

// Picture aspect ratio: 1 4:3, 2 16:9.
enum GRV4VideoAspectRatio : int {
    GRV4_VideoAspectRatio_Unknown = 0,
    GRV4_VideoAspectRatio_4x3 = 1,
    GRV4_VideoAspectRatio_16x9 = 2,
};

enum GRV4VideoCropMode : int {
    GRV4_VideoCropMode_Unknown = 0,
    GRV4_VideoCropMode_Off = 1,
    GRV4_VideoCropMode_Center = 2,
    GRV4_VideoCropMode_Left = 3,
    GRV4_VideoCropMode_Right = 4,
};

// SDI transport maps: how a picture is laid on the links.
enum GRV4TransportMap : int {
    GRV4_TransportMap_Default = 0,             // single link, as the format needs
    GRV4_TransportMap_SingleLink = 1,
    GRV4_TransportMap_DualLink_HighRate = 2,   // 1080p50-60 YCbCr over two 1.5G links
    GRV4_TransportMap_DualLink_4444_10Bit = 3, // RGB 4:4:4 over two 1.5G links
    GRV4_TransportMap_3Ga_HighRate = 6,        // 3G level A YCbCr
    GRV4_TransportMap_3Ga_4444_10Bit = 7,      // 3G level A RGB
    GRV4_TransportMap_3Gb_HighRate = 11,       // 3G level B YCbCr (dual stream)
    GRV4_TransportMap_3Gb_4444_10Bit = 12,     // 3G level B RGB
};

enum GRV4TransportLink : int {
    GRV4_TransportLink_Default = 0,
    GRV4_TransportLink_A = 1,
    GRV4_TransportLink_B = 2,
};

enum GRV4RegisterSync : int {
    GRV4_RegisterSync_None = 0,
    GRV4_RegisterSync_Frame = 1,
    GRV4_RegisterSync_Field = 2,
    GRV4_RegisterSync_Immediate = 3,
};

enum GRV4FrameBufferVideoMode : int {
    GRV4_FrameBufferVideoMode_None = 0,
    GRV4_FrameBufferVideoMode_Disable = 1,
    GRV4_FrameBufferVideoMode_Enable = 2,
};

// Interrupt sources; GRV4InterruptIO::SourceToMask gives bit (source % 64).
enum GRV4InterruptSource : int {
    GRV4_InterruptSource_None = 0,
    GRV4_InterruptSource_PushButton = 3,  // the front panel's switch register changed
    GRV4_InterruptSource_SDIInput1Frame = 11,
    GRV4_InterruptSource_SDIInput2Frame = 12,
    GRV4_InterruptSource_SDIInput3Frame = 13,
    GRV4_InterruptSource_SDIInput4Frame = 14,
    GRV4_InterruptSource_VideoOutputFrame = 33,
    GRV4_InterruptSource_P2PSend = 40,
    GRV4_InterruptSource_P2PReceive = 41,
};

enum GRV4SequencerMode : int {
    GRV4_SequencerMode_Normal = 1,
    GRV4_SequencerMode_FreeRun = 2,
};

// Sequencer states reported by GRV4Sequencer::GetStatus.
enum GRV4SequencerState : int {
    GRV4_SequencerState_Idle = 0,
    GRV4_SequencerState_Initialized = 1,
    GRV4_SequencerState_Prepared = 2,
    GRV4_SequencerState_Stopped = 4,
    GRV4_SequencerState_Running = 8,
    GRV4_SequencerState_Released = 16,
};

enum GRV4AudioFormat : int {
    GRV4_AudioFormat_None = 0,
    GRV4_AudioFormat_8Channel_48kHz = 1,
    GRV4_AudioFormat_16Channel_48kHz = 2,
};

enum GRV4SampleFormat : int {
    GRV4_SampleFormat_None = 0,
    GRV4_SampleFormat_1Sample_32Bit = 1,
};

enum GRV4AudioHeadphoneSource : int {
    GRV4_AudioHeadphoneSource_None = 0,
    GRV4_AudioHeadphoneSource_Channel_1_2 = 1,
};

enum GRV4AudioStream : int {
    GRV4_AudioStream_Capture = 1,
    GRV4_AudioStream_Playback = 2,
    GRV4_AudioStream_HDMIOut = 3,
    GRV4_AudioStream_SDIOut1 = 4,
};

enum GRV4TimeCodeGenSource : int {
    GRV4_TimeCodeGenSource_Internal = 0,
    GRV4_TimeCodeGenSource_AncExtractor = 1,
    GRV4_TimeCodeGenSource_LTCInput = 2,
};

enum GRV4TimeCodeGenTarget : int {
    GRV4_TimeCodeGenTarget_SDIOutput1 = 1,
    GRV4_TimeCodeGenTarget_SDIOutput2 = 2,
    GRV4_TimeCodeGenTarget_SDIOutput3 = 3,
    GRV4_TimeCodeGenTarget_SDIOutput4 = 4,
    GRV4_TimeCodeGenTarget_SDIOutput5 = 5,
    GRV4_TimeCodeGenTarget_TimeCodeBurn = 6,
};

enum GRV4TCBurnTransportMode : int {
    GRV4_TCBurnTransportMode_Stop = 1,
    GRV4_TCBurnTransportMode_Still = 2,
    GRV4_TCBurnTransportMode_Play = 3,
    GRV4_TCBurnTransportMode_FF = 4,
    GRV4_TCBurnTransportMode_Rew = 5,
    GRV4_TCBurnTransportMode_Record = 6,
};

enum GRV4CSCMatrix_Preset : int {
    GRV4_CSCMatrix_Preset_Identity = 1,
    GRV4_CSCMatrix_Preset_RGBtoYUV709_Full = 3,
    GRV4_CSCMatrix_Preset_RGBtoYUV709_SMPTE = 5,
    GRV4_CSCMatrix_Preset_YUV709toRGB_Full = 7,
    GRV4_CSCMatrix_Preset_YUV709toRGB_SMPTE = 9,
};

enum GRV4CSCPixelFormat : int {
    GRV4_CSC_PixelFormat_RGB444 = 1,
    GRV4_CSC_PixelFormat_YC444 = 2,
    GRV4_CSC_PixelFormat_YC422 = 3,
};

enum GRV4CSCChromaFilterSelect : int {
    GRV4_CSC_ChromaFilterSelect_Full = 1,
    GRV4_CSC_ChromaFilterSelect_Simple = 2,
};

enum GRV4CSCChromaFilterEdge : int {
    GRV4_CSC_ChromaFilterEdge_Zero = 1,
    GRV4_CSC_ChromaFilterEdge_Extend = 2,
};

// Direction of a GRV4DmaIO transfer.
enum GRV4DmaDirection : int {
    GRV4_DmaDirection_ToBoard = 1,
    GRV4_DmaDirection_FromBoard = 2,
};

// SDI input states of GRV4SDIInputV2Widget::GetInputState.
enum GRV4SDIInputState : int {
    GRV4_SDIInputState_NoSignal = 0,
    GRV4_SDIInputState_Present = 1,  // carrier present, not locked to a known format
    GRV4_SDIInputState_Valid = 2,    // locked: usable
};

// The board's hardware power state, as GRV4Device::GetHardwareState reports it.
enum _GRV4HardwareState : int {
    GRV4_HardwareState_Enable = 2,
    GRV4_HardwareState_Disable = 3,
    GRV4_HardwareState_Sleep = 4,
};
using GRV4HardwareState = _GRV4HardwareState;

// The board's physical limits.
constexpr unsigned GRV4_BoardMemorySize = 0x80000000u;  // 2 GiB of frame memory
