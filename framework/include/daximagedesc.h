// What a picture is: geometry, aspect, rate, pixel or compression format and scan. Implicitly shared.
#pragma once

#include "daxid.h"
#include "daxrational.h"
#include "daxvideorate.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QSize>
#include <QString>

class DaxImageDescData;

class DaxImageDesc
{
public:
    enum ScanMode : int { Progressive = 0, Interlaced = 1, ProgressiveSegmented = 2 };
    // 0 none; 1 and 2 name the two field orders.
    enum FieldDominance : int { NoDominance = 0, FieldOrder1 = 1, FieldOrder2 = 2 };

    DaxImageDesc();
    DaxImageDesc(const DaxImageDesc& other);
    DaxImageDesc(DaxImageDesc&& other) noexcept;
    DaxImageDesc& operator=(const DaxImageDesc& other);
    DaxImageDesc& operator=(DaxImageDesc&& other) noexcept;
    ~DaxImageDesc();

    // The size is valid: both dimensions >= 0.
    bool isValid() const;
    int width() const;
    int height() const;
    QSize size() const;
    void setSize(int width, int height);
    void setSize(const QSize& size);
    DaxRational aspectRatio() const;
    void setAspectRatio(int num, int den);
    DaxVideoRate frameRate() const;
    void setFrameRate(int num, int den);
    void setFrameRate(const DaxVideoRate& rate);
    ScanMode scanMode() const;
    void setScanMode(ScanMode mode);
    bool isInterlaced() const;
    FieldDominance fieldDominance() const;
    void setFieldDominance(FieldDominance dominance);
    DaxId dataType() const;
    void setDataType(const DaxId& type);

    // "<type> Size: <w>x<h><p|i|psf>, Aspect <n>:<d>, Frame Rate: <n>/<d>"
    QString toString() const;

    bool operator==(const DaxImageDesc& other) const;
    bool operator!=(const DaxImageDesc& other) const { return !(*this == other); }

private:
    QSharedDataPointer<DaxImageDescData> d;
};

Q_DECLARE_METATYPE(DaxImageDesc)
