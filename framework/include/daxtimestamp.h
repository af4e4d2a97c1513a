// A wall-clock instant or a duration with microsecond resolution.
#pragma once

#include <QMetaType>
#include <QString>

#include <sys/time.h>

class QDataStream;

class DaxTimeStamp
{
public:
    constexpr DaxTimeStamp() = default;
    // Stored unchanged, not normalised.
    constexpr DaxTimeStamp(qint64 seconds, qint64 microseconds)
        : sec(seconds)
        , usec(microseconds)
    {
    }
    DaxTimeStamp(const timeval& tv);
    // "<seconds>.<microseconds>": the part after the point counts microseconds, not a fraction.
    DaxTimeStamp(const QString& text);
    DaxTimeStamp(double seconds);

    DaxTimeStamp& operator=(const timeval& tv);
    DaxTimeStamp& operator=(const QString& text);
    DaxTimeStamp& operator=(double seconds);

    // The time of day.
    static DaxTimeStamp getCurrent();

    DaxTimeStamp operator+(const DaxTimeStamp& other) const;
    DaxTimeStamp operator-(const DaxTimeStamp& other) const;
    DaxTimeStamp& operator+=(const DaxTimeStamp& other);
    DaxTimeStamp& operator-=(const DaxTimeStamp& other);
    bool operator>=(const DaxTimeStamp& other) const;
    bool operator==(const DaxTimeStamp& other) const = default;

    double toDouble() const;

    // Moves usec into 0..999999 by one step of a second at most.
    void normalize();

    qint64 sec = 0;
    qint64 usec = 0;
};

// Seconds then microseconds, each as a 64-bit integer in the stream's byte order.
QDataStream& operator<<(QDataStream& stream, const DaxTimeStamp& stamp);
QDataStream& operator>>(QDataStream& stream, DaxTimeStamp& stamp);

Q_DECLARE_METATYPE(DaxTimeStamp)
