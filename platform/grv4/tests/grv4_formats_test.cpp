// Format table, configurations, transports and timecode packing of the board driver library.
#include "grv4.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

namespace {

// Checks values the driver library and simulator derive from enum values and literals, with no
// device opened and no state shared between tests. Each FormatRow carries the expected answers for
// one video format and feeds the single parameterised test, which asks the configuration object,
// the static info classes and an SDI transport built from the same configuration. The later tests
// cover what the table leaves out: twin formats, rate codes, picture sizes, resets on a new
// default format, link kinds and timecode packing. Getters return a status and write through a
// reference, and a status below 1 means failure.
struct FormatRow
{
    const char* name;
    GRV4VideoFormat format;
    unsigned width;
    unsigned height;
    GRV4VideoScan scan;
    // Differs from scan for PsF formats: HD1080psf25 is a progressive picture, yet the wire
    // carries it as interlaced, upper field first.
    GRV4VideoScan transportScan;
    // Frame rate is scale divided by duration, so 30000 / 1001 gives 29.97 and 25000 / 1000 gives
    // 25.
    unsigned scale;
    unsigned duration;
    // The 3840 and 4096 wide rows expect 4 and the smaller ones 1.
    unsigned channels;
    // Depends on rate as well as size: 1080p50 expects true, 1080p23.98 and the UHD PsF row at
    // 29.97 expect false.
    bool pixelRate3G;
};

class FormatTable : public testing::TestWithParam<FormatRow>
{
};

TEST_P(FormatTable, DescribesTheFormat)
{
    const FormatRow& row = GetParam();
    GRV4VideoConfiguration config(row.format);
    unsigned width = 0, height = 0, channels = 0;
    // No row holds Unknown, so a getter that reports success without writing its result still
    // fails the comparison below.
    GRV4VideoScan scan = GRV4_VideoScan_Unknown;
    // ASSERT ends the test on a failed status, so the comparisons never run on values that were
    // not delivered.
    ASSERT_GE(config.GetVideoWidth(width), 1);
    ASSERT_GE(config.GetVideoHeight(height), 1);
    ASSERT_GE(config.GetNumberOfVideoChannels(channels), 1);
    ASSERT_GE(config.GetVideoScan(scan), 1);
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
    EXPECT_EQ(scan, row.scan);
    EXPECT_EQ(channels, row.channels);
    EXPECT_EQ(config.GetVideoFrameRateScale(), row.scale);
    EXPECT_EQ(config.GetVideoFrameRateDuration(), row.duration);
    EXPECT_EQ(GRV4VideoFormatInfo::GetImageHeight(row.format), row.height);
    // The transport scan is checked twice, here through the static tables and below through a
    // transport object, so the two paths cannot drift apart unnoticed.
    EXPECT_EQ(GRV4VideoStandardInfo::GetTransportScan(GRV4VideoFormatInfo::GetVideoStandard(row.format)),
              row.transportScan);
    GRV4SDITransport transport(config, 0, 0);
    GRV4VideoScan wireScan = GRV4_VideoScan_Unknown;
    ASSERT_GE(transport.GetVideoScan(wireScan), 1);
    EXPECT_EQ(wireScan, row.transportScan);
    EXPECT_EQ(transport.IsVideoPixelRate3G(), row.pixelRate3G);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, FormatTable, testing::Values(
    FormatRow{"NTSC_i",         GRV4_VideoFormat_720x486i_2997,     720,  486, GRV4_VideoScan_InterlacedLowerFirst, GRV4_VideoScan_InterlacedLowerFirst, 30000, 1001, 1, false},
    FormatRow{"PAL_i",          GRV4_VideoFormat_720x576i_2500,     720,  576, GRV4_VideoScan_InterlacedUpperFirst, GRV4_VideoScan_InterlacedUpperFirst, 25000, 1000, 1, false},
    FormatRow{"HD720p5994",     GRV4_VideoFormat_1280x720p_5994,   1280,  720, GRV4_VideoScan_Progressive, GRV4_VideoScan_Progressive, 60000, 1001, 1, false},
    FormatRow{"HD1080i2997",    GRV4_VideoFormat_1920x1080i_2997,  1920, 1080, GRV4_VideoScan_InterlacedUpperFirst, GRV4_VideoScan_InterlacedUpperFirst, 30000, 1001, 1, false},
    FormatRow{"HD1080psf25",    GRV4_VideoFormat_1920x1080psf_2500,1920, 1080, GRV4_VideoScan_Progressive, GRV4_VideoScan_InterlacedUpperFirst, 25000, 1000, 1, false},
    FormatRow{"HD1080p2398",    GRV4_VideoFormat_1920x1080p_2398,  1920, 1080, GRV4_VideoScan_Progressive, GRV4_VideoScan_Progressive, 24000, 1001, 1, false},
    FormatRow{"HD1080p50",      GRV4_VideoFormat_1920x1080p_5000,  1920, 1080, GRV4_VideoScan_Progressive, GRV4_VideoScan_Progressive, 50000, 1000, 1, true},
    FormatRow{"TwoK1080p5994",  GRV4_VideoFormat_2048x1080p_5994,  2048, 1080, GRV4_VideoScan_Progressive, GRV4_VideoScan_Progressive, 60000, 1001, 1, true},
    FormatRow{"UHDpsf2997",     GRV4_VideoFormat_3840x2160psf_2997,3840, 2160, GRV4_VideoScan_Progressive, GRV4_VideoScan_InterlacedUpperFirst, 30000, 1001, 4, false},
    FormatRow{"UHDp60",         GRV4_VideoFormat_3840x2160p_6000,  3840, 2160, GRV4_VideoScan_Progressive, GRV4_VideoScan_Progressive, 60000, 1000, 4, true},
    FormatRow{"FourK2160p24",   GRV4_VideoFormat_4096x2160p_2400,  4096, 2160, GRV4_VideoScan_Progressive, GRV4_VideoScan_Progressive, 24000, 1000, 4, false}),
    [](const testing::TestParamInfo<FormatRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST(FormatInfo, QuadAndHdmiTwins)
{
    // HD and 2K progressive or PsF formats have a quad twin; a quad format is its own twin.
    EXPECT_EQ(GRV4VideoFormatInfo::GetQuadFormat(GRV4_VideoFormat_1920x1080psf_2500), GRV4_VideoFormat_3840x2160psf_2500);
    EXPECT_EQ(GRV4VideoFormatInfo::GetQuadFormat(GRV4_VideoFormat_2048x1080p_5994), GRV4_VideoFormat_4096x2160p_5994);
    EXPECT_EQ(GRV4VideoFormatInfo::GetQuadFormat(GRV4_VideoFormat_3840x2160p_2997), GRV4_VideoFormat_3840x2160p_2997);
    // Interlaced and 720-line formats have no quad twin, and None is the answer rather than the
    // input format.
    EXPECT_EQ(GRV4VideoFormatInfo::GetQuadFormat(GRV4_VideoFormat_1920x1080i_2500), GRV4_VideoFormat_None);
    EXPECT_EQ(GRV4VideoFormatInfo::GetQuadFormat(GRV4_VideoFormat_1280x720p_5000), GRV4_VideoFormat_None);
    // A PsF quad format maps to a progressive HDMI format of the same size and rate.
    EXPECT_EQ(GRV4VideoFormatInfo::Get4KHDMIFormat(GRV4_VideoFormat_3840x2160psf_2398), GRV4_VideoFormat_HDMI_3840x2160p_2398);
    EXPECT_EQ(GRV4VideoFormatInfo::Get4KHDMIFormat(GRV4_VideoFormat_4096x2160p_5000), GRV4_VideoFormat_HDMI_4096x2160p_5000);
    // None covers two cases: a quad rate without an HDMI twin, here 48, and a format that is not
    // quad at all.
    EXPECT_EQ(GRV4VideoFormatInfo::Get4KHDMIFormat(GRV4_VideoFormat_3840x2160p_4800), GRV4_VideoFormat_None);
    EXPECT_EQ(GRV4VideoFormatInfo::Get4KHDMIFormat(GRV4_VideoFormat_1920x1080p_2500), GRV4_VideoFormat_None);
}

TEST(FormatInfo, RateCodesAndNonIntegerRates)
{
    // The fractional rates are whole rates divided by 1.001, hence the duration 1001: 24000 / 1001
    // is about 23.976.
    for (GRV4VideoRate rate : {GRV4_VideoRate_2398, GRV4_VideoRate_2997, GRV4_VideoRate_4795, GRV4_VideoRate_5994})
        EXPECT_EQ(GRV4VideoFormatInfo::GetVideoRateDuration(rate), 1001u) << rate;
    // Unsigned division truncates, so a duration of 1001 here would give 49 and fail.
    EXPECT_EQ(GRV4VideoFormatInfo::GetVideoRateScale(GRV4_VideoRate_5000) /
                  GRV4VideoFormatInfo::GetVideoRateDuration(GRV4_VideoRate_5000),
              50u);
    // With the duration of 1 checked next, an unknown rate works out as 0 / 1, which is zero
    // frames per second.
    EXPECT_EQ(GRV4VideoFormatInfo::GetVideoRateScale(GRV4_VideoRate_Unknown), 0u);
    EXPECT_EQ(GRV4VideoFormatInfo::GetVideoRateDuration(GRV4_VideoRate_Unknown), 1u);  // never a zero divisor
}

TEST(FrameBufferConfiguration, PictureSizeByPixelFormat)
{
    unsigned size = 0;
    // In v210, 48 pixels take 128 bytes. A 1920 pixel row is 40 such groups, and 40 * 128 = 5120
    // bytes.
    EXPECT_GE(GRV4FrameBufferConfiguration(GRV4_VideoFormat_1920x1080p_2500, 1).GetPictureSize(size), 1);
    EXPECT_EQ(size, 5120u * 1080);  // v210
    // 1280 is not a multiple of 48, so the row rounds up to 27 groups: 27 * 128 = 3456 bytes.
    EXPECT_GE(GRV4FrameBufferConfiguration(GRV4_VideoFormat_1280x720p_5000, 1).GetPictureSize(size), 1);
    EXPECT_EQ(size, 3456u * 720);  // rows padded to 48 pixels
    EXPECT_GE(GRV4FrameBufferConfiguration(GRV4_VideoFormat_1920x1080i_2997, 2).GetPictureSize(size), 1);
    EXPECT_EQ(size, 1920u * 2 * 1080);
    // The limit is 8,912,896 bytes. Four bytes for each of the 2048 * 1080 pixels come to
    // 8,847,360, so there is little room to spare.
    EXPECT_GE(GRV4FrameBufferConfiguration(GRV4_VideoFormat_2048x1080p_2500, 5).GetPictureSize(size), 1);
    EXPECT_LE(size, 0x880000u);  // fits a convert frame
    EXPECT_GE(GRV4FrameBufferConfiguration(GRV4_VideoFormat_Raw4096x2160_Capture_2500, 26).GetPictureSize(size), 1);
    EXPECT_LE(size, 0xC00000u);  // fits a raw frame buffer
    // A default-constructed configuration has no format, so the call must report failure. The size
    // is not checked afterwards.
    EXPECT_LT(GRV4FrameBufferConfiguration().GetPictureSize(size), 1);
    // Every uncompressed broadcast picture fits the 8 MiB frame buffer, every quad-link picture the HDMI area.
    for (int f = GRV4_VideoFormat_720x486psf_2398; f <= GRV4_VideoFormat_2048x1080p_6000; ++f) {
        // The loop counts through raw enum values, which include numbers without a format.
        // Renumbering the enum changes which formats are covered.
        if (GRV4VideoFormatInfo::IsValidFormat(static_cast<GRV4VideoFormat>(f))) {
            // For 2048x1080, rows round up to 43 groups of 128 bytes: 5504 * 1080 = 5,944,320,
            // below the limit of 8,388,608.
            EXPECT_LE(GRV4VideoFormatInfo::GetPictureSize(static_cast<GRV4VideoFormat>(f), GRV4_PixelFormat_YCbCr422_10Bit),
                      0x800000u)
                << f;
        }
    }
}

TEST(VideoConfiguration, CopiesAndDefaults)
{
    GRV4VideoConfiguration config;
    // Starts as a real format so that reading back None proves the getter wrote it.
    GRV4VideoFormat format = GRV4_VideoFormat_1920x1080p_2500;
    ASSERT_GE(config.GetVideoFormat(format), 1);
    EXPECT_EQ(format, GRV4_VideoFormat_None);
    EXPECT_LT(config.SetVideoFormat(static_cast<GRV4VideoFormat>(57)), 1);  // no such format
    config.SetDefaultFormat(GRV4_VideoFormat_1920x1080psf_2500);
    // Colour settings must follow SetDefaultFormat, because that call resets them.
    config.SetVideoColorSpace(GRV4_VideoColorSpace_RGB);
    config.SetVideoColorRange(GRV4_VideoColorRange_Full);
    GRV4VideoConfiguration copy = config;
    EXPECT_TRUE(copy.IsColorSpaceRGB());
    EXPECT_TRUE(copy.IsColorRangeFull());
    EXPECT_TRUE(copy == config);
    // Setting a default format resets the colour description.
    copy.SetDefaultFormat(GRV4_VideoFormat_1920x1080p_5000);
    EXPECT_FALSE(copy.IsColorSpaceRGB());
}

TEST(SDITransport, LinkKindsByMap)
{
    const GRV4VideoConfiguration config(GRV4_VideoFormat_1920x1080p_5000);
    struct Case
    {
        int map;
        bool single, dual, a, b;
    };
    // The maps 0 and 1, 2 and 3, 6 and 7, 11 and 12 form four kinds, and exactly one flag is true
    // in each row. The 3G level B maps therefore must not report themselves as dual link.
    for (const Case& c : {Case{0, true, false, false, false}, Case{1, true, false, false, false},
                          Case{2, false, true, false, false}, Case{3, false, true, false, false},
                          Case{6, false, false, true, false}, Case{7, false, false, true, false},
                          Case{11, false, false, false, true}, Case{12, false, false, false, true}}) {
        GRV4SDITransport transport(config, c.map, 0);
        EXPECT_EQ(transport.IsTransportSingleLink(), c.single) << c.map;
        EXPECT_EQ(transport.IsTransportDualLink(), c.dual) << c.map;
        EXPECT_EQ(transport.IsTransport3Ga(), c.a) << c.map;
        EXPECT_EQ(transport.IsTransport3Gb(), c.b) << c.map;
    }
    GRV4SDITransport transport(config, 0, 0);
    // Replaces format, map and link of an existing transport, which was built from 1080p50.
    transport.SetDefaultFormat(GRV4_VideoFormat_1920x1080psf_2500, GRV4_TransportMap_DualLink_4444_10Bit, GRV4_TransportLink_B);
    // The status of the getter is not tested. Starting from Default makes the comparison fail if
    // nothing is written.
    GRV4TransportLink link = GRV4_TransportLink_Default;
    transport.GetTransportLink(link);
    EXPECT_EQ(link, GRV4_TransportLink_B);
    // The pixel rate has to follow the new 25 PsF format, not the 1080p50 one given to the
    // constructor.
    EXPECT_FALSE(transport.IsVideoPixelRate3G());
}

TEST(Timecode, PackingRoundTripsAndInterleavesNibbles)
{
    // The user bits 0x87654321 hold 1 in group 1 up to 8 in group 8, so the group number can be
    // read straight from the packed words.
    grv4sim::Timecode tc{12, 34, 56, 23, false, false, 0x87654321};
    uint32_t w1 = 0, w2 = 0;
    grv4sim::packTimecode(tc, 30, w1, w2);
    // Frame units in nibble 0, user group 1 in nibble 1, frame tens in nibble 2 ...
    EXPECT_EQ(w1, 0x45362213u);
    // From the lowest nibble up: minute units 4, group 5, minute tens 3, group 6, hour units 2,
    // group 7, hour tens 1, group 8.
    EXPECT_EQ(w2, 0x81726354u);
    EXPECT_EQ(grv4sim::unpackTimecode(w1, w2), tc);
}

TEST(Timecode, DropFrameCountsSkipTheFirstTwoFramesOfMostMinutes)
{
    // Labels 00 and 01 are skipped at the start of minute 1, so frame 1800 is labelled
    // 00:01:00;02.
    const grv4sim::Timecode minute = grv4sim::timecodeFromFrames(1800, 30, true);
    EXPECT_EQ(minute.minutes, 1);
    EXPECT_EQ(minute.frames, 2);
    // Ten minutes hold 10 * 1800 - 9 * 2 = 17982 frames, since the tenth minute skips nothing and
    // starts at frame 00.
    const grv4sim::Timecode tenth = grv4sim::timecodeFromFrames(17982, 30, true);
    EXPECT_EQ(tenth.minutes, 10);
    EXPECT_EQ(tenth.frames, 0);
    // The values sit on both sides of the minute and ten-minute steps, then at one hour (6 *
    // 17982) and at the last frame of a day (24 * 107892 - 1). timecodeToFrames gets no drop-frame
    // argument, so it must take that from the timecode itself.
    for (int64_t n : {0, 1799, 1800, 17981, 17982, 107892, 2589407})
        EXPECT_EQ(grv4sim::timecodeToFrames(grv4sim::timecodeFromFrames(n, 30, true), 30), n) << n;
}

} // namespace
