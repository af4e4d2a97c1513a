// Table of the loss-of-video clips.
#include "lossofvideofile.h"

#include <iterator>

// Finds the one-frame clip for a picture format by a linear search of a constant table.
// findLossOfVideoFile reduces the codec to its family and the scan mode to interlaced or not, then
// returns the path of the row that agrees on size, family and scan. An interlaced 1920x1080
// picture in the 422 family gives prores_422/loss_of_video_1080i_422.mov. lossOfVideoFileTable
// hands out the same table for callers that walk it themselves.
const char* const lossOfVideoMediaDirectory = "/usr/local/share/media";

namespace {

// clang-format off
const LossOfVideoFile lossOfVideoFile[] = {
    {720,  486,  true,  DaxIdProRes422,  QStringLiteral("prores_422/loss_of_video_525i_422.mov")},
    {720,  576,  true,  DaxIdProRes422,  QStringLiteral("prores_422/loss_of_video_625i_422.mov")},
    {1280, 720,  false, DaxIdProRes422,  QStringLiteral("prores_422/loss_of_video_720p_422.mov")},
    {1920, 1080, true,  DaxIdProRes422,  QStringLiteral("prores_422/loss_of_video_1080i_422.mov")},
    {1920, 1080, false, DaxIdProRes422,  QStringLiteral("prores_422/loss_of_video_1080p_422.mov")},
    {2048, 1080, true,  DaxIdProRes422,  QStringLiteral("prores_422/loss_of_video_2ki_422.mov")},
    {2048, 1080, false, DaxIdProRes422,  QStringLiteral("prores_422/loss_of_video_2kp_422.mov")},
    {3840, 2160, true,  DaxIdProRes422,  QStringLiteral("prores_422/loss_of_video_qhdi_422.mov")},
    {3840, 2160, false, DaxIdProRes422,  QStringLiteral("prores_422/loss_of_video_qhdp_422.mov")},
    {4096, 2160, true,  DaxIdProRes422,  QStringLiteral("prores_422/loss_of_video_4ki_422.mov")},
    {4096, 2160, false, DaxIdProRes422,  QStringLiteral("prores_422/loss_of_video_4kp_422.mov")},
    {720,  486,  true,  DaxIdProRes4444, QStringLiteral("prores_444/loss_of_video_525i_444.mov")},
    {720,  576,  true,  DaxIdProRes4444, QStringLiteral("prores_444/loss_of_video_625i_444.mov")},
    {1280, 720,  false, DaxIdProRes4444, QStringLiteral("prores_444/loss_of_video_720p_444.mov")},
    {1920, 1080, true,  DaxIdProRes4444, QStringLiteral("prores_444/loss_of_video_1080i_444.mov")},
    {1920, 1080, false, DaxIdProRes4444, QStringLiteral("prores_444/loss_of_video_1080p_444.mov")},
    {2048, 1080, true,  DaxIdProRes4444, QStringLiteral("prores_444/loss_of_video_2ki_444.mov")},
    {2048, 1080, false, DaxIdProRes4444, QStringLiteral("prores_444/loss_of_video_2kp_444.mov")},
    {3840, 2160, true,  DaxIdProRes4444, QStringLiteral("prores_444/loss_of_video_qhdi_444.mov")},
    {3840, 2160, false, DaxIdProRes4444, QStringLiteral("prores_444/loss_of_video_qhdp_444.mov")},
    {4096, 2160, true,  DaxIdProRes4444, QStringLiteral("prores_444/loss_of_video_4ki_444.mov")},
    {4096, 2160, false, DaxIdProRes4444, QStringLiteral("prores_444/loss_of_video_4kp_444.mov")},
};
// clang-format on

DaxId codecFamily(const DaxId& type)
{
    const int value = type.value();
    // The range test needs the 422 variants to keep consecutive ids: 204 lies between 202 and 205
    // and becomes 202. A type outside the range passes unchanged and can match only rows that
    // carry exactly that type.
    if (value >= DaxIdProRes422 && value <= DaxIdProRes422Proxy)
        return DaxIdProRes422;
    return type;
}

} // namespace

// The pointer refers to static storage, so the caller must not free it. Null is accepted for count
// when the size is not wanted.
const LossOfVideoFile* lossOfVideoFileTable(int* count)
{
    if (count)
        *count = int(std::size(lossOfVideoFile));
    return lossOfVideoFile;
}

QString findLossOfVideoFile(const DaxImageDesc& desc)
{
    const DaxId family = codecFamily(desc.dataType());
    // Sizes listed with one scan only have no fallback: 1280x720 interlaced and 720x486
    // progressive both find nothing.
    const bool interlaced = desc.scanMode() == DaxImageDesc::Interlaced;
    for (const LossOfVideoFile& row : lossOfVideoFile) {
        if (row.width == desc.width() && row.height == desc.height() && row.dataType == family
            && row.interlaced == interlaced)
            return row.file;
    }
    // Callers should test for this before joining the directory, or they are left with the
    // directory's own path.
    return QString();
}
