// Pictures.
#include "daximage.h"

#include <QSharedData>

// Holds one picture: description, encryption parameters, planes and optional private data. The
// record cannot be copied, so copies of a DaxImage share it and see each other's changes, and the
// last one to go deletes the private data.
class DaxImageData : public QSharedData
{
public:
    explicit DaxImageData(quint64 tag)
        : tag(tag)
    {
    }
    DaxImageData(const DaxImageData&) = delete;
    ~DaxImageData() { delete privateData; }

    quint64 tag;
    DaxImageDesc desc;
    DaxCryptoDesc crypto;
    QList<DaxBuffer> planes;
    DaxPrivateData* privateData = nullptr;
};

DaxImage::DaxImage(quint64 tag)
    : d(new DaxImageData(tag))
{
}
DaxImage::DaxImage(const DaxImage& other) = default;
DaxImage& DaxImage::operator=(const DaxImage& other) = default;
DaxImage::~DaxImage() = default;

bool DaxImage::isValid() const
{
    // first() needs an element, so the empty test must come before it. Later planes are not
    // checked.
    return d->desc.isValid() && !d->planes.isEmpty() && d->planes.first().isValid();
}

quint64 DaxImage::tag() const
{
    return d->tag;
}

DaxImageDesc DaxImage::desc() const
{
    return d->desc;
}

void DaxImage::setDesc(const DaxImageDesc& desc)
{
    d->desc = desc;
}

DaxCryptoDesc DaxImage::crypto() const
{
    return d->crypto;
}

QList<DaxBuffer>& DaxImage::planes()
{
    return d->planes;
}

const QList<DaxBuffer>& DaxImage::planes() const
{
    return d->planes;
}

DaxBuffer& DaxImage::plane(int i)
{
    return d->planes[i];
}

const DaxPrivateData* DaxImage::privateData() const
{
    return d->privateData;
}

// Takes ownership of data and deletes what was attached before; null just drops it. The early
// return matters, since attaching the same pointer again would otherwise keep freed memory.
void DaxImage::attachPrivateData(DaxPrivateData* data)
{
    if (d->privateData == data)
        return;
    delete d->privateData;
    d->privateData = data;
}
