// Time stamps: normalisation, arithmetic, text, double and stream forms.
#include "daxtimestamp.h"

#include <QDataStream>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Converts times between timeval, text, double and stream forms and does arithmetic on them as a
// pair of seconds and microseconds. The assignments from other forms and the sums and differences
// end in normalize(), which brings the microseconds into 0 to 999999. Comparison relies on that
// range, since it looks at the microseconds only when the seconds are equal.
constexpr qint64 usecPerSec = 1000000;

} // namespace

DaxTimeStamp::DaxTimeStamp(const timeval& tv)
{
    *this = tv;
}

DaxTimeStamp::DaxTimeStamp(const QString& text)
{
    *this = text;
}

DaxTimeStamp::DaxTimeStamp(double seconds)
{
    *this = seconds;
}

DaxTimeStamp& DaxTimeStamp::operator=(const timeval& tv)
{
    sec = tv.tv_sec;
    usec = tv.tv_usec;
    normalize();
    return *this;
}

// The part after the point is a whole number of microseconds, so "12.000250" is 12 s and 250 us. A
// part that is missing or not a number counts as 0.
DaxTimeStamp& DaxTimeStamp::operator=(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    bool ok = false;
    sec = parts.value(0).toLongLong(&ok);
    if (!ok)
        sec = 0;
    usec = parts.value(1).toLongLong(&ok);
    if (!ok)
        usec = 0;
    normalize();
    return *this;
}

DaxTimeStamp& DaxTimeStamp::operator=(double seconds)
{
    // Out-of-range and NaN inputs would make the conversion undefined.
    constexpr double limit = 9.2e18;
    // NaN has to go before the clamp, which would pass it through.
    if (std::isnan(seconds))
        seconds = 0.0;
    seconds = std::clamp(seconds, -limit, limit);
    sec = qint64(seconds);
    // The cast to sec cuts towards zero, so -0.25 gives 0 s and -250000 us, which normalize()
    // turns into -1 s and 750000 us.
    usec = qint64((seconds - double(sec)) * 1000000.0);
    normalize();
    return *this;
}

DaxTimeStamp DaxTimeStamp::getCurrent()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return DaxTimeStamp(tv.tv_sec, tv.tv_usec);
}

// Carries one second at most, which is enough for the sum or difference of two normalised stamps:
// these stay between -999999 and 1999998 us.
void DaxTimeStamp::normalize()
{
    if (usec < 0) {
        usec += usecPerSec;
        sec -= 1;
    } else if (usec > usecPerSec - 1) {
        usec -= usecPerSec;
        sec += 1;
    }
}

DaxTimeStamp DaxTimeStamp::operator+(const DaxTimeStamp& other) const
{
    DaxTimeStamp result(sec + other.sec, usec + other.usec);
    result.normalize();
    return result;
}

DaxTimeStamp DaxTimeStamp::operator-(const DaxTimeStamp& other) const
{
    DaxTimeStamp result(sec - other.sec, usec - other.usec);
    result.normalize();
    return result;
}

DaxTimeStamp& DaxTimeStamp::operator+=(const DaxTimeStamp& other)
{
    return *this = *this + other;
}

DaxTimeStamp& DaxTimeStamp::operator-=(const DaxTimeStamp& other)
{
    return *this = *this - other;
}

bool DaxTimeStamp::operator>=(const DaxTimeStamp& other) const
{
    if (sec == other.sec)
        return usec >= other.usec;
    return sec >= other.sec;
}

double DaxTimeStamp::toDouble() const
{
    return double(sec) + double(usec) * 1e-6;
}

QDataStream& operator<<(QDataStream& stream, const DaxTimeStamp& stamp)
{
    return stream << qint64(stamp.sec) << qint64(stamp.usec);
}

QDataStream& operator>>(QDataStream& stream, DaxTimeStamp& stamp)
{
    qint64 sec = 0;
    qint64 usec = 0;
    // Both parts are 64 bits wide in the stream, to match operator<<; the microseconds are
    // narrowed afterwards.
    stream >> sec >> usec;
    stamp.sec = sec;
    stamp.usec = qint32(usec);
    return stream;
}
