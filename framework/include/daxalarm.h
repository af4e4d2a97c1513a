// A condition the user must see: alarm id, level, text and where it was raised. Implicitly shared.
#pragma once

#include "daxid.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class DaxAlarmData;

class DaxAlarm
{
public:
    enum AlarmLevel : int { Clear = 0, Warning = 1, Error = 2 };

    DaxAlarm();
    DaxAlarm(
        const DaxId& id, AlarmLevel level, const QString& msg, const QString& sourceFile, int sourceLine);
    DaxAlarm(const DaxAlarm& other);
    DaxAlarm(DaxAlarm&& other) noexcept;
    DaxAlarm& operator=(const DaxAlarm& other);
    DaxAlarm& operator=(DaxAlarm&& other) noexcept;
    ~DaxAlarm();

    DaxId id() const;
    AlarmLevel level() const;
    QString msg() const;
    QString sourceFile() const;
    int sourceLine() const;

    bool isValid() const;
    bool isActive() const;
    bool isWarning() const;
    void setLevel(AlarmLevel level);

    // Id, level and text; the source position takes no part.
    bool operator==(const DaxAlarm& other) const;
    bool operator!=(const DaxAlarm& other) const { return !(*this == other); }

private:
    QSharedDataPointer<DaxAlarmData> d;
};

Q_DECLARE_METATYPE(DaxAlarm)
