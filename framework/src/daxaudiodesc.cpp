// Sound descriptions: PCM format facts and the frame-to-sample cadence.
#include "daxaudiodesc.h"

#include "daximagedesc_p.h"

// Describes a sound format and derives from it byte widths and the samples that belong to each
// video frame. The static helpers classify a PCM id by its place in the numeric order of the ids,
// and the member forms apply them to the stored data type. The frame cadence needs both the sample
// rate and the frame rate set beforehand.
DaxAudioDesc::DaxAudioDesc()
    : d(new DaxAudioDescData)
{
}
DaxAudioDesc::DaxAudioDesc(const DaxAudioDesc& other) = default;
DaxAudioDesc::DaxAudioDesc(DaxAudioDesc&& other) noexcept = default;
DaxAudioDesc& DaxAudioDesc::operator=(const DaxAudioDesc& other) = default;
DaxAudioDesc& DaxAudioDesc::operator=(DaxAudioDesc&& other) noexcept = default;
DaxAudioDesc::~DaxAudioDesc() = default;

bool DaxAudioDesc::isValid() const
{
    // The frame rate plays no part, so a valid description can still get a default block from
    // frameSampleBlock().
    return d->chans > 0 && d->sampleRate.isValid() && d->dataType.isValid();
}

DaxId DaxAudioDesc::dataType() const
{
    return d->dataType;
}

void DaxAudioDesc::setDataType(const DaxId& type)
{
    d->dataType = type;
}

int DaxAudioDesc::chans() const
{
    return d->chans;
}

void DaxAudioDesc::setChans(int chans)
{
    d->chans = chans;
}

DaxRational DaxAudioDesc::sampleRate() const
{
    return d->sampleRate;
}

void DaxAudioDesc::setSampleRate(const DaxRational& rate)
{
    d->sampleRate = rate;
}

DaxVideoRate DaxAudioDesc::frameRate() const
{
    return d->frameRate;
}

void DaxAudioDesc::setFrameRate(const DaxVideoRate& rate)
{
    d->frameRate = rate;
}

int DaxAudioDesc::bytesPerChannel(const DaxId& type)
{
    const int v = type.value();
    if (v < DaxIdPCM_U8 || v > DaxIdPCM_Float32BE)
        return 0;
    // The ids rise with the width, so testing the upper end of each group is enough; what is left
    // after the 24-bit ids takes four bytes.
    if (v <= DaxIdPCM_S8)
        return 1;
    if (v <= DaxIdPCM_S16BE)
        return 2;
    if (v <= DaxIdPCM_S24BE)
        return 3;
    return 4;
}

// Single-byte formats report true. An id outside the PCM run reports false, which does not make it
// big-endian.
bool DaxAudioDesc::isLittleEndian(const DaxId& type)
{
    const int v = type.value();
    if (v < DaxIdPCM_U8 || v > DaxIdPCM_Float32BE)
        return false;
    // 400 and 401 are single bytes; from 402 on LE and BE alternate.
    return v <= DaxIdPCM_S8 || (v - DaxIdPCM_U16LE) % 2 == 0;
}

int DaxAudioDesc::bytesPerChannel() const
{
    return bytesPerChannel(d->dataType);
}

int DaxAudioDesc::bytesPerSample() const
{
    // A sample spans all channels: 16 bits with 6 channels gives 2 * 6 = 12 bytes.
    return bytesPerChannel() * d->chans;
}

bool DaxAudioDesc::isLittleEndian() const
{
    return isLittleEndian(d->dataType);
}

namespace {

// round(n * num / den), halves away from zero, in exact integer arithmetic.
__int128 roundedQuotient(__int128 num, __int128 den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // Adding half the divisor before a division that truncates toward zero does the rounding: 5/2
    // becomes (10 + 2) / 4 = 3, and -5/2 becomes (-10 - 2) / 4 = -3.
    const __int128 twice = 2 * num + (num >= 0 ? den : -den);
    return twice / (2 * den);
}

} // namespace

DaxAudioDesc::SampleBlock DaxAudioDesc::frameSampleBlock(int frame) const
{
    const DaxRational sr = d->sampleRate;
    const DaxVideoRate fr = d->frameRate;
    if (sr.numerator() == 0 || sr.denominator() == 0 || fr.numerator() == 0 || fr.denominator() == 0)
        return SampleBlock();
    // samples per frame = (srN / srD) / (frN / frD)
    const __int128 num = __int128(sr.numerator()) * fr.denominator();
    const __int128 den = __int128(sr.denominator()) * fr.numerator();
    // Both ends are rounded from frame zero, so neighbouring blocks meet without gap or overlap
    // and no error builds up. At 48000 Hz and 30000/1001 the boundaries 0, 1601.6 and 3203.2 round
    // to 0, 1602 and 3203: frame 0 gets 1602 samples, frame 1 gets 1601.
    const __int128 a = roundedQuotient(num * frame, den);
    const __int128 b = roundedQuotient(num * (qint64(frame) + 1), den);
    return SampleBlock(quint64(qint64(a)), quint32(b - a));
}

QString DaxAudioDesc::toString() const
{
    return QStringLiteral("%1 Chan: %2, Rate: %3/%4, FPS: %5/%6")
        .arg(d->dataType.name())
        .arg(d->chans)
        .arg(d->sampleRate.numerator())
        .arg(d->sampleRate.denominator())
        .arg(d->frameRate.numerator())
        .arg(d->frameRate.denominator());
}

bool DaxAudioDesc::operator==(const DaxAudioDesc& other) const
{
    if (d == other.d)
        return true;
    return d->dataType == other.d->dataType && d->sampleRate == other.d->sampleRate
        && d->frameRate == other.d->frameRate && d->chans == other.d->chans;
}
