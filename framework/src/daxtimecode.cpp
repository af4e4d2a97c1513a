// Timecode: frame numbers with drop frame, text, packed hardware words and time of day.
#include "daxtimecode.h"

#include "daxtimecode_p.h"

#include <QByteArray>
#include <QTime>

namespace {

// Labels dropped each minute that is not a tenth minute: 2 at 29.97, 4 at 59.94.
int droppedPerMinute(int fps)
{
    return (fps == 30 || fps == 60) ? fps / 15 : 0;
}

// Word 1 bit positions of the type 1 layout.
constexpr quint32 dropBit = 1u << 6;
// The field flag sits in bit 15 at 30 fps but in bit 31 at 25 fps, so it cannot be read without
// knowing the rate.
constexpr quint32 field30Bit = 1u << 15;
constexpr quint32 field25Bit = 1u << 31;

// Moves the four nibbles of 'from' (lowest first) to the even or odd nibbles of a word.
quint32 spreadNibbles(quint32 from, int shift)
{
    // Nibble i lands 8 * i + shift bits up: 0x0304 becomes 0x00030004 with shift 0 and 0x00300040
    // with shift 4.
    quint32 word = 0;
    for (int i = 0; i < 4; ++i)
        word |= ((from >> (4 * i)) & 0xF) << (8 * i + shift);
    return word;
}

// Undoes spreadNibbles() for the same shift: 0x00030004 with shift 0 gives 0x0304 again.
quint32 gatherNibbles(quint32 word, int shift)
{
    quint32 to = 0;
    for (int i = 0; i < 4; ++i)
        to |= ((word >> (8 * i + shift)) & 0xF) << (4 * i);
    return to;
}

// Type 2 words carry time in their even nibbles and user bits in their odd ones. Word 1 has the
// lower half of both, word 2 the upper half.
DaxTimecodePacked repackType2toType1(const DaxTimecodePacked& packed)
{
    const quint32 time = gatherNibbles(packed.word1, 0) | (gatherNibbles(packed.word2, 0) << 16);
    const quint32 user = gatherNibbles(packed.word1, 4) | (gatherNibbles(packed.word2, 4) << 16);
    return DaxTimecodePacked(DaxTimecodePacked::Type1, time, user, packed.fps);
}

// The caller makes sure that at + 1 lies inside the text. *value is written only when both
// characters are digits.
bool twoDigits(const QByteArray& text, int at, int* value)
{
    const char hi = text.at(at);
    const char lo = text.at(at + 1);
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
        return false;
    *value = (hi - '0') * 10 + (lo - '0');
    return true;
}

} // namespace

DaxTimecode::DaxTimecode()
    : d(new DaxTimecodeData)
{
}

DaxTimecode::DaxTimecode(int frameNumber, int fps, bool dropFrame)
    : DaxTimecode()
{
    if (fps <= 0 || frameNumber < 0)
        return;
    const int drop = dropFrame ? droppedPerMinute(fps) : 0;
    qint64 n = frameNumber;
    if (drop) {
        // Count the labels skipped before n, then lay n out as if no label were skipped.
        const qint64 perTenMinutes = qint64(fps) * 600 - 9 * drop;
        const qint64 perMinute = qint64(fps) * 60 - drop;
        // A day has 144 blocks of ten minutes, so the number after the last frame of a day starts
        // again at 00:00:00:00.
        n %= perTenMinutes * 6 * 24;
        const qint64 tens = n / perTenMinutes;
        const qint64 rest = n % perTenMinutes;
        // Each full block skipped labels in nine of its minutes; within the rest, each minute
        // after the first is short by 'drop' labels. At 30 fps frame 1799 stays 1799, which is
        // 00:00:59:29, while frame 1800 becomes 1802, which is 00:01:00:02.
        n += 9 * drop * tens;
        if (rest >= drop)
            n += drop * ((rest - drop) / perMinute);
    } else {
        n %= qint64(fps) * 86400;
    }
    d->fps = qint16(fps);
    // DropFrame is kept only when the rate really drops labels: asking for it at 25 fps gives a
    // plain timecode.
    d->flags = Valid | (drop ? DropFrame : 0);
    d->hour = qint8(n / (qint64(fps) * 3600));
    n %= qint64(fps) * 3600;
    d->min = qint8(n / (fps * 60));
    n %= fps * 60;
    d->sec = qint8(n / fps);
    d->frame = qint8(n % fps);
}

// Takes the fields as given and marks the result Valid whatever they hold; the ranges are checked
// in toPackedType1().
DaxTimecode::DaxTimecode(int hour, int min, int sec, int frame, int fps, int flags)
    : DaxTimecode()
{
    d->hour = qint8(hour);
    d->min = qint8(min);
    d->sec = qint8(sec);
    d->frame = qint8(frame);
    d->fps = qint16(fps);
    d->flags = quint16(flags | Valid);
}

// Reads digits at fixed places and ignores what follows the eleventh byte. Text that does not fit
// leaves the default record without Valid. The rate stays 0, so setFPS() has to come before
// toFrameNumber() or packing.
DaxTimecode::DaxTimecode(const QString& text)
    : DaxTimecode()
{
    const QByteArray bytes = text.toLocal8Bit();
    if (bytes.size() < 11)
        return;
    int hour, min, sec, frame;
    if (!twoDigits(bytes, 0, &hour) || !twoDigits(bytes, 3, &min) || !twoDigits(bytes, 6, &sec)
        || !twoDigits(bytes, 9, &frame))
        return;
    // Larger values would spill into the flag bits of the packed forms.
    if (hour > 23 || min > 59 || sec > 59 || frame > 59)
        return;
    const char frameMark = bytes.at(8);
    // A comma before the frames means both drop frame and field, a semicolon drop frame alone, a
    // point field alone. Other separators count as plain ones.
    const bool drop = bytes.at(2) == ';' || bytes.at(5) == ';' || frameMark == ';' || frameMark == ',';
    const bool field = frameMark == '.' || frameMark == ',';
    d->hour = qint8(hour);
    d->min = qint8(min);
    d->sec = qint8(sec);
    d->frame = qint8(frame);
    d->flags = quint16(Valid | (drop ? DropFrame : 0) | (field ? Field : 0));
}

DaxTimecode::DaxTimecode(const DaxTimecodePacked& packed)
    : DaxTimecode()
{
    DaxTimecodePacked p = packed;
    if (p.type == DaxTimecodePacked::Type2)
        p = repackType2toType1(p);
    if (p.type != DaxTimecodePacked::Type1)
        return;
    // Tens digits are masked to two or three bits because flags share their nibbles: 0x01020344 at
    // 30 fps is 01:02:03:04 with the drop bit set.
    const quint32 w = p.word1;
    d->fps = qint16(p.fps);
    d->flags = Valid;
    d->userBits = p.word2;
    d->hour = qint8(((w >> 28) & 0x3) * 10 + ((w >> 24) & 0xF));
    d->min = qint8(((w >> 20) & 0x7) * 10 + ((w >> 16) & 0xF));
    d->sec = qint8(((w >> 12) & 0x7) * 10 + ((w >> 8) & 0xF));
    d->frame = qint8(((w >> 4) & 0x3) * 10 + (w & 0xF));
    // With rate 0 the drop bit is still read, but the field bit is not, as its place depends on
    // the rate.
    if ((p.fps == 0 || p.fps == 30) && (w & dropBit))
        d->flags |= DropFrame;
    if ((p.fps == 25 && (w & field25Bit)) || (p.fps == 30 && (w & field30Bit)))
        d->flags |= Field;
}

DaxTimecode::DaxTimecode(const DaxTimecode& other) = default;
DaxTimecode::DaxTimecode(DaxTimecode&& other) noexcept = default;
DaxTimecode& DaxTimecode::operator=(const DaxTimecode& other) = default;
DaxTimecode& DaxTimecode::operator=(DaxTimecode&& other) noexcept = default;
DaxTimecode::~DaxTimecode() = default;

int DaxTimecode::hour() const
{
    return d->hour;
}

// Like the other field setters, this stores without a range check and leaves the flags alone, so a
// default timecode filled by setters still lacks Valid.
void DaxTimecode::setHour(int value)
{
    d->hour = qint8(value);
}

int DaxTimecode::min() const
{
    return d->min;
}

void DaxTimecode::setMin(int value)
{
    d->min = qint8(value);
}

int DaxTimecode::sec() const
{
    return d->sec;
}

void DaxTimecode::setSec(int value)
{
    d->sec = qint8(value);
}

int DaxTimecode::frame() const
{
    return d->frame;
}

void DaxTimecode::setFrame(int value)
{
    d->frame = qint8(value);
}

int DaxTimecode::fps() const
{
    return d->fps;
}

void DaxTimecode::setFPS(int value)
{
    d->fps = qint16(value);
}

quint32 DaxTimecode::userBits() const
{
    return d->userBits;
}

void DaxTimecode::setUserBits(quint32 value)
{
    d->userBits = value;
}

int DaxTimecode::flags() const
{
    return d->flags;
}

bool DaxTimecode::flag(int mask) const
{
    return (d->flags & mask) != 0;
}

void DaxTimecode::setFlag(int mask, bool on)
{
    if (on)
        d->flags |= quint16(mask);
    else
        d->flags &= quint16(~mask);
}

// Rate 0, as left by the text constructor, passes the test along with 30 and 60.
bool DaxTimecode::isDropFrame() const
{
    return flag(DropFrame) && d->fps % 30 == 0;
}

int DaxTimecode::toFrameNumber() const
{
    const qint64 fps = d->fps;
    const qint64 minutes = qint64(d->hour) * 60 + d->min;
    qint64 n = (minutes * 60 + d->sec) * fps + d->frame;
    // The minutes include those of the hours, and every tenth one drops nothing. At 30 fps
    // 00:01:00:02 is 1802 - 2 = 1800, and 01:00:00:00 is 108000 - 2 * 54 = 107892.
    if (flag(DropFrame))
        n -= droppedPerMinute(d->fps) * (minutes - minutes / 10);
    return int(n);
}

// The mark before the frames carries drop frame, and the text constructor reads it back. Rate,
// Field and user bits are not in the text.
QString DaxTimecode::toString() const
{
    if (!isValid())
        return QStringLiteral("--:--:--:--");
    return QString::asprintf("%02hhd%c%02hhd%c%02hhd%c%02hhd", d->hour, ':', d->min, ':', d->sec,
        flag(DropFrame) ? ';' : ':', d->frame);
}

// Rates of 48, 50 and 60 need makeWireValid() first. The range check keeps each digit inside its
// own bits, away from the flags.
DaxTimecodePacked DaxTimecode::toPackedType1() const
{
    const int fps = d->fps;
    if (fps != 24 && fps != 25 && fps != 30)
        return DaxTimecodePacked();
    if (d->hour < 0 || d->hour > 23 || d->min < 0 || d->min > 59 || d->sec < 0 || d->sec > 59 || d->frame < 0
        || d->frame >= fps)
        return DaxTimecodePacked();
    auto bcd = [](int value, int unitsShift, int tensShift) {
        return quint32(value % 10) << unitsShift | quint32(value / 10) << tensShift;
    };
    quint32 word = bcd(d->frame, 0, 4) | bcd(d->sec, 8, 12) | bcd(d->min, 16, 20) | bcd(d->hour, 24, 28);
    if (flag(DropFrame))
        word |= dropBit;
    if (flag(Field))
        word |= fps == 25 ? field25Bit : field30Bit;
    return DaxTimecodePacked(DaxTimecodePacked::Type1, word, d->userBits, fps);
}

DaxTimecodePacked DaxTimecode::toPackedType2() const
{
    const DaxTimecodePacked type1 = toPackedType1();
    if (!type1.isValid())
        return type1;
    // Time word 0x01020304 with user bits 0x0000ABCD gives word 1 as 0xA0B3C0D4 and word 2 as
    // 0x00010002.
    const quint32 word1 = spreadNibbles(type1.word1 & 0xFFFF, 0) | spreadNibbles(type1.word2 & 0xFFFF, 4);
    const quint32 word2 = spreadNibbles(type1.word1 >> 16, 0) | spreadNibbles(type1.word2 >> 16, 4);
    return DaxTimecodePacked(DaxTimecodePacked::Type2, word1, word2, type1.fps);
}

// Brings the timecode in place to a rate that toPackedType1() accepts; at a rate it cannot convert
// it changes nothing and returns false.
bool DaxTimecode::makeWireValid()
{
    switch (d->fps) {
    case 24:
    case 25:
    case 30:
        return true;
    case 48:
    case 50:
    case 60:
        // Field keeps which frame of the pair this was, so it is taken before the halving: frame
        // 45 at 60 fps becomes frame 22 with Field at 30 fps.
        setFlag(Field, d->frame & 1);
        d->fps = qint16(d->fps / 2);
        d->frame = qint8(d->frame / 2);
        return true;
    default:
        return false;
    }
}

DaxTimecode DaxTimecode::fromTimeOfDay(int fps, bool dropFrame)
{
    // The clock is read once, so all fields belong to the same instant. At 25 fps a frame lasts 40
    // ms, and 999 ms gives frame 24.
    const QTime now = QTime::currentTime();
    const int frame = fps > 0 ? int(now.msec() / (1000.0 / fps)) : 0;
    return DaxTimecode(now.hour(), now.minute(), now.second(), frame, fps, dropFrame ? DropFrame : 0);
}

bool DaxTimecode::operator==(const DaxTimecode& other) const
{
    if (d == other.d)
        return true;
    return d->hour == other.d->hour && d->min == other.d->min && d->sec == other.d->sec
        && d->frame == other.d->frame && d->fps == other.d->fps && d->flags == other.d->flags
        && d->userBits == other.d->userBits;
}

// Compares only the four time fields, while operator== also wants rate, flags and user bits to
// agree.
bool DaxTimecode::timecodeMatches(const DaxTimecode& other) const
{
    return d->hour == other.d->hour && d->min == other.d->min && d->sec == other.d->sec
        && d->frame == other.d->frame;
}
