#include "lossofvideofile.h"

#include <gtest/gtest.h>

#include <set>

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
    EXPECT_EQ(findLossOfVideoFile(picture(1920, 1080, DaxImageDesc::ProgressiveSegmented, DaxIdProRes422HQ)),
        QStringLiteral("prores_422/loss_of_video_1080p_422.mov"));
    EXPECT_EQ(findLossOfVideoFile(picture(1920, 1080, DaxImageDesc::Interlaced, DaxIdProRes422Proxy)),
        QStringLiteral("prores_422/loss_of_video_1080i_422.mov"));
    EXPECT_EQ(findLossOfVideoFile(picture(720, 486, DaxImageDesc::Interlaced, DaxIdProRes4444)),
        QStringLiteral("prores_444/loss_of_video_525i_444.mov"));
    EXPECT_EQ(findLossOfVideoFile(picture(4096, 2160, DaxImageDesc::Progressive, DaxIdProRes4444)),
        QStringLiteral("prores_444/loss_of_video_4kp_444.mov"));
    EXPECT_EQ(findLossOfVideoFile(picture(1280, 720, DaxImageDesc::Interlaced, DaxIdProRes422)), QString());
    EXPECT_EQ(findLossOfVideoFile(picture(1920, 1080, DaxImageDesc::Progressive, DaxIdYCbCr8)), QString());
    EXPECT_EQ(findLossOfVideoFile(DaxImageDesc()), QString());
}

TEST(LossOfVideoFile, TableHasOneRowPerKey)
{
    int count = 0;
    const LossOfVideoFile* rows = lossOfVideoFileTable(&count);
    ASSERT_EQ(count, 22);
    std::set<std::tuple<int, int, bool, int>> keys;
    for (int i = 0; i < count; ++i) {
        keys.emplace(rows[i].width, rows[i].height, rows[i].interlaced, rows[i].dataType.value());
        EXPECT_TRUE(rows[i].file.startsWith(
            rows[i].dataType == DaxId(DaxIdProRes422) ? "prores_422/" : "prores_444/"));
    }
    EXPECT_EQ(keys.size(), 22u);
}

} // namespace
