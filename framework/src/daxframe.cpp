// Frames.
#include "daxframe.h"

#include <QSharedData>

// Bundles what belongs to one frame, pictures, sound blocks, metadata and a subtitle, in one
// shared record. The non-const accessors return references into it, so callers edit the frame in
// place and must not use a reference after the record is gone.
class DaxFrameData : public QSharedData
{
public:
    QList<DaxImage> vids;
    QList<DaxAudio> auds;
    DaxMetadataHash meta;
    DaxSubtitle subtitle;
};

DaxFrame::DaxFrame()
    : d(new DaxFrameData)
{
}
DaxFrame::DaxFrame(const DaxFrame& other) = default;
DaxFrame::DaxFrame(DaxFrame&& other) noexcept = default;
DaxFrame& DaxFrame::operator=(const DaxFrame& other) = default;
DaxFrame& DaxFrame::operator=(DaxFrame&& other) noexcept = default;
DaxFrame::~DaxFrame() = default;

QList<DaxImage>& DaxFrame::vids()
{
    return d->vids;
}

const QList<DaxImage>& DaxFrame::vids() const
{
    return d->vids;
}

QList<DaxAudio>& DaxFrame::auds()
{
    return d->auds;
}

const QList<DaxAudio>& DaxFrame::auds() const
{
    return d->auds;
}

DaxMetadataHash& DaxFrame::meta()
{
    return d->meta;
}

const DaxMetadataHash& DaxFrame::meta() const
{
    return d->meta;
}

DaxSubtitle& DaxFrame::subtitle()
{
    return d->subtitle;
}

const DaxSubtitle& DaxFrame::subtitle() const
{
    return d->subtitle;
}

bool DaxFrame::isKeyFrame() const
{
    return d->meta.valueFor(DaxIdKeyFrame).toBool();
}

// The flag is an entry in the metadata, not a field, so clearing or replacing the metadata loses
// it.
void DaxFrame::setKeyFrameFlag(bool keyFrame)
{
    d->meta.insert(DaxIdKeyFrame, keyFrame);
}

bool DaxFrame::hasValidVideo() const
{
    // The loop below would let an empty list pass, so it is rejected first.
    if (d->vids.isEmpty())
        return false;
    for (const DaxImage& image : d->vids) {
        if (!image.isValid())
            return false;
    }
    return true;
}
