// The alarm filter: emits on change only.
#include "daxalarmcontroller.h"

// Remembers the last alarm for each id and emits a signal when an id is new or its alarm differs
// from the stored one.
DaxAlarmController::DaxAlarmController(QObject* parent)
    : QObject(parent)
{
}

void DaxAlarmController::setAlarm(const DaxAlarm& alarm)
{
    if (!alarm.id().isValid())
        return;
    const auto it = _alarms.constFind(alarm.id());
    // An id seen for the first time emits even at level Clear.
    if (it == _alarms.constEnd() || *it != alarm)
        emit alarmTriggered(alarm);
    _alarms.insert(alarm.id(), alarm);
}
