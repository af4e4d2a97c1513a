/*
 * Checks the table of loss-of-video clips at three levels: the lookup from a picture description
 * to a relative file name, the table's own consistency, and the built movies themselves. The
 * lookup test feeds in descriptions and expects an empty string where no clip fits. The other two
 * walk the same table, and the last hands each row's file to ffprobe and compares the report with
 * the row. That one needs ffprobe installed and the clips present under MOX_LOSS_OF_VIDEO_DIR.
 */
#include "lossofvideofile.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace {

DaxImageDesc picture(int width, int height, DaxImageDesc::ScanMode scan, DaxId type)
{
    DaxImageDesc desc;
    desc.setSize(width, height);
    desc.setScanMode(scan);
    desc.setDataType(type);
    desc.setFrameRate(25, 1);
    return desc;
}

TEST(LossOfVideoFile, Lookup)
{
    // Segmented frames count as progressive, and the HQ and Proxy variants share the 422 clips.
    EXPECT_EQ(findLossOfVideoFile(picture(1920, 1080, DaxImageDesc::ProgressiveSegmented, DaxIdProRes422HQ)),
        QStringLiteral("prores_422/loss_of_video_1080p_422.mov"));
    EXPECT_EQ(findLossOfVideoFile(picture(1920, 1080, DaxImageDesc::Interlaced, DaxIdProRes422Proxy)),
        QStringLiteral("prores_422/loss_of_video_1080i_422.mov"));
    // A 486-line picture maps to the clip named for 525 lines.
    EXPECT_EQ(findLossOfVideoFile(picture(720, 486, DaxImageDesc::Interlaced, DaxIdProRes4444)),
        QStringLiteral("prores_444/loss_of_video_525i_444.mov"));
    EXPECT_EQ(findLossOfVideoFile(picture(4096, 2160, DaxImageDesc::Progressive, DaxIdProRes4444)),
        QStringLiteral("prores_444/loss_of_video_4kp_444.mov"));
    // No match gives an empty string: interlaced 720, a type that is not ProRes, and a description
    // with nothing set.
    EXPECT_EQ(findLossOfVideoFile(picture(1280, 720, DaxImageDesc::Interlaced, DaxIdProRes422)), QString());
    EXPECT_EQ(findLossOfVideoFile(picture(1920, 1080, DaxImageDesc::Progressive, DaxIdYCbCr8)), QString());
    EXPECT_EQ(findLossOfVideoFile(DaxImageDesc()), QString());
}

TEST(LossOfVideoFile, TableHasOneRowPerKey)
{
    int count = 0;
    const LossOfVideoFile* rows = lossOfVideoFileTable(&count);
    ASSERT_EQ(count, 22);
    // Two rows with the same size, scan and type would collapse into one entry, leaving the set
    // smaller than the 22 rows.
    std::set<std::tuple<int, int, bool, int>> keys;
    for (int i = 0; i < count; ++i) {
        keys.emplace(rows[i].width, rows[i].height, rows[i].interlaced, rows[i].dataType.value());
        EXPECT_TRUE(rows[i].file.startsWith(
            rows[i].dataType == DaxId(DaxIdProRes422) ? "prores_422/" : "prores_444/"));
    }
    EXPECT_EQ(keys.size(), 22u);
}

} // namespace

namespace {

// Every clip the build made is the one-frame ProRes movie its row describes, as ffprobe reads it.
TEST(LossOfVideoFile, BuiltClipsMatchTheirRows)
{
    int count = 0;
    const LossOfVideoFile* rows = lossOfVideoFileTable(&count);
    // The probes are all started before the first wait, so they run side by side. QProcess cannot
    // be copied or moved, hence the pointers.
    std::vector<std::unique_ptr<QProcess>> probes;
    for (int i = 0; i < count; ++i) {
        auto probe = std::make_unique<QProcess>();
        probe->start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                QStringLiteral("stream=codec_tag_string,width,height,field_order,nb_frames"),
                QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"),
                QStringLiteral(MOX_LOSS_OF_VIDEO_DIR "/") + rows[i].file});
        probes.push_back(std::move(probe));
    }
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(rows[i].file.toStdString());
        QProcess& probe = *probes[size_t(i)];
        ASSERT_TRUE(probe.waitForFinished(30000)) << "ffprobe must be installed";
        ASSERT_EQ(probe.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
        // The codec tags are apcn for standard ProRes 422 and ap4h for ProRes 4444.
        const QString tag = rows[i].dataType == DaxId(DaxIdProRes422) ? "apcn" : "ap4h";
        EXPECT_TRUE(out.contains(QStringLiteral("codec_tag_string=%1").arg(tag))) << out.toStdString();
        // The newline ends the number, so a width of 720 would not match a report of 7200.
        EXPECT_TRUE(out.contains(QStringLiteral("width=%1\n").arg(rows[i].width))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("height=%1\n").arg(rows[i].height))) << out.toStdString();
        // Compared for equality so that it works both ways: an interlaced row fails if its clip
        // reports progressive.
        EXPECT_EQ(out.contains(QStringLiteral("field_order=progressive")), !rows[i].interlaced)
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("nb_frames=1\n"))) << out.toStdString();
    }
}

} // namespace
