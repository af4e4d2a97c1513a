// Look-up tables and the table of known kinds.
#include "daximagelut.h"

#include "daximagedesc_p.h"

namespace {

// Creates look-up tables whose storage is sized from a short list of known kinds. The constructor
// finds the channel count and value width for the type and allocates zeroed bytes, which callers
// then fill through a 16-bit pointer.
struct LutInfo
{
    int type;
    int channels;
    int bytesPerValue;
};

constexpr LutInfo lutInfo[] = {
    {DaxIdLut2D_RGB16, 3, 2},
};

} // namespace

DaxImageLut::DaxImageLut()
    : d(new DaxImageLutData)
{
}

DaxImageLut::DaxImageLut(const DaxId& type, int entries)
    : DaxImageLut()
{
    d->type = type;
    d->entries = entries;
    for (const LutInfo& info : lutInfo) {
        if (info.type == type.value()) {
            d->channels = info.channels;
            d->bytesPerValue = info.bytesPerValue;
            break;
        }
    }
    // 256 entries of DaxIdLut2D_RGB16 take 3 * 2 * 256 = 1536 bytes. A type not in the list leaves
    // both factors at 0 and a negative count is treated as 0, so the storage is empty while
    // entries keeps the given number.
    const qsizetype bytes = qsizetype(d->channels) * d->bytesPerValue * qMax(entries, 0);
    d->data = QByteArray(bytes, '\0');
}

DaxImageLut::DaxImageLut(const DaxImageLut& other) = default;
DaxImageLut::DaxImageLut(DaxImageLut&& other) noexcept = default;
DaxImageLut& DaxImageLut::operator=(const DaxImageLut& other) = default;
DaxImageLut& DaxImageLut::operator=(DaxImageLut&& other) noexcept = default;
DaxImageLut::~DaxImageLut() = default;

bool DaxImageLut::isValid() const
{
    // A valid type that the list lacks passes too, even though its storage is empty.
    return d->type.isValid();
}

DaxId DaxImageLut::type() const
{
    return d->type;
}

int DaxImageLut::entries() const
{
    return d->entries;
}

int DaxImageLut::channels() const
{
    return d->channels;
}

int DaxImageLut::bytesPerValue() const
{
    return d->bytesPerValue;
}

QString DaxImageLut::filename() const
{
    return d->filename;
}

void DaxImageLut::setFilename(const QString& name)
{
    d->filename = name;
}

quint16* DaxImageLut::lutData()
{
    // data() detaches shared bytes first, so writes do not reach an array handed out earlier by
    // buffer().
    return reinterpret_cast<quint16*>(d->data.data());
}

const quint16* DaxImageLut::constLutData() const
{
    return reinterpret_cast<const quint16*>(d->data.constData());
}

QByteArray DaxImageLut::buffer() const
{
    return d->data;
}

bool DaxImageLut::operator==(const DaxImageLut& other) const
{
    if (d == other.d)
        return true;
    // Channels and value width follow from the type, so comparing them would add nothing. The file
    // name does count.
    return d->type == other.d->type && d->entries == other.d->entries && d->filename == other.d->filename
        && d->data == other.d->data;
}
