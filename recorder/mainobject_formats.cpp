// Format tables and configuration value conversions of the controller.
#include "mainobject_formats.h"

#include "daxlog.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Log lines of these conversions carry the controller's source name.
const char* const logSource = "mainobject";

struct FormatKey
{
    int width;
    int height;
    int scan;
    int rate; // frame rate truncated: 23 is 24000/1001, 29 is 30000/1001, 59 is 60000/1001
};

// One picture size and scan mode with the rates it is published at. The three first values belong
// to rates[0], and the rate at position n has the value first - n. The order of rates is therefore
// part of the numbering: 1920x1080 scan 1 with 25, 29, 30 gives record formats 5, 4, 3, and a rate
// inserted in the middle would renumber those after it.
struct FormatGroup
{
    int width;
    int height;
    int scan;
    std::vector<int> rates;
    int firstInput;
    int firstMedia;
    int firstRecord;
};

// Within a group each table's value goes down by one from row to row.
// clang-format off
const FormatGroup formatGroups[] = {
    {720,  486,  1, {29},                             13, 20, 21},
    {720,  576,  1, {25},                             14, 21, 22},
    {1280, 720,  0, {50, 59, 60},                     12, 18, 19},
    {1920, 1080, 2, {23, 24, 25, 29, 30},             9,  15, 16},
    {1920, 1080, 1, {25, 29, 30},                     4,  4,  5},
    {1920, 1080, 0, {23, 24, 25, 29, 30, 50, 59, 60}, 22, 29, 30},
    {2048, 1080, 2, {23, 24, 25, 29, 30},             30, 44, 43},
    {2048, 1080, 1, {25, 29, 30},                     25, 39, 38},
    {2048, 1080, 0, {23, 24, 25, 29, 30, 50, 59, 60}, 38, 52, 51},
    {3840, 2160, 2, {23, 24, 25, 29, 30},             46, 60, 59},
    {3840, 2160, 1, {25, 29, 30},                     41, 55, 54},
    {3840, 2160, 0, {23, 24, 25, 29, 30, 50, 59, 60}, 54, 68, 67},
    {4096, 2160, 2, {23, 24, 25, 29, 30},             62, 76, 75},
    {4096, 2160, 1, {25, 29, 30},                     57, 71, 70},
    {4096, 2160, 0, {23, 24, 25, 29, 30, 50, 59, 60}, 70, 84, 83},
};
// clang-format on

enum class FormatTable { Input, Media, Record };

// Searches the groups for an exact match of size, scan and truncated rate, then counts down from
// the first value of the chosen table. For 1920x1080 scan 0 at 60000/1001 the rate becomes 59,
// which is row 6, so Input gives 22 - 6 = 16, Media 29 - 6 = 23 and Record 30 - 6 = 24.
int imageDescToFormat(const DaxImageDesc& desc, FormatTable table)
{
    // Truncating rather than rounding keeps 30000/1001 (29) apart from 30 and 60000/1001 (59)
    // apart from 60; rounded, each pair would fall on one row.
    const int rate = int(std::trunc(desc.frameRate().toDouble()));
    for (const FormatGroup& group : formatGroups) {
        for (size_t row = 0; row < group.rates.size(); ++row) {
            if (group.rates[row] != rate || group.width != desc.width() || group.height != desc.height()
                || group.scan != int(desc.scanMode()))
                continue;
            const int first = table == FormatTable::Input ? group.firstInput
                : table == FormatTable::Media             ? group.firstMedia
                                                          : group.firstRecord;
            return first - int(row);
        }
    }
    daxLogOutput(DaxLogWarning, logSource, __LINE__, "Failed to find image format for: %s\n",
        qPrintable(desc.toString()));
    // No row of the three tables yields 1, so this result cannot be mistaken for a match. It also
    // differs from the 0 that vtrInputFormatChanged publishes for an invalid input.
    return 1;
}

// The rate is held as a fraction so that the 1001 rates reach the description exactly. The scan
// number is cast to DaxImageDesc::ScanMode and has to keep that enum's numbering.
struct SigGenRow
{
    int width;
    int height;
    int scan;
    int num;
    int den;
    DaxIdValue pixelFormat;
};

// Values 2..24; 25..72 follow a rule (sigGenRow).
// clang-format off
const SigGenRow sigGenFirstRows[] = {
    {1280, 720,  0, 50000, 1000, DaxIdYCbCr10},
    {1280, 720,  0, 60000, 1001, DaxIdYCbCr10},
    {1920, 1080, 0, 24000, 1001, DaxIdYCbCr10},
    {1920, 1080, 1, 25000, 1000, DaxIdYCbCr10},
    {1920, 1080, 1, 30000, 1001, DaxIdYCbCr10},
    {1280, 720,  0, 60000, 1000, DaxIdYCbCr10},
    {1920, 1080, 2, 24000, 1001, DaxIdYCbCr10},
    {1920, 1080, 2, 24000, 1000, DaxIdYCbCr10},
    {1920, 1080, 1, 30000, 1000, DaxIdYCbCr10},
    {1920, 1080, 0, 24000, 1000, DaxIdYCbCr10},
    {1920, 1080, 0, 25000, 1000, DaxIdYCbCr10},
    {1920, 1080, 0, 30000, 1001, DaxIdYCbCr10},
    {1920, 1080, 0, 24000, 1001, DaxIdRGB10},
    {1920, 1080, 0, 24000, 1000, DaxIdRGB10},
    {1920, 1080, 0, 25000, 1000, DaxIdRGB10},
    {1920, 1080, 0, 30000, 1001, DaxIdRGB10},
    {1920, 1080, 2, 24000, 1001, DaxIdRGB10},
    {1920, 1080, 2, 24000, 1000, DaxIdRGB10},
    {1920, 1080, 2, 25000, 1000, DaxIdRGB10},
    {1920, 1080, 2, 30000, 1001, DaxIdRGB10},
    {1920, 1080, 2, 30000, 1001, DaxIdYCbCr10},
    {1920, 1080, 0, 50000, 1000, DaxIdYCbCr10},
    {1920, 1080, 0, 60000, 1001, DaxIdYCbCr10},
};
// clang-format on
constexpr int sigGenFirstValue = 2;
// Has to equal sigGenFirstValue plus the number of rows above, 2 + 23 = 25, because smaller values
// index that table directly.
constexpr int sigGenRuleValue = 25;
// The rule covers 3 sizes x 2 scans x 4 rates x 2 pixel formats = 48 values, 25 to 72. A larger
// limit would index past the end of sizes.
constexpr int sigGenLastValue = 72;

// Values from 25 up are taken apart as a mixed-radix number, fastest digit first. For 44 the index
// is 19: 19 % 2 = 1 gives DaxIdRGB10, 9 % 4 = 1 gives 24000/1000, 2 % 2 = 0 gives scan 0, and the
// remaining 1 gives 3840x2160.
std::optional<SigGenRow> sigGenRow(int value)
{
    if (value < sigGenFirstValue || value > sigGenLastValue)
        return std::nullopt;
    if (value < sigGenRuleValue)
        return sigGenFirstRows[value - sigGenFirstValue];
    // From 25 up: size slowest, then scan, then rate, then pixel format.
    static constexpr std::array<std::pair<int, int>, 3> sizes {{{2048, 1080}, {3840, 2160}, {4096, 2160}}};
    static constexpr std::array<int, 2> scans {0, 2};
    static constexpr std::array<std::pair<int, int>, 4> rates {
        {{24000, 1001}, {24000, 1000}, {25000, 1000}, {30000, 1001}}};
    static constexpr std::array<DaxIdValue, 2> formats {DaxIdYCbCr10, DaxIdRGB10};
    int index = value - sigGenRuleValue;
    const DaxIdValue format = formats[index % 2];
    index /= 2;
    const auto rate = rates[index % 4];
    index /= 4;
    const int scan = scans[index % 2];
    index /= 2;
    const auto size = sizes[index];
    return SigGenRow {size.first, size.second, scan, rate.first, rate.second, format};
}

struct IdRow
{
    unsigned int value;
    DaxIdValue id;
};

// A linear search, since the values have gaps and cannot serve as indexes. The table's length is
// deduced from the argument; what and line come from the caller so that the warning names the
// conversion that failed.
template <size_t N> DaxId lookupId(const IdRow (&table)[N], unsigned int value, const char* what, int line)
{
    for (const IdRow& row : table) {
        if (row.value == value)
            return row.id;
    }
    daxLogOutput(DaxLogWarning, logSource, line, "Unsupported %s: %d\n", what, int(value));
    return DaxId();
}

// clang-format off
const IdRow encodeTypes[] = {
    {0, DaxIdProRes422}, {1, DaxIdProRes422HQ}, {2, DaxIdProRes422LT}, {3, DaxIdProRes422Proxy},
    {7, DaxIdProRes4444}, {8, DaxIdYCbCr8}, {9, DaxIdYCbCr10},
};
// Values 1 to 5 have no row and end in the warning of lookupId.
const IdRow videoInputs[] = {
    {0, DaxIdSDI1}, {6, DaxIdSDI1_Raw}, {7, DaxIdSDI1_RGB}, {8, DaxIdSDI1_YCbCr},
    {9, DaxIdDualLink1_Raw}, {10, DaxIdDualLink1_RGB}, {11, DaxIdDualLink1_YCbCr},
    {12, DaxIdQuadLink1_Raw}, {13, DaxIdQuadLink1_RGB}, {14, DaxIdQuadLink1_YCbCr},
};
const IdRow videoOutputs[] = {
    {0, DaxIdQuadLink1_RGB}, {1, DaxIdQuadLink1_YCbCr}, {2, DaxIdDualLink1_RGB},
    {3, DaxIdDualLink1_YCbCr}, {4, DaxIdSDI1_RGB}, {5, DaxIdSDI1_YCbCr},
};
const IdRow audioInputs[] = {{0, DaxIdInputVideo}, {2, DaxIdAnalog1}};
const IdRow syncSources[] = {{0, DaxIdCurrentInput}, {2, DaxIdFreeRun}, {3, DaxIdRefIn1}};
const IdRow hdmiOuts[] = {{0, DaxIdScaled}, {1, DaxIdFullRaster}};
// Numbered separately from encodeTypes: DaxIdProRes422LT is 2 there and 4 here, DaxIdProRes4444 is
// 7 there and 6 here. The two tables cannot be merged.
const IdRow decodeTypes[] = {
    {0, DaxIdProRes422}, {1, DaxIdProRes422HQ}, {4, DaxIdProRes422LT}, {5, DaxIdProRes422Proxy},
    {6, DaxIdProRes4444},
};
// clang-format on

} // namespace

int imageDescToInputFormat(const DaxImageDesc& desc)
{
    return imageDescToFormat(desc, FormatTable::Input);
}

int imageDescToMediaFormat(const DaxImageDesc& desc)
{
    return imageDescToFormat(desc, FormatTable::Media);
}

// vtrInputFormatChanged passes the capture description here but the input description to
// imageDescToInputFormat, and may replace this result for a variable-frame-rate input.
int imageDescToRecordFormat(const DaxImageDesc& desc)
{
    return imageDescToFormat(desc, FormatTable::Record);
}

DaxImageDesc sigGenFormatToImgDesc(int value)
{
    DaxImageDesc desc;
    const std::optional<SigGenRow> row = sigGenRow(value);
    if (!row)
        return desc;
    desc.setSize(row->width, row->height);
    // The aspect ratio follows the picture size, so 2048x1080 is not described as 16:9.
    desc.setAspectRatio(row->width, row->height);
    desc.setFrameRate(row->num, row->den);
    desc.setScanMode(DaxImageDesc::ScanMode(row->scan));
    desc.setDataType(row->pixelFormat);
    return desc;
}

DaxId encodeTypeToID(unsigned int type)
{
    // __LINE__ is expanded here rather than in lookupId, so each conversion logs its own line.
    return lookupId(encodeTypes, type, "encode type", __LINE__);
}

DaxId videoInputToID(unsigned int input)
{
    return lookupId(videoInputs, input, "video input", __LINE__);
}

DaxId videoOutputToID(unsigned int output)
{
    return lookupId(videoOutputs, output, "video output", __LINE__);
}

DaxId audioInputToID(unsigned int input)
{
    return lookupId(audioInputs, input, "audio input", __LINE__);
}

DaxId syncSourceToID(unsigned int source)
{
    return lookupId(syncSources, source, "sync source", __LINE__);
}

DaxId hdmiOutToID(unsigned int mode)
{
    return lookupId(hdmiOuts, mode, "hdmi out", __LINE__);
}

// Searches from id to value, the reverse of lookupId, and logs nothing when the id has no row.
int imageDataTypeToDecodeType(const DaxId& codec)
{
    for (const IdRow& row : decodeTypes) {
        if (DaxId(row.id) == codec)
            return int(row.value);
    }
    // 0 is also the value of DaxIdProRes422, so a caller cannot tell that codec from an id without
    // a row, such as DaxIdYCbCr10.
    return 0;
}
