// Alarm values.
#include "daxalarm.h"

#include <QSharedData>

// Keeps one alarm in a shared record: id, level, message and the source position that raised it.
// The accessors read that record, and a default alarm starts at Clear. Validity rests on the id
// and activity on the level, so an alarm can have one without the other.
class DaxAlarmData : public QSharedData
{
public:
    DaxId id;
    DaxAlarm::AlarmLevel level = DaxAlarm::Clear;
    QString msg;
    QString sourceFile;
    int sourceLine = 0;
};

DaxAlarm::DaxAlarm()
    : d(new DaxAlarmData)
{
}

DaxAlarm::DaxAlarm(
    const DaxId& id, AlarmLevel level, const QString& msg, const QString& sourceFile, int sourceLine)
    : DaxAlarm()
{
    d->id = id;
    d->level = level;
    d->msg = msg;
    d->sourceFile = sourceFile;
    d->sourceLine = sourceLine;
}

DaxAlarm::DaxAlarm(const DaxAlarm& other) = default;
DaxAlarm::DaxAlarm(DaxAlarm&& other) noexcept = default;
DaxAlarm& DaxAlarm::operator=(const DaxAlarm& other) = default;
DaxAlarm& DaxAlarm::operator=(DaxAlarm&& other) noexcept = default;
DaxAlarm::~DaxAlarm() = default;

DaxId DaxAlarm::id() const
{
    return d->id;
}

DaxAlarm::AlarmLevel DaxAlarm::level() const
{
    return d->level;
}

QString DaxAlarm::msg() const
{
    return d->msg;
}

QString DaxAlarm::sourceFile() const
{
    return d->sourceFile;
}

int DaxAlarm::sourceLine() const
{
    return d->sourceLine;
}

bool DaxAlarm::isValid() const
{
    return d->id.isValid();
}

bool DaxAlarm::isActive() const
{
    // A warning counts as active too, since every level but Clear does.
    return d->level != Clear;
}

bool DaxAlarm::isWarning() const
{
    return d->level == Warning;
}

void DaxAlarm::setLevel(AlarmLevel level)
{
    d->level = level;
}

bool DaxAlarm::operator==(const DaxAlarm& other) const
{
    if (d == other.d)
        return true;
    // Source file and line are left out, so the same alarm raised from two places compares equal.
    return d->id == other.d->id && d->level == other.d->level && d->msg == other.d->msg;
}
