// Passes an alarm on only when it is new or has changed since the last report of its id.
#pragma once

#include "daxalarm.h"

#include <QHash>
#include <QObject>

class DaxAlarmController : public QObject
{
    Q_OBJECT

public:
    explicit DaxAlarmController(QObject* parent = nullptr);

signals:
    void alarmTriggered(const DaxAlarm& alarm);

public slots:
    // Ignores id 0. Emits before the table is updated; the newest report is always kept.
    void setAlarm(const DaxAlarm& alarm);

private:
    QHash<DaxId, DaxAlarm> _alarms;
};
