/*
 * Checks the functions that translate between picture descriptions, ids and the numbers the
 * recorder's parameters hold. Picture descriptions are built, looked up in the input, media and
 * record tables, and compared both with fixed rows and with the texts the parameter descriptors
 * give for the same numbers. The opposite direction, number to description or id, is checked for
 * the signal generator and for encode, video, audio, sync and HDMI values. Where a conversion is
 * expected to fail, the tests pin the fallback result, and for the format and id lookups also the
 * warning, through a log capture that has to exist before the call.
 */
#include "mainobject_formats.h"

#include "recordertestsupport.h"

#include "paramstore/paramstore.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>

namespace {

// The type defaults to ProRes 422, and the format lookups here all run with that default, so their
// rows differ in size, scan mode and rate alone.
DaxImageDesc makeDesc(
    int width, int height, DaxImageDesc::ScanMode scan, int num, int den, DaxId type = DaxIdProRes422)
{
    DaxImageDesc desc;
    desc.setSize(width, height);
    desc.setScanMode(scan);
    desc.setFrameRate(num, den);
    desc.setDataType(type);
    return desc;
}

constexpr auto P = DaxImageDesc::Progressive;
constexpr auto I = DaxImageDesc::Interlaced;
constexpr auto S = DaxImageDesc::ProgressiveSegmented;

// One picture and its number in each of the three tables. The numberings are separate: 1080p25 is
// 20, 27 and 28. Record is one above media in the rows up to 1920x1080 but one below in the 2048,
// 3840 and 4096 wide ones (73 and 72 for psf4k_2997), so neither can be computed from the other by
// a fixed offset.
struct FormatRow
{
    const char* name;
    int width;
    int height;
    DaxImageDesc::ScanMode scan;
    int num;
    int den;
    int input;
    int media;
    int record;
};

class FormatTables : public testing::TestWithParam<FormatRow>
{
};

TEST_P(FormatTables, PictureToFormatNumbers)
{
    const FormatRow& row = GetParam();
    const DaxImageDesc desc = makeDesc(row.width, row.height, row.scan, row.num, row.den);
    EXPECT_EQ(imageDescToInputFormat(desc), row.input);
    EXPECT_EQ(imageDescToMediaFormat(desc), row.media);
    EXPECT_EQ(imageDescToRecordFormat(desc), row.record);
}

// The first row gives its rate as 25000/1000 and i1080_25 as 25/1, so both spellings of a whole
// rate have to be found. The row names become part of the test names, so they must be unique and
// hold no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Rows, FormatTables,
    testing::Values(FormatRow {"p1080_25", 1920, 1080, P, 25000, 1000, 20, 27, 28},
        FormatRow {"psf4k_2997", 4096, 2160, S, 30000, 1001, 59, 73, 72},
        FormatRow {"i1080_2997", 1920, 1080, I, 30000, 1001, 3, 3, 4},
        FormatRow {"i1080_25", 1920, 1080, I, 25, 1, 4, 4, 5},
        FormatRow {"i525", 720, 486, I, 30000, 1001, 13, 20, 21},
        FormatRow {"i625", 720, 576, I, 25, 1, 14, 21, 22},
        FormatRow {"p720_60", 1280, 720, P, 60, 1, 10, 16, 17},
        FormatRow {"p1080_23976", 1920, 1080, P, 24000, 1001, 22, 29, 30},
        FormatRow {"p1080_24", 1920, 1080, P, 24, 1, 21, 28, 29},
        FormatRow {"p2160_5994", 3840, 2160, P, 60000, 1001, 48, 62, 61},
        FormatRow {"p4k_60", 4096, 2160, P, 60, 1, 63, 77, 76},
        FormatRow {"i2k_30", 2048, 1080, I, 30, 1, 23, 37, 36}),
    [](const testing::TestParamInfo<FormatRow>& info) { return std::string(info.param.name); });

// A plain TEST can share the fixture's name because the parameterized suite is registered with its
// prefix, as Rows/FormatTables. The result 1 means no match, and each of the three failed lookups
// logs one warning, hence the counts of 3.
TEST(FormatTables, NoMatchGivesOneAndAWarning)
{
    recordertest::LogCapture log;
    EXPECT_EQ(imageDescToInputFormat(makeDesc(1280, 720, P, 24, 1)), 1);
    EXPECT_EQ(imageDescToMediaFormat(makeDesc(1920, 1080, P, 48, 1)), 1);
    EXPECT_EQ(imageDescToRecordFormat(DaxImageDesc()), 1);
    EXPECT_EQ(log.countAfterSync(QStringLiteral("W [")), 3);
    EXPECT_EQ(log.countAfterSync(QStringLiteral("Failed to find image format for: ")), 3);
    EXPECT_TRUE(log.text().contains(QStringLiteral("[mainobject:")));
}

// Every row of the three tables, named as the configuration's enumerations name the format numbers:
// both were written from the same table, so a slip in either shows here.
TEST(FormatTables, EveryRowMatchesTheConfigurationTexts)
{
    struct Size
    {
        int width;
        int height;
        const char* prefix;
    };
    // Only 1920x1080 goes by its height alone; 2048x1080 has the same height and needs the full
    // size to stay distinct. The same holds for 3840x2160 and 4096x2160.
    const Size sizes[] = {{720, 486, "486"}, {720, 576, "576"}, {1280, 720, "720"}, {1920, 1080, "1080"},
        {2048, 1080, "2048x1080"}, {3840, 2160, "2160"}, {4096, 2160, "4096x2160"}};
    // Interlaced formats are named by their field rate, twice the frame rate. The field text is
    // null where no interlaced format is expected, and the frame text is then used.
    struct Rate
    {
        int num;
        int den;
        const char* frameText;
        const char* fieldText;
    };
    const Rate rates[] = {{24000, 1001, "23.98", nullptr}, {24, 1, "24", nullptr}, {25, 1, "25", "50"},
        {30000, 1001, "29.97", "59.94"}, {30, 1, "30", "60"}, {50, 1, "50", nullptr},
        {60000, 1001, "59.94", nullptr}, {60, 1, "60", nullptr}};
    // The descriptors are created before they are looked up; the assertion below stops the test
    // before a null one is used.
    CreateDescriptors();
    const ParamDescriptor* input = GetDescriptor(eParamID_InputFormat);
    const ParamDescriptor* media = GetDescriptor(eParamID_MediaFormat);
    const ParamDescriptor* record = GetDescriptor(eParamID_RecordFormat);
    ASSERT_TRUE(input && media && record);

    recordertest::LogCapture log;
    int rows = 0;
    std::set<std::tuple<int, int, int>> values;
    for (const Size& size : sizes) {
        for (const auto scan : {P, I, S}) {
            for (const Rate& rate : rates) {
                const DaxImageDesc desc = makeDesc(size.width, size.height, scan, rate.num, rate.den);
                const int in = imageDescToInputFormat(desc);
                // The input table decides which combinations count as rows; one it doesn't know is
                // skipped before the other two lookups.
                if (in == 1)
                    continue;
                ++rows;
                const int me = imageDescToMediaFormat(desc);
                const int re = imageDescToRecordFormat(desc);
                values.emplace(in, me, re);
                std::string text = size.prefix;
                // 1920x1080 at 30000/1001 gives "1080p29.97" when progressive, "1080i59.94" when
                // interlaced and "1080PsF29.97" when segmented.
                text += scan == P ? "p" : scan == I ? "i" : "PsF";
                text += scan == I && rate.fieldText ? rate.fieldText : rate.frameText;
                EXPECT_EQ(input->GetEnumText(in), text) << desc.toString().toStdString();
                EXPECT_EQ(media->GetEnumText(me), text) << desc.toString().toStdString();
                EXPECT_EQ(record->GetEnumText(re), text) << desc.toString().toStdString();
            }
        }
    }
    // Of the 7 x 3 x 8 = 168 combinations, 69 must match. As many distinct triples as rows means
    // that no two pictures share all three numbers. A format added to the input table for one of
    // these combinations changes both counts.
    EXPECT_EQ(rows, 69);
    EXPECT_EQ(values.size(), 69u);
}

TEST(SigGenFormats, RowsByValue)
{
    struct Row
    {
        int value;
        int width;
        int height;
        DaxImageDesc::ScanMode scan;
        int num;
        int den;
        DaxIdValue type;
    };
    const Row rows[] = {
        {2, 1280, 720, P, 50000, 1000, DaxIdYCbCr10},
        {6, 1920, 1080, I, 30000, 1001, DaxIdYCbCr10},
        {14, 1920, 1080, P, 24000, 1001, DaxIdRGB10},
        {22, 1920, 1080, S, 30000, 1001, DaxIdYCbCr10},
        {24, 1920, 1080, P, 60000, 1001, DaxIdYCbCr10},
        {25, 2048, 1080, P, 24000, 1001, DaxIdYCbCr10},
        {40, 2048, 1080, S, 30000, 1001, DaxIdRGB10},
        {41, 3840, 2160, P, 24000, 1001, DaxIdYCbCr10},
        {72, 4096, 2160, S, 30000, 1001, DaxIdRGB10},
    };
    // Numerator and denominator are compared separately, so value 2 must give 50000/1000 and not
    // merely a rate equal to 50. The aspect ratio is expected to be width to height, which means
    // square pixels.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const DaxImageDesc desc = sigGenFormatToImgDesc(row.value);
        EXPECT_EQ(desc.width(), row.width);
        EXPECT_EQ(desc.height(), row.height);
        EXPECT_EQ(desc.scanMode(), row.scan);
        EXPECT_EQ(desc.frameRate().numerator(), row.num);
        EXPECT_EQ(desc.frameRate().denominator(), row.den);
        EXPECT_EQ(desc.dataType(), DaxId(row.type));
        EXPECT_EQ(desc.aspectRatio(), DaxRational(row.width, row.height));
    }
    // Numbers without a format give a default description; 73 lies just past the highest row
    // above.
    EXPECT_EQ(sigGenFormatToImgDesc(1), DaxImageDesc());
    EXPECT_EQ(sigGenFormatToImgDesc(73), DaxImageDesc());
    EXPECT_EQ(sigGenFormatToImgDesc(0), DaxImageDesc());
}

// Holding the converter as a function lets one test body serve all six of them. An expected id of
// 0 also tells the test to look for the warning.
struct IdRow
{
    const char* name;
    std::function<DaxId(unsigned int)> convert;
    unsigned int value;
    int id; // 0: unsupported
    const char* warning;
};

class IdConversions : public testing::TestWithParam<IdRow>
{
};

TEST_P(IdConversions, ValueToId)
{
    const IdRow& row = GetParam();
    recordertest::LogCapture log;
    EXPECT_EQ(row.convert(row.value).value(), row.id);
    // For encodeDnxhd the line sought is "Unsupported encode type: 5", expected once; a supported
    // value must not log it at all.
    const QString warning = QStringLiteral("%1: %2").arg(QLatin1String(row.warning)).arg(row.value);
    EXPECT_EQ(log.countAfterSync(warning), row.id ? 0 : 1);
}

// Each converter has exactly one unsupported row. Zero is a valid input for several of them, such
// as inputSdi, and means failure only as a result.
INSTANTIATE_TEST_SUITE_P(Table, IdConversions,
    testing::Values(IdRow {"encodeHQ", encodeTypeToID, 1, DaxIdProRes422HQ, "Unsupported encode type"},
        IdRow {"encode4444", encodeTypeToID, 7, DaxIdProRes4444, "Unsupported encode type"},
        IdRow {"encodeV210", encodeTypeToID, 9, DaxIdYCbCr10, "Unsupported encode type"},
        IdRow {"encodeDnxhd", encodeTypeToID, 5, 0, "Unsupported encode type"},
        IdRow {"inputSdi", videoInputToID, 0, DaxIdSDI1, "Unsupported video input"},
        IdRow {"inputQuadYCbCr", videoInputToID, 14, DaxIdQuadLink1_YCbCr, "Unsupported video input"},
        IdRow {"inputHdmi", videoInputToID, 1, 0, "Unsupported video input"},
        IdRow {"outputQuadRgb", videoOutputToID, 0, DaxIdQuadLink1_RGB, "Unsupported video output"},
        IdRow {"outputSdiYCbCr", videoOutputToID, 5, DaxIdSDI1_YCbCr, "Unsupported video output"},
        IdRow {"outputSix", videoOutputToID, 6, 0, "Unsupported video output"},
        IdRow {"audioEmbedded", audioInputToID, 0, DaxIdInputVideo, "Unsupported audio input"},
        IdRow {"audioAnalog", audioInputToID, 2, DaxIdAnalog1, "Unsupported audio input"},
        IdRow {"audioOne", audioInputToID, 1, 0, "Unsupported audio input"},
        IdRow {"syncInput", syncSourceToID, 0, DaxIdCurrentInput, "Unsupported sync source"},
        IdRow {"syncRef", syncSourceToID, 3, DaxIdRefIn1, "Unsupported sync source"},
        IdRow {"syncOne", syncSourceToID, 1, 0, "Unsupported sync source"},
        IdRow {"hdmiFull", hdmiOutToID, 1, DaxIdFullRaster, "Unsupported hdmi out"},
        IdRow {"hdmiTwo", hdmiOutToID, 2, 0, "Unsupported hdmi out"}),
    [](const testing::TestParamInfo<IdRow>& info) { return std::string(info.param.name); });

// The configuration menus offer the parameter's list: each entry must be one the recorder sets up.
TEST(IdConversions, EveryVideoInputOfTheParameterListIsSupported)
{
    // The table above expects no id for video input 1, so a parameter list offering that value
    // would fail here.
    const ParamDescriptor* input = GetDescriptor(eParamID_VideoInput);
    ASSERT_NE(input, nullptr);
    for (const EnumValueDescriptor& entry : input->GetEnumValues())
        EXPECT_NE(videoInputToID(entry.GetValue()).value(), 0) << entry.GetValue();
}

// 10-bit YCbCr gives 0 just as ProRes 422 does, so a decode type of 0 does not identify the data
// type.
TEST(IdConversions, DecodeTypes)
{
    EXPECT_EQ(imageDataTypeToDecodeType(DaxIdProRes422), 0);
    EXPECT_EQ(imageDataTypeToDecodeType(DaxIdProRes422HQ), 1);
    EXPECT_EQ(imageDataTypeToDecodeType(DaxIdProRes422LT), 4);
    EXPECT_EQ(imageDataTypeToDecodeType(DaxIdProRes422Proxy), 5);
    EXPECT_EQ(imageDataTypeToDecodeType(DaxIdProRes4444), 6);
    EXPECT_EQ(imageDataTypeToDecodeType(DaxIdYCbCr10), 0);
}

} // namespace
