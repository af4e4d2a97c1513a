// Stream information records.
#include "daxstreaminfo.h"

#include <QSharedData>

// Keeps what is known about a stream, its reel name, image and audio descriptors, rate and frame
// range, in one reference-counted record behind d. Most values go through getter and setter pairs,
// while the two descriptor lists are handed out by reference.
class DaxStreamInfoData : public QSharedData
{
public:
    QString reelName;
    QList<DaxImageDesc> vids;
    QList<DaxAudioDesc> auds;
    DaxVideoRate effectiveFrameRate;
    qint32 offset = 0;
    // Zero stands for an unknown end: DaxStreamCache then reads on without an upper limit.
    qint32 length = 0;
};

DaxStreamInfo::DaxStreamInfo()
    : d(new DaxStreamInfoData)
{
}
DaxStreamInfo::DaxStreamInfo(const DaxStreamInfo& other) = default;
DaxStreamInfo& DaxStreamInfo::operator=(const DaxStreamInfo& other) = default;
DaxStreamInfo::~DaxStreamInfo() = default;

QString DaxStreamInfo::reelName() const
{
    return d->reelName;
}

void DaxStreamInfo::setReelName(const QString& name)
{
    d->reelName = name;
}

// Edits through this reference change the record itself. A non-const object picks this overload
// even for plain reading.
QList<DaxImageDesc>& DaxStreamInfo::vids()
{
    return d->vids;
}

const QList<DaxImageDesc>& DaxStreamInfo::vids() const
{
    return d->vids;
}

QList<DaxAudioDesc>& DaxStreamInfo::auds()
{
    return d->auds;
}

const QList<DaxAudioDesc>& DaxStreamInfo::auds() const
{
    return d->auds;
}

DaxVideoRate DaxStreamInfo::effectiveFrameRate() const
{
    return d->effectiveFrameRate;
}

void DaxStreamInfo::setEffectiveFrameRate(const DaxVideoRate& rate)
{
    d->effectiveFrameRate = rate;
}

int DaxStreamInfo::offset() const
{
    return d->offset;
}

void DaxStreamInfo::setOffset(int offset)
{
    d->offset = offset;
}

int DaxStreamInfo::length() const
{
    return d->length;
}

void DaxStreamInfo::setLength(int length)
{
    d->length = length;
}
