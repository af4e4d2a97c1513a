// Movie-file parameters against what ffprobe reports of ffmpeg-made movies; encode-type predicates.
#include "clipfixtures.h"
#include "mirex/fileparams.h"
#include "mirex/zelqtfileparams.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>

using namespace cliptest;

namespace {

// What ffprobe says of a movie, reduced to what the parameters describe.
struct Probe
{
    std::string codecTag;
    int width = 0;
    int height = 0;
    std::string rate;
    // Stays empty when ffprobe names no field order, which the test takes as progressive.
    std::string fieldOrder;
    unsigned channels = 0; // summed over the audio streams
    std::string timecode;
};

Probe probe(const std::string& path)
{
    const std::string json = run("ffprobe -v error -show_streams -of json '" + path + "'");
    Probe p;
    cJSON* root = cJSON_Parse(json.c_str());
    // An ASSERT can't be used here because it returns without a value. With a null root the loop
    // has nothing to visit, so the caller gets an empty Probe and its comparisons fail.
    EXPECT_NE(root, nullptr) << json;
    const cJSON* stream = nullptr;
    cJSON_ArrayForEach(stream, cJSON_GetObjectItem(root, "streams"))
    {
        const std::string type = cJSON_GetStringValue(cJSON_GetObjectItem(stream, "codec_type"));
        if (type == "video") {
            p.codecTag = cJSON_GetStringValue(cJSON_GetObjectItem(stream, "codec_tag_string"));
            p.width = cJSON_GetObjectItem(stream, "width")->valueint;
            p.height = cJSON_GetObjectItem(stream, "height")->valueint;
            p.rate = cJSON_GetStringValue(cJSON_GetObjectItem(stream, "r_frame_rate"));
            // The field order may be missing, and building a std::string from a null pointer is
            // undefined, so it is assigned only when present.
            if (const char* order = cJSON_GetStringValue(cJSON_GetObjectItem(stream, "field_order")))
                p.fieldOrder = order;
            // cJSON passes null through: a stream without tags gives a null object, then a null
            // string, and the timecode stays empty.
            if (const char* tc
                = cJSON_GetStringValue(cJSON_GetObjectItem(cJSON_GetObjectItem(stream, "tags"), "timecode")))
                p.timecode = tc;
        } else if (type == "audio") {
            // Summing makes four mono streams and two stereo ones both come out as 4, the figure
            // expected for the "Audio Chan" attribute.
            p.channels += unsigned(cJSON_GetObjectItem(stream, "channels")->valueint);
        }
    }
    // Probe holds copies of the strings, so the tree can be freed before returning.
    cJSON_Delete(root);
    return p;
}

// One row describes both sides. The ffprobe columns prove that ffmpeg made the movie as intended,
// so a failure there points to the fixture and not to the parameters under test.
struct MovieCase
{
    const char* name;
    std::string ffmpegArgs;
    // What ffprobe must report of the fixture.
    const char* codecTag;
    const char* rate;
    // Used twice: against ffprobe's field order, and against the parameters' scan, which must be
    // non-zero exactly when this is true.
    bool interlaced;
    // What the parameters must give.
    const char* format;
    const char* encodeType;
    const char* audioChannels;
    const char* startingTimecode;
};

// Inputs first, then the output options: three frames of a test picture, sound as `audio` says.
std::string movie(const char* rate, const std::string& audio, const std::string& output)
{
    // The rate goes in as text, so a fraction such as 24000/1001 reaches ffmpeg exactly instead of
    // as a rounded 23.98.
    std::string args = std::string("-f lavfi -i testsrc=size=128x96:rate=") + rate;
    if (!audio.empty())
        args += " -f lavfi -i anullsrc=r=48000:cl=" + audio;
    args += " -frames:v 3 " + output;
    // The silent source has no end, so the sound needs a time limit. At 25 frames a second the
    // third frame starts at 0.08 s, so 0.1 s still lets three frames through.
    if (!audio.empty())
        args += " -t 0.1 -c:a pcm_s24le";
    return args;
}

// Begins with a space because it is appended directly to other options.
const std::string kInterlaced = " -flags +ildct+ilme -field_order tt";

// The expected encode type doesn't follow the profile number: profiles 0 to 4 give 3, 2, 0, 1 and
// 7. Interlaced flags at 23.98 give "psf" in the format, but "i" at 25 and 29.97. A semicolon
// before the frames marks drop-frame timecode; those values are quoted because a shell would end
// the command at the semicolon.
const MovieCase kMovies[] = {
    {"ProxyP25", movie("25", "mono", "-c:v prores_ks -profile:v 0 -map 0:v -map 1:a -timecode 01:00:00:00"),
        "apco", "25/1", false, "128x96p25", "3", "1", "01:00:00:00"},
    {"LtPsf23_98",
        movie("24000/1001", "", "-c:v prores_ks -profile:v 1" + kInterlaced + " -timecode 10:11:12:13"),
        "apcs", "24000/1001", true, "128x96psf23.98", "2", "0", "10:11:12:13"},
    {"StandardP29_97DF", movie("30000/1001", "", "-c:v prores_ks -profile:v 2 -timecode '00:59:59;28'"),
        "apcn", "30000/1001", false, "128x96p29.97", "0", "0", "00:59:59;28"},
    {"HqI29_97FourMono",
        movie("30000/1001", "mono",
            "-c:v prores_ks -profile:v 3" + kInterlaced
                + " -map 0:v -map 1:a -map 1:a -map 1:a -map 1:a -timecode '01:02:03;04'"),
        "apch", "30000/1001", true, "128x96i29.97", "1", "4", "01:02:03;04"},
    {"P4444I25TwoStereo",
        movie("25", "stereo",
            "-c:v prores_ks -profile:v 4" + kInterlaced
                + " -map 0:v -map 1:a -map 1:a -timecode 23:59:59:24"),
        "ap4h", "25/1", true, "128x96i25", "7", "4", "23:59:59:24"},
    {"Uyvy50", movie("50", "", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -timecode 00:00:10:00"), "2vuy",
        "50/1", false, "128x96p50", "8", "0", "00:00:10:00"},
    {"V210P59_94DF", movie("60000/1001", "", "-c:v v210 -timecode '01:00:00;00'"), "v210", "60000/1001",
        false, "128x96p59.94", "9", "0", "01:00:00;00"},
};

void PrintTo(const MovieCase& c, std::ostream* os)
{
    *os << c.name;
}

class MovieParams : public testing::TestWithParam<MovieCase>
{
};

} // namespace

TEST_P(MovieParams, ScanGivesWhatFfprobeReports)
{
    const MovieCase& c = GetParam();
    TempDir dir;
    // The ending matters: create chooses the reader by finding it in the path.
    const std::string path = dir.file(std::string(c.name) + ".mov");
    makeMovie(path, c.ffmpegArgs);

    const Probe p = probe(path);
    EXPECT_EQ(p.codecTag, c.codecTag);
    EXPECT_EQ(p.rate, c.rate);
    // "tt" from the interlaced rows is neither empty nor "progressive", so it counts as
    // interlaced.
    EXPECT_EQ(p.fieldOrder != "progressive" && !p.fieldOrder.empty(), c.interlaced) << p.fieldOrder;
    EXPECT_EQ(std::to_string(p.channels), c.audioChannels);
    EXPECT_EQ(p.timecode, c.startingTimecode);

    std::unique_ptr<CFileParams> params(CFileParams::create(path.c_str()));
    ASSERT_NE(params, nullptr);
    ASSERT_TRUE(params->FileIsValid());
    // Takes exactly four characters, so the comparison doesn't depend on a terminator following
    // them.
    EXPECT_EQ(std::string(params->codec, 4), c.codecTag);
    EXPECT_EQ(params->width, p.width);
    EXPECT_EQ(params->height, p.height);
    EXPECT_EQ(params->frameCount, 3u);
    EXPECT_EQ(params->scan != 0, c.interlaced);

    // A copy that can be changed, as operator[] needs. A missing attribute reads as an empty
    // string and fails its comparison.
    auto attributes = params->attributes.getAttributesMap();
    EXPECT_EQ(attributes["Format"], c.format);
    EXPECT_EQ(attributes["Encode Type"], c.encodeType);
    EXPECT_EQ(attributes["Audio Chan"], c.audioChannels);
    EXPECT_EQ(attributes["Starting TC"], c.startingTimecode);
    // The entries are added in this order.
    const std::string text = params->attributes.text();
    EXPECT_LT(text.find("Format"), text.find("Encode Type"));
    EXPECT_LT(text.find("Encode Type"), text.find("Audio Chan"));
    EXPECT_LT(text.find("Audio Chan"), text.find("Starting TC"));
}

// The row's name becomes part of the test's name, where GoogleTest accepts no dots; hence
// spellings such as 23_98.
INSTANTIATE_TEST_SUITE_P(Fixtures, MovieParams, testing::ValuesIn(kMovies),
    [](const testing::TestParamInfo<MovieCase>& info) { return std::string(info.param.name); });

TEST(FileParams, UnsupportedCodecAndUnreadableFilesAreInvalid)
{
    TempDir dir;
    const std::string h264 = dir.file("h264.mov");
    // The stream is MPEG-4 video in a well-formed movie, so the refusal comes from the codec and
    // not from a failure to read the file.
    makeMovie(h264, "-f lavfi -i testsrc=size=128x96:rate=25 -frames:v 2 -c:v mpeg4");
    CZelQTFileParams unsupported(h264.c_str());
    EXPECT_FALSE(unsupported.FileIsValid());
    EXPECT_EQ(unsupported.frameCount, 2u); // read before the codec was refused
    EXPECT_STREQ(unsupported.attributes.text(), "");

    const std::string garbage = dir.file("garbage.mov");
    writeFile(garbage, "not a movie at all");
    CZelQTFileParams unreadable(garbage.c_str());
    EXPECT_FALSE(unreadable.FileIsValid());
    // The path is kept even when nothing could be read from the file.
    EXPECT_EQ(unreadable.path, garbage);
    CZelQTFileParams missing(dir.file("missing.mov").c_str());
    EXPECT_FALSE(missing.FileIsValid());
}

TEST(FileParams, CreatePicksTheReaderByPath)
{
    TempDir dir;
    std::unique_ptr<CFileParams> mp4(CFileParams::create(dir.file("clip.mp4").c_str()));
    EXPECT_EQ(mp4, nullptr);
    // The ending is matched without regard to case and also inside a directory name. The file
    // doesn't exist, so a reader is made but reports itself invalid.
    std::unique_ptr<CFileParams> upper(CFileParams::create(dir.file("X.MOV/clip.bin").c_str()));
    ASSERT_NE(upper, nullptr);
    EXPECT_FALSE(upper->FileIsValid());
    EXPECT_EQ(CFileParams::create(nullptr), nullptr);
}

TEST(FileParams, FortyEightFramesHaveNoTimecodeFormat)
{
    TempDir dir;
    const std::string path = dir.file("p48.mov");
    makeMovie(path, movie("48", "", "-c:v prores_ks -profile:v 0"));
    std::unique_ptr<CFileParams> params(CFileParams::create(path.c_str()));
    ASSERT_TRUE(params && params->FileIsValid());
    auto attributes = params->attributes.getAttributesMap();
    EXPECT_EQ(attributes["Format"], "128x96p48");
    // Only the presence of the entry is checked; its text is left open for this rate.
    EXPECT_TRUE(attributes.count("Starting TC"));
}

TEST(EncodeType, Predicates)
{
    EXPECT_TRUE(CIsEncodeType::areEncodeTypesDifferentCodecs(0, 5));
    EXPECT_TRUE(CIsEncodeType::areEncodeTypesDifferentCodecs(5, 3));
    // The predicate is narrower than inequality: 0 and 5 count as different codecs, yet 9 and 5 do
    // not, nor do 7 and 0.
    for (auto [a, b] : {std::pair {0u, 3u}, {4u, 6u}, {7u, 0u}, {9u, 5u}, {10u, 4u}})
        EXPECT_FALSE(CIsEncodeType::areEncodeTypesDifferentCodecs(a, b)) << a << "," << b;

    // The starting text shows that a type without a flag leaves the caller's string alone.
    std::string flag = "unchanged";
    EXPECT_FALSE(CIsEncodeType::getEncodeTypeFlag(7, flag));
    EXPECT_EQ(flag, "unchanged");
    EXPECT_TRUE(CIsEncodeType::getEncodeTypeFlag(2, flag));
    EXPECT_EQ(flag, "PRORES_422");
    EXPECT_TRUE(CIsEncodeType::getEncodeTypeFlag(6, flag));
    EXPECT_EQ(flag, "DNX_HD");

    // A difference of 0.004 still matches and one of 0.01 does not, so the tolerance lies between
    // them.
    EXPECT_TRUE(CFileParams::IsWithinEpsilon(29.97, 29.974));
    EXPECT_FALSE(CFileParams::IsWithinEpsilon(29.97, 29.98));
}
