// Picture descriptions.
#include "daximagedesc.h"

#include "daximagedesc_p.h"

// Describes a picture format in one shared record: size, aspect ratio, frame rate, scan mode,
// field dominance and data type. The setters store what they are given without checking it.
// Validity depends on the size alone, so a description can be valid before its data type or rate
// is set.
DaxImageDesc::DaxImageDesc()
    : d(new DaxImageDescData)
{
}
DaxImageDesc::DaxImageDesc(const DaxImageDesc& other) = default;
DaxImageDesc::DaxImageDesc(DaxImageDesc&& other) noexcept = default;
DaxImageDesc& DaxImageDesc::operator=(const DaxImageDesc& other) = default;
DaxImageDesc& DaxImageDesc::operator=(DaxImageDesc&& other) noexcept = default;
DaxImageDesc::~DaxImageDesc() = default;

bool DaxImageDesc::isValid() const
{
    // A default QSize is -1 by -1 and fails here, while 0 by 0 passes.
    return d->size.width() >= 0 && d->size.height() >= 0;
}

int DaxImageDesc::width() const
{
    return d->size.width();
}

int DaxImageDesc::height() const
{
    return d->size.height();
}

QSize DaxImageDesc::size() const
{
    return d->size;
}

void DaxImageDesc::setSize(int width, int height)
{
    d->size = QSize(width, height);
}

void DaxImageDesc::setSize(const QSize& size)
{
    d->size = size;
}

DaxRational DaxImageDesc::aspectRatio() const
{
    return d->aspectRatio;
}

void DaxImageDesc::setAspectRatio(int num, int den)
{
    d->aspectRatio = DaxRational(num, den);
}

DaxVideoRate DaxImageDesc::frameRate() const
{
    return d->frameRate;
}

void DaxImageDesc::setFrameRate(int num, int den)
{
    d->frameRate = DaxVideoRate(num, den);
}

void DaxImageDesc::setFrameRate(const DaxVideoRate& rate)
{
    d->frameRate = rate;
}

DaxImageDesc::ScanMode DaxImageDesc::scanMode() const
{
    // The record keeps the mode as a 32-bit integer, so it is cast back to the enum.
    return ScanMode(d->scanMode);
}

void DaxImageDesc::setScanMode(ScanMode mode)
{
    d->scanMode = mode;
}

bool DaxImageDesc::isInterlaced() const
{
    // ProgressiveSegmented does not count as interlaced, although it is not plain progressive
    // either.
    return d->scanMode == Interlaced;
}

DaxImageDesc::FieldDominance DaxImageDesc::fieldDominance() const
{
    return FieldDominance(d->fieldDominance);
}

// Independent of the scan mode: setting one never adjusts the other, so callers keep the pair
// consistent.
void DaxImageDesc::setFieldDominance(FieldDominance dominance)
{
    d->fieldDominance = dominance;
}

DaxId DaxImageDesc::dataType() const
{
    return d->dataType;
}

void DaxImageDesc::setDataType(const DaxId& type)
{
    d->dataType = type;
}

QString DaxImageDesc::toString() const
{
    // Stays empty for a value outside the three modes, and the text then has no scan suffix.
    QString scan;
    switch (d->scanMode) {
    case Progressive:
        scan = QStringLiteral("p");
        break;
    case Interlaced:
        scan = QStringLiteral("i");
        break;
    case ProgressiveSegmented:
        scan = QStringLiteral("psf");
        break;
    }
    // Each arg() fills the lowest marker left, so the calls must keep this order. A progressive
    // 1920 by 1080 picture reads 1920x1080p, as the suffix follows the height directly.
    return QStringLiteral("%1 Size: %2x%3%4, Aspect %5:%6, Frame Rate: %7/%8")
        .arg(d->dataType.name())
        .arg(d->size.width())
        .arg(d->size.height())
        .arg(scan)
        .arg(d->aspectRatio.numerator())
        .arg(d->aspectRatio.denominator())
        .arg(d->frameRate.numerator())
        .arg(d->frameRate.denominator());
}

bool DaxImageDesc::operator==(const DaxImageDesc& other) const
{
    if (d == other.d)
        return true;
    // Every stored field takes part, so two descriptions that differ just in field dominance are
    // unequal.
    return d->size == other.d->size && d->aspectRatio == other.d->aspectRatio
        && d->frameRate == other.d->frameRate && d->dataType == other.d->dataType
        && d->scanMode == other.d->scanMode && d->fieldDominance == other.d->fieldDominance;
}
