// A picture: description, encryption parameters and plane buffers. Explicitly shared: copies refer
// to the same picture and never copy its bytes.
#pragma once

#include "daxbuffer.h"
#include "daxcryptodesc.h"
#include "daximagedesc.h"
#include "daxprivatedata.h"

#include <QExplicitlySharedDataPointer>
#include <QList>

class DaxImageData;

class DaxImage
{
public:
    explicit DaxImage(quint64 tag = 0);
    DaxImage(const DaxImage& other);
    DaxImage& operator=(const DaxImage& other);
    ~DaxImage();

    // A valid description and a valid plane 0.
    bool isValid() const;
    quint64 tag() const;
    DaxImageDesc desc() const;
    void setDesc(const DaxImageDesc& desc);
    DaxCryptoDesc crypto() const;
    // Plane 0 is the picture (compressed frame or packed pixels).
    QList<DaxBuffer>& planes();
    const QList<DaxBuffer>& planes() const;
    // i must be in range.
    DaxBuffer& plane(int i);
    const DaxPrivateData* privateData() const;
    // Takes ownership; the payload held before is deleted.
    void attachPrivateData(DaxPrivateData* data);

    bool isSharedWith(const DaxImage& other) const { return d == other.d; }

private:
    QExplicitlySharedDataPointer<DaxImageData> d;
};
