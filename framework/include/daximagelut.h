// A colour look-up table the video device applies on input or output. Implicitly shared.
#pragma once

#include "daxid.h"

#include <QByteArray>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class DaxImageLutData;

class DaxImageLut
{
public:
    DaxImageLut();
    // Zero-filled data of channels x bytes per value x entries for a known type, none otherwise.
    DaxImageLut(const DaxId& type, int entries);
    DaxImageLut(const DaxImageLut& other);
    DaxImageLut(DaxImageLut&& other) noexcept;
    DaxImageLut& operator=(const DaxImageLut& other);
    DaxImageLut& operator=(DaxImageLut&& other) noexcept;
    ~DaxImageLut();

    bool isValid() const;
    DaxId type() const;
    int entries() const;
    int channels() const;
    int bytesPerValue() const;
    QString filename() const;
    void setFilename(const QString& name);
    // The table as unsigned 16-bit values, writable (detaches first). Lut2D_RGB16 holds the red, green and
    // blue tables one after another: entry i of channel c is at [c * entries() + i].
    quint16* lutData();
    const quint16* constLutData() const;
    QByteArray buffer() const;

    bool operator==(const DaxImageLut& other) const;
    bool operator!=(const DaxImageLut& other) const { return !(*this == other); }

private:
    QSharedDataPointer<DaxImageLutData> d;
};

Q_DECLARE_METATYPE(DaxImageLut)
